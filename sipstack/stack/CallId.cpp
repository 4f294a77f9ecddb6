/*
 * Reads and writes a Call-ID: a word, optionally "@" and a second word, then parameters. parse()
 * fills mValue and leaves the rest to parseParameters(), and encodeParsed() writes both back in
 * the same order. The value() accessors call checkParsed() before touching mValue.
 */
#include "sipstack/stack/CallId.h"

#include <cstring>

#include "sipstack/rutil/ParseBuffer.h"
#include "sipstack/stack/Token.h"

namespace resip
{

namespace
{
// word = token characters plus "()<>:\\\"/[]?{}".
bool isWordChar(char c)
{
   // strchr() also matches the terminating zero of its string, so a zero byte must be ruled out
   // first.
   return Token::isTokenChar(c) || (c != 0 && std::strchr("()<>:\\\"/[]?{}", c) != nullptr);
}
} // namespace

CallId::CallId() = default;

CallId::CallId(const Data& value) : mValue(value) {}

CallId::CallId(const HeaderFieldValue& hfv, Headers::Type type) : ParserCategory(hfv, type) {}

void CallId::parse(ParseBuffer& pb)
{
   pb.skipWhitespace();
   const char* start = pb.position();
   bool seenAt = false;
   // Only one "@" is taken: for "a@b@c" the value ends at "a@b".
   while (!pb.eof() && (isWordChar(*pb) || (*pb == '@' && !seenAt)))
   {
      if (*pb == '@')
      {
         seenAt = true;
      }
      pb.skipChar();
   }
   pb.data(mValue, start);
   // The empty test comes first because the index tests need a character; "@host" and "abc@" are
   // refused here.
   if (mValue.empty() || mValue[0] == '@' || mValue[mValue.size() - 1] == '@')
   {
      throw ParseException("bad call id", Data(start, static_cast<std::size_t>(pb.end() - start)),
                           __FILE__, __LINE__);
   }
   parseParameters(pb);
   pb.skipWhitespace();
   if (!pb.eof())
   {
      throw ParseException("unexpected text after call id", Data(pb.position(), pb.lengthRemaining()),
                           __FILE__, __LINE__);
   }
}

EncodeStream& CallId::encodeParsed(EncodeStream& str) const
{
   str << mValue;
   return encodeParameters(str);
}

const Data& CallId::value() const
{
   checkParsed();
   return mValue;
}

Data& CallId::value()
{
   checkParsed();
   markChanged();
   return mValue;
}

} // namespace resip
