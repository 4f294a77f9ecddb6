#pragma once
// A header value kept as plain text: Subject, User-Agent, Server,
// Organization and every extension header the table does not know.
//
// Threads: owned by one message or caller; that owner's thread only.

#include "sipstack/rutil/Data.h"
#include "sipstack/stack/ParserCategory.h"

namespace resip
{

class StringCategory : public ParserCategory
{
public:
   StringCategory();
   explicit StringCategory(const Data& value);
   StringCategory(const HeaderFieldValue& hfv, Headers::Type type);
   StringCategory(const StringCategory&) = default;
   StringCategory& operator=(const StringCategory&) = default;

   StringCategory* clone() const override { return new StringCategory(*this); }
   // Takes every byte; never fails.
   void parse(ParseBuffer& pb) override;
   EncodeStream& encodeParsed(EncodeStream& str) const override;

   const Data& value() const;
   Data& value();

   bool operator==(const StringCategory& other) const { return value() == other.value(); }
   bool operator!=(const StringCategory& other) const { return !(*this == other); }

private:
   Data mValue;
};

} // namespace resip
