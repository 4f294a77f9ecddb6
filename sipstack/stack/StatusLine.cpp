/*
 * Reads and writes the start line of a SIP response. parse moves one cursor from left to right
 * through version, code and reason, and throws at the first byte that does not fit. The accessors
 * call checkParsed before they touch a field, and those that can alter a value also call
 * markChanged.
 */
#include "sipstack/stack/StatusLine.h"

#include "sipstack/rutil/ParseBuffer.h"
#include "sipstack/stack/RequestLine.h"

namespace resip
{

namespace
{
// Hands the unread rest of the input to the exception, which shows where parsing stopped.
[[noreturn]] void fail(const char* message, const ParseBuffer& pb)
{
   throw ParseException(message, Data(pb.position(), pb.lengthRemaining()), __FILE__, __LINE__);
}
} // namespace

StatusLine::StatusLine() = default;

StatusLine::StatusLine(int statusCode, const Data& reason, const Data& sipVersion)
   : mStatusCode(statusCode), mReason(reason), mSipVersion(sipVersion)
{
}

StatusLine::StatusLine(const HeaderFieldValue& hfv, Headers::Type type) : ParserCategory(hfv, type) {}

void StatusLine::parse(ParseBuffer& pb)
{
   mSipVersion = readSipVersion(pb);
   if (pb.eof() || *pb != ' ') fail("expected a space after the SIP version", pb);
   pb.skipChar();
   int code = 0;
   // "180" builds up as 1, 18, 180.
   for (int i = 0; i < 3; ++i)
   {
      if (pb.eof() || *pb < '0' || *pb > '9') fail("status code is not three digits", pb);
      code = code * 10 + (*pb - '0');
      pb.skipChar();
   }
   // Three digits alone would still let 099 or 700 through.
   if (code < 100 || code > 699) fail("status code out of range", pb);
   mStatusCode = code;
   if (pb.eof())
   {
      // "SIP/2.0 100" with the empty reason's space already trimmed.
      mReason.clear();
      return;
   }
   if (*pb != ' ') fail("expected a space after the status code", pb);
   pb.skipChar();
   const char* reason = pb.position();
   pb.skipToOneOf("\r\n");
   pb.data(mReason, reason);
   // The skip stops at CR, LF or the end, so leftover input means a line break.
   if (!pb.eof()) fail("line break in the reason phrase", pb);
}

EncodeStream& StatusLine::encodeParsed(EncodeStream& str) const
{
   return str << mSipVersion << ' ' << mStatusCode << ' ' << mReason;
}

int StatusLine::statusCode() const { checkParsed(); return mStatusCode; }
// Marks the change up front, because the caller may write through the reference later.
int& StatusLine::statusCode() { checkParsed(); markChanged(); return mStatusCode; }
const Data& StatusLine::reason() const { checkParsed(); return mReason; }
Data& StatusLine::reason() { checkParsed(); markChanged(); return mReason; }
const Data& StatusLine::getSipVersion() const { checkParsed(); return mSipVersion; }

void StatusLine::setSipVersion(const Data& version)
{
   checkParsed();
   markChanged();
   mSipVersion = version;
}

} // namespace resip
