/*
 * Converts a CSeq value between its text and a sequence number with a method. parse() fills the
 * three fields, encodeParsed() writes them back, and the accessors call checkParsed() first.
 * Methods outside the enumeration keep their written name beside UNKNOWN, so they survive a round
 * trip.
 */
#include "sipstack/stack/CSeqCategory.h"

#include "sipstack/rutil/ParseBuffer.h"
#include "sipstack/stack/Token.h"
#include "sipstack/stack/UInt32Category.h"

namespace resip
{

CSeqCategory::CSeqCategory() = default;

CSeqCategory::CSeqCategory(MethodTypes method, std::uint32_t sequence) : mMethod(method), mSequence(sequence) {}

CSeqCategory::CSeqCategory(const HeaderFieldValue& hfv, Headers::Type type) : ParserCategory(hfv, type) {}

void CSeqCategory::parse(ParseBuffer& pb)
{
   pb.skipWhitespace();
   // The number may use the full 32-bit range, up to 4294967295.
   mSequence = UInt32Category::readNumber(pb, 0xffffffffu, "the sequence number");
   const char* gap = pb.position();
   pb.skipWhitespace();
   // An unmoved position means no blank was skipped, so "4711INVITE" is rejected here.
   if (pb.position() == gap)
   {
      throw ParseException("no space between sequence number and method",
                           Data(gap, pb.lengthRemaining()), __FILE__, __LINE__);
   }
   const Data name = Token::readToken(pb, "the method");
   mMethod = getMethodType(name);
   // Cleared for known methods so that a name from an earlier parse cannot linger.
   mUnknownMethodName = mMethod == UNKNOWN ? name : Data();
   pb.skipWhitespace();
   if (!pb.eof())
   {
      throw ParseException("unexpected text after method", Data(pb.position(), pb.lengthRemaining()),
                           __FILE__, __LINE__);
   }
}

EncodeStream& CSeqCategory::encodeParsed(EncodeStream& str) const
{
   str << mSequence << ' ' << (mMethod == UNKNOWN ? mUnknownMethodName : getMethodName(mMethod));
   return str;
}

MethodTypes CSeqCategory::method() const { checkParsed(); return mMethod; }
// A caller that sets UNKNOWN must also set unknownMethodName(), since encodeParsed() then writes
// that name.
MethodTypes& CSeqCategory::method() { checkParsed(); markChanged(); return mMethod; }
const Data& CSeqCategory::unknownMethodName() const { checkParsed(); return mUnknownMethodName; }
Data& CSeqCategory::unknownMethodName() { checkParsed(); markChanged(); return mUnknownMethodName; }
std::uint32_t CSeqCategory::sequence() const { checkParsed(); return mSequence; }
std::uint32_t& CSeqCategory::sequence() { checkParsed(); markChanged(); return mSequence; }

bool CSeqCategory::operator==(const CSeqCategory& other) const
{
   // Names count only when both methods are UNKNOWN; otherwise the enumeration value decides.
   return sequence() == other.sequence() && method() == other.method() &&
          (method() != UNKNOWN || unknownMethodName() == other.unknownMethodName());
}

} // namespace resip
