/*
 * Reads and writes one warning value. parse() walks the buffer once from left to right, taking
 * code, agent and quoted text, and a mismatch ends in a ParseException thrown by fail(). The
 * accessors call checkParsed() before touching a field, and the writable ones also call
 * markChanged(), because the caller may alter the value through the reference.
 */
#include "sipstack/stack/WarningCategory.h"

#include "sipstack/rutil/ParseBuffer.h"

namespace resip
{

namespace
{
[[noreturn]] void fail(const char* message, const ParseBuffer& pb)
{
   throw ParseException(message, Data(pb.position(), pb.lengthRemaining()), __FILE__, __LINE__);
}
} // namespace

WarningCategory::WarningCategory() = default;

WarningCategory::WarningCategory(const HeaderFieldValue& hfv, Headers::Type type) : ParserCategory(hfv, type) {}

void WarningCategory::parse(ParseBuffer& pb)
{
   pb.skipWhitespace();
   int code = 0;
   int digits = 0;
   while (!pb.eof() && *pb >= '0' && *pb <= '9')
   {
      // Stops at a fourth digit before code grows, so "3070" fails on its last 0 and the int
      // cannot overflow.
      if (++digits > 3) fail("warning code is not three digits", pb);
      code = code * 10 + (*pb - '0');
      pb.skipChar();
   }
   // Rejects "30" for its length and "099" for its value.
   if (digits != 3 || code < 100) fail("warning code is not three digits", pb);
   mCode = code;
   const char* gap = pb.position();
   pb.skipWhitespace();
   if (gap == pb.position()) fail("expected a space after the warning code", pb);
   const char* agent = pb.position();
   pb.skipNonWhitespace();
   pb.data(mHostname, agent);
   // Catches 307 "text", where the quoted text stands in the agent's place.
   if (mHostname.empty() || mHostname[0] == '"') fail("warning without agent", pb);
   pb.skipWhitespace();
   if (pb.eof() || *pb != '"') fail("warning text is not quoted", pb);
   pb.skipChar();
   const char* text = pb.position();
   pb.skipToEndQuote();
   pb.data(mText, text);
   pb.skipChar();
   pb.skipWhitespace();
   if (!pb.eof()) fail("unexpected text after warning", pb);
}

EncodeStream& WarningCategory::encodeParsed(EncodeStream& str) const
{
   return str << mCode << ' ' << mHostname << " \"" << mText << '"';
}

int WarningCategory::code() const { checkParsed(); return mCode; }
int& WarningCategory::code() { checkParsed(); markChanged(); return mCode; }
const Data& WarningCategory::hostname() const { checkParsed(); return mHostname; }
Data& WarningCategory::hostname() { checkParsed(); markChanged(); return mHostname; }
const Data& WarningCategory::text() const { checkParsed(); return mText; }
Data& WarningCategory::text() { checkParsed(); markChanged(); return mText; }

} // namespace resip
