/*
 * Splits a request's start line into method, URI and version, and joins them again with single
 * spaces. Parsing is strict: one space between the parts and nothing after the version. The URI is
 * parsed along with the line, so a bad one fails the whole line.
 */
#include "sipstack/stack/RequestLine.h"

#include "sipstack/rutil/ParseBuffer.h"
#include "sipstack/stack/Token.h"

namespace resip
{

namespace
{
[[noreturn]] void fail(const char* message, const ParseBuffer& pb)
{
   throw ParseException(message, Data(pb.position(), pb.lengthRemaining()), __FILE__, __LINE__);
}

void skipDigits(ParseBuffer& pb)
{
   const char* start = pb.position();
   while (!pb.eof() && *pb >= '0' && *pb <= '9') pb.skipChar();
   if (pb.position() == start) fail("bad SIP version", pb);
}
} // namespace

Data readSipVersion(ParseBuffer& pb)
{
   const char* start = pb.position();
   // The length is tested first so that the four-byte comparison stays inside the buffer.
   if (pb.lengthRemaining() < 4 || !Data(start, 4).isEqualNoCase("SIP/"))
   {
      fail("bad SIP version", pb);
   }
   pb.skipN(4);
   skipDigits(pb);
   if (pb.eof() || *pb != '.') fail("bad SIP version", pb);
   pb.skipChar();
   skipDigits(pb);
   // Returns the text as written, so "sip/2.0" keeps its case. With "SIP/2.0.1" reading stops
   // before ".1", which the caller has to deal with.
   return pb.data(start);
}

RequestLine::RequestLine() = default;

RequestLine::RequestLine(MethodTypes method, const Data& sipVersion) : mMethod(method), mSipVersion(sipVersion) {}

RequestLine::RequestLine(const HeaderFieldValue& hfv, Headers::Type type) : ParserCategory(hfv, type) {}

void RequestLine::parse(ParseBuffer& pb)
{
   const Data name = Token::readToken(pb, "the method");
   mMethod = getMethodType(name);
   mUnknownMethodName = mMethod == UNKNOWN ? name : Data();
   if (pb.eof() || *pb != ' ') fail("expected a space after the method", pb);
   pb.skipChar();
   const char* uriStart = pb.position();
   pb.skipToOneOf(" \t\r\n");
   // A buffer of its own stops the URI parser at the whitespace, so it can't run on into the
   // version. A second space after the method would leave this range empty.
   ParseBuffer inner(uriStart, pb.position());
   mUri.parse(inner);
   // The skip above also stops at a tab or line break, and those are rejected here.
   if (pb.eof() || *pb != ' ') fail("expected a space after the Request-URI", pb);
   pb.skipChar();
   mSipVersion = readSipVersion(pb);
   if (!pb.eof()) fail("unexpected text after the SIP version", pb);
}

EncodeStream& RequestLine::encodeParsed(EncodeStream& str) const
{
   str << (mMethod == UNKNOWN ? mUnknownMethodName : getMethodName(mMethod)) << ' ';
   mUri.encode(str);
   return str << ' ' << mSipVersion;
}

MethodTypes RequestLine::method() const { checkParsed(); return mMethod; }
MethodTypes& RequestLine::method() { checkParsed(); markChanged(); return mMethod; }
const Data& RequestLine::unknownMethodName() const { checkParsed(); return mUnknownMethodName; }
Data& RequestLine::unknownMethodName() { checkParsed(); markChanged(); return mUnknownMethodName; }
const Uri& RequestLine::uri() const { checkParsed(); return mUri; }
Uri& RequestLine::uri() { checkParsed(); markChanged(); return mUri; }
const Data& RequestLine::getSipVersion() const { checkParsed(); return mSipVersion; }

void RequestLine::setSipVersion(const Data& version)
{
   // Parsing has to come first, since a later parse() would overwrite the new version.
   checkParsed();
   markChanged();
   mSipVersion = version;
}

} // namespace resip
