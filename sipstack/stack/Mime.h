#pragma once
// A media type with parameters: Content-Type and each value of Accept
// ("application/sdp", "multipart/mixed;boundary=abc", "*/*;q=0.5").
//
// Threads: owned by one message or caller; that owner's thread only.

#include "sipstack/rutil/Data.h"
#include "sipstack/stack/ParserCategory.h"

namespace resip
{

class Mime : public ParserCategory
{
public:
   Mime();
   Mime(const Data& type, const Data& subType);
   Mime(const HeaderFieldValue& hfv, Headers::Type type);
   Mime(const Mime&) = default;
   Mime& operator=(const Mime&) = default;

   Mime* clone() const override { return new Mime(*this); }
   void parse(ParseBuffer& pb) override;
   EncodeStream& encodeParsed(EncodeStream& str) const override;

   const Data& type() const;
   Data& type();
   const Data& subType() const;
   Data& subType();

   // Type and subtype without regard to case; parameters ignored.
   bool operator==(const Mime& other) const;
   bool operator!=(const Mime& other) const { return !(*this == other); }
   bool operator<(const Mime& other) const;

private:
   Data mType;
   Data mSubType;
};

} // namespace resip
