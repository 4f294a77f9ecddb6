/*
 * Reads and writes a header made of one number, an optional comment in parentheses and parameters,
 * as in "120 (busy)". The accessors call checkParsed() before they touch the fields that parse()
 * fills.
 */
#include "sipstack/stack/UInt32Category.h"

#include "sipstack/rutil/ParseBuffer.h"

namespace resip
{

UInt32Category::UInt32Category() = default;

UInt32Category::UInt32Category(std::uint32_t value) : mValue(value) {}

UInt32Category::UInt32Category(const HeaderFieldValue& hfv, Headers::Type type) : ParserCategory(hfv, type) {}

std::uint32_t UInt32Category::readNumber(ParseBuffer& pb, std::uint64_t limit, const char* what)
{
   const char* start = pb.position();
   std::uint64_t v = 0;
   while (!pb.eof() && *pb >= '0' && *pb <= '9')
   {
      v = v * 10 + static_cast<std::uint64_t>(*pb - '0');
      // Checked after each digit, so v cannot overflow: with limit 255, "256" goes 2, 25, 256 and
      // throws. Leading zeros are accepted.
      if (v > limit)
      {
         throw ParseException(Data(what) + " out of range", Data(start, pb.lengthRemaining()), __FILE__,
                              __LINE__);
      }
      pb.skipChar();
   }
   if (pb.position() == start)
   {
      throw ParseException(Data("expected a number for ") + what, Data(start, pb.lengthRemaining()),
                           __FILE__, __LINE__);
   }
   return static_cast<std::uint32_t>(v);
}

void UInt32Category::parse(ParseBuffer& pb)
{
   pb.skipWhitespace();
   const std::uint64_t limit = getHeaderType() == Headers::MaxForwards ? 255u : 0xffffffffu;
   mValue = readNumber(pb, limit, "the value");
   pb.skipWhitespace();
   if (!pb.eof() && *pb == '(')
   {
      pb.skipChar();
      const char* start = pb.position();
      // Stops at the first ')', so comments do not nest. The text is taken before that character
      // is skipped, which keeps it out of mComment.
      pb.skipToChar(')');
      if (pb.eof())
      {
         throw ParseException("unterminated comment", Data(start, pb.lengthRemaining()), __FILE__, __LINE__);
      }
      pb.data(mComment, start);
      pb.skipChar();
   }
   parseParameters(pb);
   pb.skipWhitespace();
   if (!pb.eof())
   {
      throw ParseException("unexpected text after number", Data(pb.position(), pb.lengthRemaining()),
                           __FILE__, __LINE__);
   }
}

EncodeStream& UInt32Category::encodeParsed(EncodeStream& str) const
{
   str << mValue;
   // An empty comment "()" is accepted by parse() but not written back.
   if (!mComment.empty())
   {
      str << " (" << mComment << ')';
   }
   return encodeParameters(str);
}

std::uint32_t UInt32Category::value() const { checkParsed(); return mValue; }
// Marks the header as changed even if the caller only reads, since the reference allows writing;
// use the const form for reading.
std::uint32_t& UInt32Category::value() { checkParsed(); markChanged(); return mValue; }
const Data& UInt32Category::comment() const { checkParsed(); return mComment; }
Data& UInt32Category::comment() { checkParsed(); markChanged(); return mComment; }

} // namespace resip
