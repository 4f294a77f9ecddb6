/*
 * Reads and writes two 32-bit numbers and a method name separated by whitespace. The accessors go
 * through checkParsed(), so the first one called on a wire value runs parse(). The non-const ones
 * mark the value changed before handing out the reference, so even reading through them makes it
 * encode from the fields.
 */
#include "sipstack/stack/RAckCategory.h"

#include "sipstack/rutil/ParseBuffer.h"
#include "sipstack/stack/Token.h"
#include "sipstack/stack/UInt32Category.h"

namespace resip
{

namespace
{
// Compares positions because skipWhitespace() accepts an empty gap without complaint.
void skipRequiredSpace(ParseBuffer& pb)
{
   const char* gap = pb.position();
   pb.skipWhitespace();
   if (pb.position() == gap)
   {
      throw ParseException("expected a space in RAck", Data(gap, pb.lengthRemaining()), __FILE__, __LINE__);
   }
}
} // namespace

RAckCategory::RAckCategory() = default;

RAckCategory::RAckCategory(const HeaderFieldValue& hfv, Headers::Type type) : ParserCategory(hfv, type) {}

void RAckCategory::parse(ParseBuffer& pb)
{
   pb.skipWhitespace();
   mRSequence = UInt32Category::readNumber(pb, 0xffffffffu, "the response number");
   skipRequiredSpace(pb);
   mCSequence = UInt32Category::readNumber(pb, 0xffffffffu, "the sequence number");
   skipRequiredSpace(pb);
   const Data name = Token::readToken(pb, "the method");
   mMethod = getMethodType(name);
   // Clearing the name for a known method keeps a leftover one from an earlier value out of the
   // field.
   mUnknownMethodName = mMethod == UNKNOWN ? name : Data();
   pb.skipWhitespace();
   if (!pb.eof())
   {
      // Trailing whitespace is accepted, but "776656 1 INVITE x" fails here with "x" as the
      // reported text.
      throw ParseException("unexpected text after RAck", Data(pb.position(), pb.lengthRemaining()), __FILE__,
                           __LINE__);
   }
}

EncodeStream& RAckCategory::encodeParsed(EncodeStream& str) const
{
   // The stored name counts only while mMethod is UNKNOWN, so switching to an unlisted method
   // means setting both. Wider gaps in the input shrink to one space.
   return str << mRSequence << ' ' << mCSequence << ' '
              << (mMethod == UNKNOWN ? mUnknownMethodName : getMethodName(mMethod));
}

std::uint32_t RAckCategory::rSequence() const { checkParsed(); return mRSequence; }
std::uint32_t& RAckCategory::rSequence() { checkParsed(); markChanged(); return mRSequence; }
std::uint32_t RAckCategory::cSequence() const { checkParsed(); return mCSequence; }
std::uint32_t& RAckCategory::cSequence() { checkParsed(); markChanged(); return mCSequence; }
MethodTypes RAckCategory::method() const { checkParsed(); return mMethod; }
MethodTypes& RAckCategory::method() { checkParsed(); markChanged(); return mMethod; }
const Data& RAckCategory::unknownMethodName() const { checkParsed(); return mUnknownMethodName; }
Data& RAckCategory::unknownMethodName() { checkParsed(); markChanged(); return mUnknownMethodName; }

} // namespace resip
