#pragma once
// A URI in angle brackets with parameters, the URI kept as text: Call-Info,
// Alert-Info, Error-Info ("<http://www.example.com/alice/photo.jpg>;purpose=icon").
//
// Threads: owned by one message or caller; that owner's thread only.

#include "sipstack/rutil/Data.h"
#include "sipstack/stack/ParserCategory.h"

namespace resip
{

class GenericUri : public ParserCategory
{
public:
   GenericUri();
   explicit GenericUri(const Data& uri);
   GenericUri(const HeaderFieldValue& hfv, Headers::Type type);
   GenericUri(const GenericUri&) = default;
   GenericUri& operator=(const GenericUri&) = default;

   GenericUri* clone() const override { return new GenericUri(*this); }
   void parse(ParseBuffer& pb) override;
   EncodeStream& encodeParsed(EncodeStream& str) const override;

   // Between the brackets.
   const Data& uri() const;
   Data& uri();

private:
   Data mUri;
};

} // namespace resip
