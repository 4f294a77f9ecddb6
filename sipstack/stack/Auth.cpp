#include "sipstack/stack/Auth.h"

#include "sipstack/rutil/ParseBuffer.h"
#include "sipstack/stack/Token.h"

namespace resip
{

Auth::Auth() = default;

Auth::Auth(const HeaderFieldValue& hfv, Headers::Type type) : ParserCategory(hfv, type) {}

void Auth::parse(ParseBuffer& pb)
{
   pb.skipWhitespace();
   if (hasScheme())
   {
      mScheme = Token::readToken(pb, "the auth scheme");
      pb.skipWhitespace();
   }
   if (!pb.eof())
   {
      parseParameters(pb, ',', false);
   }
   pb.skipWhitespace();
   if (!pb.eof())
   {
      throw ParseException("unexpected text in auth value", Data(pb.position(), pb.lengthRemaining()), __FILE__,
                           __LINE__);
   }
}

EncodeStream& Auth::encodeParsed(EncodeStream& str) const
{
   if (hasScheme())
   {
      str << mScheme;
      if (!getParameters().empty())
      {
         str << ' ';
      }
   }
   return encodeParameters(str, ", ", false);
}

const Data& Auth::scheme() const { checkParsed(); return mScheme; }
Data& Auth::scheme() { checkParsed(); markChanged(); return mScheme; }

} // namespace resip
