/*
 * Reads and writes "type/subtype;parameters" values. The accessors call checkParsed before
 * touching the fields, and the comparisons go through those accessors.
 */
#include "sipstack/stack/Mime.h"

#include "sipstack/rutil/ParseBuffer.h"
#include "sipstack/stack/Token.h"

namespace resip
{

Mime::Mime() = default;

Mime::Mime(const Data& type, const Data& subType) : mType(type), mSubType(subType) {}

Mime::Mime(const HeaderFieldValue& hfv, Headers::Type type) : ParserCategory(hfv, type) {}

void Mime::parse(ParseBuffer& pb)
{
   pb.skipWhitespace();
   mType = Token::readToken(pb, "the media type");
   pb.skipWhitespace();
   pb.skipChar('/');
   pb.skipWhitespace();
   mSubType = Token::readToken(pb, "the media subtype");
   parseParameters(pb);
   pb.skipWhitespace();
   if (!pb.eof())
   {
      throw ParseException("unexpected text after media type", Data(pb.position(), pb.lengthRemaining()),
                           __FILE__, __LINE__);
   }
}

EncodeStream& Mime::encodeParsed(EncodeStream& str) const
{
   str << mType << '/' << mSubType;
   return encodeParameters(str);
}

const Data& Mime::type() const { checkParsed(); return mType; }
// The caller may write through this reference, so the value is marked changed before it is handed
// out.
Data& Mime::type() { checkParsed(); markChanged(); return mType; }
const Data& Mime::subType() const { checkParsed(); return mSubType; }
Data& Mime::subType() { checkParsed(); markChanged(); return mSubType; }

bool Mime::operator==(const Mime& other) const
{
   return type().isEqualNoCase(other.type()) && subType().isEqualNoCase(other.subType());
}

bool Mime::operator<(const Mime& other) const
{
   // Both sides are lowercased copies, which keeps this order in step with operator==:
   // "Application/SDP" and "application/sdp" are neither less than the other, so a sorted
   // container treats them as one key.
   Data a = type() + "/" + subType();
   Data b = other.type() + "/" + other.subType();
   return a.lowercase() < b.lowercase();
}

} // namespace resip
