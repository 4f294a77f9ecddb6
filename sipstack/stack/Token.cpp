/*
 * Reads a token and its parameters from header text and writes them back. parse has to consume the
 * whole input or it throws, and both value accessors call checkParsed before they touch mValue.
 */
#include "sipstack/stack/Token.h"

#include <cstring>

#include "sipstack/rutil/ParseBuffer.h"

namespace resip
{

Token::Token() = default;

Token::Token(const Data& value) : mValue(value) {}

Token::Token(const HeaderFieldValue& hfv, Headers::Type type) : ParserCategory(hfv, type) {}

bool Token::isTokenChar(char c)
{
   // strchr also matches the terminating null, so c == 0 is ruled out first; otherwise it would
   // count as a token character.
   return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
          (c != 0 && std::strchr("-.!%*_+`'~", c) != nullptr);
}

Data Token::readToken(ParseBuffer& pb, const char* what)
{
   const char* start = pb.position();
   while (!pb.eof() && isTokenChar(*pb))
   {
      pb.skipChar();
   }
   if (pb.position() == start)
   {
      throw ParseException(Data("expected a token for ") + what, Data(start, pb.lengthRemaining()),
                           __FILE__, __LINE__);
   }
   return pb.data(start);
}

void Token::parse(ParseBuffer& pb)
{
   pb.skipWhitespace();
   mValue = readToken(pb, "the value");
   parseParameters(pb);
   pb.skipWhitespace();
   if (!pb.eof())
   {
      throw ParseException("unexpected text after token", Data(pb.position(), pb.lengthRemaining()),
                           __FILE__, __LINE__);
   }
}

EncodeStream& Token::encodeParsed(EncodeStream& str) const
{
   str << mValue;
   return encodeParameters(str);
}

const Data& Token::value() const
{
   checkParsed();
   return mValue;
}

Data& Token::value()
{
   checkParsed();
   // The caller may write through the returned reference later on, so the change is marked up
   // front.
   markChanged();
   return mValue;
}

} // namespace resip
