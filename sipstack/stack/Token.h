#pragma once
// A token with parameters: Event, Subscription-State, Refer-Sub,
// Answer-Mode, Priv-Answer-Mode, Content-Disposition and each value of
// Allow, Supported, Require and the like
// ("presence;id=7", "active;expires=3600", "100rel").
//
// Threads: owned by one message or caller; that owner's thread only.

#include "sipstack/rutil/Data.h"
#include "sipstack/stack/ParserCategory.h"

namespace resip
{

class Token : public ParserCategory
{
public:
   Token();
   explicit Token(const Data& value);
   Token(const HeaderFieldValue& hfv, Headers::Type type);
   Token(const Token&) = default;
   Token& operator=(const Token&) = default;

   Token* clone() const override { return new Token(*this); }
   void parse(ParseBuffer& pb) override;
   EncodeStream& encodeParsed(EncodeStream& str) const override;

   const Data& value() const;
   Data& value();

   // Exact (case-sensitive) comparison of the values; parameters ignored.
   bool operator==(const Token& other) const { return value() == other.value(); }
   bool operator!=(const Token& other) const { return !(*this == other); }
   bool operator<(const Token& other) const { return value() < other.value(); }

   // The token characters: letters, digits and "-.!%*_+`'~".
   static bool isTokenChar(char c);
   // Reads a non-empty token at pb; throws ParseException when there is none.
   static Data readToken(ParseBuffer& pb, const char* what);

private:
   Data mValue;
};

} // namespace resip
