/*
 * Reads and writes authentication header values as an optional scheme followed by comma-separated
 * parameters. parse() fills mScheme and the inherited parameter list, and encodeParsed() writes
 * both back, choosing the qop form by header type. The scheme accessors call checkParsed() before
 * touching mScheme.
 */
#include "sipstack/stack/Auth.h"

#include "sipstack/rutil/ParseBuffer.h"
#include "sipstack/stack/ParameterKinds.h"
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
   // parseParameters() may stop before the end, and whatever is left after blanks makes the whole
   // value fail. A scheme with no parameters is accepted.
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
   // qop is a quoted list of options in a challenge and a bare token in
   // credentials and Authentication-Info (RFC 2617 section 3.2), whatever
   // form the value was given or read in.
   const Headers::Type type = getHeaderType();
   const bool challenge = type == Headers::WWWAuthenticate || type == Headers::ProxyAuthenticate;
   const bool answer = type == Headers::Authorization || type == Headers::ProxyAuthorization ||
                       type == Headers::AuthenticationInfo;
   bool first = true;
   for (const auto& p : getParameters())
   {
      if (!first)
      {
         str << ", ";
      }
      first = false;
      const auto* qop = p->getType() == ParameterTypes::qop ? dynamic_cast<const DataParameter*>(p.get()) : nullptr;
      if (qop && (challenge || answer))
      {
         // For the value auth, a challenge gets qop="auth" and credentials get qop=auth. Other
         // header types fall through to the parameter's own encode().
         str << qop->getName() << (challenge ? "=\"" : "=") << qop->value() << (challenge ? "\"" : "");
         continue;
      }
      p->encode(str);
   }
   return str;
}

const Data& Auth::scheme() const { checkParsed(); return mScheme; }
// Marks the value changed even if the caller only reads through the reference.
Data& Auth::scheme() { checkParsed(); markChanged(); return mScheme; }

} // namespace resip
