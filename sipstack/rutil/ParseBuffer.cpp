/*
 * Walks a cursor across borrowed characters, checking bounds before each read, and turns digits
 * into numbers. To extract a token, a caller saves position(), skips forward and passes the saved
 * pointer to data(), which yields the span up to the cursor. Errors go through fail(), which logs
 * the cursor's offset and throws, so no code after it runs. A failed number reader leaves the
 * cursor where it started, so another reading can be tried from there; skipToEndQuote() leaves it
 * at the end instead.
 */
#include "sipstack/rutil/ParseBuffer.h"

#include <cstring>
#include <limits>

#include "stackext/Log.h"

namespace resip
{

namespace
{

// Plain comparisons avoid the standard character functions, which are undefined for negative char
// values and can depend on the locale.
bool isWhite(char c)
{
   return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isDigit(char c)
{
   return c >= '0' && c <= '9';
}

const char kSkippedOverEof[] = "skipped over eof";
const char kUnexpectedEof[] = "unexpected eof";
const char kExpectedDigit[] = "expected a digit";
const char kOutOfRange[] = "number out of range";

} // namespace

// A null buffer gives an empty range whatever the length, so no later check sees an end without a
// start.
ParseBuffer::ParseBuffer(const char* buffer, std::size_t length)
   : mBegin(buffer), mEnd(buffer ? buffer + length : buffer), mPosition(buffer)
{
}

// A reversed range collapses to an empty one at begin, which keeps mBegin <= mPosition <= mEnd
// true from the outset.
ParseBuffer::ParseBuffer(const char* begin, const char* end)
   : mBegin(begin), mEnd(end < begin ? begin : end), mPosition(begin)
{
}

ParseBuffer::ParseBuffer(const Data& data)
   : mBegin(data.data()), mEnd(data.data() + data.size()), mPosition(data.data())
{
}

// The logged offset comes from mPosition, so callers that rewind do it before calling; the log
// then shows where the bad value starts, not where reading stopped.
void ParseBuffer::fail(const char* file, int line, const Data& message) const
{
   DebugLog(<< "Parse failed at offset " << (mPosition - mBegin) << " of " << (mEnd - mBegin)
            << ": " << message);
   throw Exception(message, file, line);
}

char ParseBuffer::operator*() const
{
   if (eof()) fail(__FILE__, __LINE__, kUnexpectedEof);
   return *mPosition;
}

const char* ParseBuffer::reset(const char* pos)
{
   if (pos < mBegin || pos > mEnd) fail(__FILE__, __LINE__, "position out of buffer");
   mPosition = pos;
   return mPosition;
}

void ParseBuffer::assertEof() const
{
   if (!eof()) fail(__FILE__, __LINE__, "expected eof");
}

void ParseBuffer::assertNotEof() const
{
   if (eof()) fail(__FILE__, __LINE__, kUnexpectedEof);
}

const char* ParseBuffer::skipChar()
{
   if (eof()) fail(__FILE__, __LINE__, kSkippedOverEof);
   return ++mPosition;
}

const char* ParseBuffer::skipChar(char c)
{
   if (eof()) fail(__FILE__, __LINE__, kSkippedOverEof);
   if (*mPosition != c) fail(__FILE__, __LINE__, Data("expected '") + c + "'");
   return ++mPosition;
}

const char* ParseBuffer::skipChars(const char* text)
{
   if (text == nullptr) return mPosition;
   return skipChars(Data(text));
}

const char* ParseBuffer::skipChars(const Data& text)
{
   // The match runs on a copy of the cursor, so a mismatch halfway through the text leaves
   // mPosition at the start of the attempt.
   const char* p = mPosition;
   for (char c : text)
   {
      if (p >= mEnd) fail(__FILE__, __LINE__, kSkippedOverEof);
      if (*p != c) fail(__FILE__, __LINE__, Data("expected '") + c + "'");
      ++p;
   }
   mPosition = p;
   return mPosition;
}

const char* ParseBuffer::skipN(std::size_t n)
{
   // Comparing with the remaining length, before any pointer arithmetic, keeps a huge n from
   // forming a pointer beyond the range.
   if (n > lengthRemaining()) fail(__FILE__, __LINE__, kSkippedOverEof);
   mPosition += n;
   return mPosition;
}

const char* ParseBuffer::skipWhitespace()
{
   while (mPosition < mEnd && isWhite(*mPosition)) ++mPosition;
   return mPosition;
}

const char* ParseBuffer::skipLWS()
{
   while (mPosition < mEnd)
   {
      const char c = *mPosition;
      if (c == ' ' || c == '\t')
      {
         ++mPosition;
         continue;
      }
      if (c == '\r' || c == '\n')
      {
         // Looks past the line break before accepting it. With CR LF tab, p lands on the tab and
         // the loop goes on to consume it; with CR LF CR LF, nothing moves, so the line end stays
         // there for the caller to see.
         const char* p = mPosition + 1;
         if (c == '\r' && p < mEnd && *p == '\n') ++p;
         if (p < mEnd && (*p == ' ' || *p == '\t'))
         {
            mPosition = p;
            continue;
         }
      }
      break;
   }
   return mPosition;
}

const char* ParseBuffer::skipNonWhitespace()
{
   while (mPosition < mEnd && !isWhite(*mPosition)) ++mPosition;
   return mPosition;
}

const char* ParseBuffer::skipToChar(char c)
{
   // An empty range may hold a null pointer, which memchr must not be given even with length zero.
   if (eof()) return mPosition;
   const void* hit = std::memchr(mPosition, c, lengthRemaining());
   mPosition = hit ? static_cast<const char*>(hit) : mEnd;
   return mPosition;
}

const char* ParseBuffer::skipToChars(const char* text)
{
   if (text == nullptr) return mPosition;
   return skipToChars(Data(text));
}

const char* ParseBuffer::skipToChars(const Data& text)
{
   // Empty text matches at the current position, so the cursor stays.
   if (text.empty()) return mPosition;
   const std::size_t n = text.size();
   // Once fewer than n characters remain no match is possible, and memcmp would read past the end;
   // the cursor then goes to mEnd.
   while (lengthRemaining() >= n)
   {
      if (std::memcmp(mPosition, text.data(), n) == 0) return mPosition;
      ++mPosition;
   }
   mPosition = mEnd;
   return mPosition;
}

const char* ParseBuffer::skipToOneOf(const char* chars)
{
   if (chars == nullptr) return skipToEnd();
   // strchr would also match an embedded NUL against the set's terminator.
   while (mPosition < mEnd && (*mPosition == '\0' || std::strchr(chars, *mPosition) == nullptr))
   {
      ++mPosition;
   }
   return mPosition;
}

const char* ParseBuffer::skipOneOf(const char* chars)
{
   if (chars == nullptr) return mPosition;
   // strchr also finds the set's terminating NUL, so without the explicit test an embedded NUL
   // would be skipped as if it were in the set.
   while (mPosition < mEnd && *mPosition != '\0' && std::strchr(chars, *mPosition) != nullptr)
   {
      ++mPosition;
   }
   return mPosition;
}

const char* ParseBuffer::skipToEndQuote(char quote)
{
   while (mPosition < mEnd)
   {
      if (*mPosition == '\\')
      {
         // A backslash as the last character has nothing to protect, so the string counts as
         // unterminated. Otherwise both characters are stepped over together, which keeps an
         // escaped quote from ending the string.
         if (mEnd - mPosition < 2) break;
         mPosition += 2;
         continue;
      }
      if (*mPosition == quote) return mPosition;
      ++mPosition;
   }
   mPosition = mEnd;
   fail(__FILE__, __LINE__, kUnexpectedEof);
}

const char* ParseBuffer::skipToEnd()
{
   mPosition = mEnd;
   return mPosition;
}

const char* ParseBuffer::skipBackChar()
{
   if (bof()) fail(__FILE__, __LINE__, "skipped over bof");
   return --mPosition;
}

const char* ParseBuffer::skipBackChar(char c)
{
   if (bof()) fail(__FILE__, __LINE__, "skipped over bof");
   if (*(mPosition - 1) != c) fail(__FILE__, __LINE__, Data("expected '") + c + "'");
   return --mPosition;
}

const char* ParseBuffer::skipBackWhitespace()
{
   while (mPosition > mBegin && isWhite(*(mPosition - 1))) --mPosition;
   return mPosition;
}

// Stops with c just behind the cursor, so a second call does not move; step over c with
// skipBackChar() to search further back.
const char* ParseBuffer::skipBackToChar(char c)
{
   while (mPosition > mBegin && *(mPosition - 1) != c) --mPosition;
   return mPosition;
}

void ParseBuffer::data(Data& out, const char* from) const
{
   // The upper bound is the cursor, not mEnd, so the length computed below cannot be negative.
   if (from < mBegin || from > mPosition) fail(__FILE__, __LINE__, "position out of buffer");
   out = Data(from, static_cast<std::size_t>(mPosition - from));
}

Data ParseBuffer::data(const char* from) const
{
   Data out;
   data(out, from);
   return out;
}

// Shared by the integer readers, which differ in the limit they pass. Reading ends quietly at the
// first non-digit, leaving it for the caller. The limit must be at least 9, or subtracting a digit
// could wrap around.
std::uint64_t ParseBuffer::readDigits(std::uint64_t limit)
{
   if (eof()) fail(__FILE__, __LINE__, kUnexpectedEof);
   if (!isDigit(*mPosition)) fail(__FILE__, __LINE__, kExpectedDigit);
   const char* begin = mPosition;
   std::uint64_t value = 0;
   while (mPosition < mEnd && isDigit(*mPosition))
   {
      const std::uint64_t digit = static_cast<std::uint64_t>(*mPosition - '0');
      // Tests before multiplying, so value cannot overflow even when limit is the 64-bit maximum.
      // With limit 4294967295 and value 429496729, digit 5 gives a bound of 429496729 and passes;
      // digit 6 gives 429496728 and is refused.
      if (value > (limit - digit) / 10)
      {
         mPosition = begin;
         fail(__FILE__, __LINE__, kOutOfRange);
      }
      value = value * 10 + digit;
      ++mPosition;
   }
   return value;
}

int ParseBuffer::integer()
{
   if (eof()) fail(__FILE__, __LINE__, kUnexpectedEof);
   const char* begin = mPosition;
   bool negative = false;
   if (*mPosition == '+' || *mPosition == '-')
   {
      negative = (*mPosition == '-');
      ++mPosition;
   }
   // The negative range reaches one further: with a 32-bit int, 2147483648 is accepted after a
   // minus sign but not without one.
   const std::uint64_t limit =
      static_cast<std::uint64_t>(std::numeric_limits<int>::max()) + (negative ? 1 : 0);
   std::uint64_t magnitude = 0;
   try
   {
      magnitude = readDigits(limit);
   }
   catch (...)
   {
      // readDigits() leaves the cursor on the first digit when it fails, which is already past a
      // sign, so the sign has to be given back here.
      mPosition = begin;
      throw;
   }
   if (negative)
   {
      // The magnitude of the lowest int does not fit in an int, so that value is returned directly
      // instead of being cast and negated.
      return magnitude > static_cast<std::uint64_t>(std::numeric_limits<int>::max())
                ? std::numeric_limits<int>::min()
                : -static_cast<int>(magnitude);
   }
   return static_cast<int>(magnitude);
}

std::uint32_t ParseBuffer::uInt32()
{
   return static_cast<std::uint32_t>(readDigits(std::numeric_limits<std::uint32_t>::max()));
}

std::uint64_t ParseBuffer::uInt64()
{
   return readDigits(std::numeric_limits<std::uint64_t>::max());
}

float ParseBuffer::floatVal()
{
   if (eof()) fail(__FILE__, __LINE__, kUnexpectedEof);
   const char* begin = mPosition;
   bool negative = false;
   if (*mPosition == '+' || *mPosition == '-')
   {
      negative = (*mPosition == '-');
      ++mPosition;
   }
   double value = 0;
   // Digits on either side of the point are enough: "5." and ".5" are read, while "." or a lone
   // sign is refused.
   bool anyDigit = false;
   while (mPosition < mEnd && isDigit(*mPosition))
   {
      value = value * 10 + (*mPosition - '0');
      anyDigit = true;
      ++mPosition;
   }
   if (mPosition < mEnd && *mPosition == '.')
   {
      ++mPosition;
      double scale = 0.1;
      while (mPosition < mEnd && isDigit(*mPosition))
      {
         value += (*mPosition - '0') * scale;
         scale /= 10;
         anyDigit = true;
         ++mPosition;
      }
   }
   if (!anyDigit)
   {
      mPosition = begin;
      fail(__FILE__, __LINE__, kExpectedDigit);
   }
   // Accumulating in double lets a value too large for float be noticed before the cast; a very
   // long digit run becomes infinity and is caught here too.
   if (value > std::numeric_limits<float>::max())
   {
      mPosition = begin;
      fail(__FILE__, __LINE__, kOutOfRange);
   }
   return static_cast<float>(negative ? -value : value);
}

int ParseBuffer::qVal()
{
   if (eof()) fail(__FILE__, __LINE__, kUnexpectedEof);
   const char* begin = mPosition;
   const char lead = *mPosition;
   if (lead != '0' && lead != '1') fail(__FILE__, __LINE__, "invalid q-value");
   ++mPosition;
   // Works in whole thousandths to avoid rounding: "0.25" adds 2 * 100 and 5 * 10, giving 250.
   int thousandths = (lead == '1') ? 1000 : 0;
   if (mPosition < mEnd && *mPosition == '.')
   {
      ++mPosition;
      int scale = 100;
      int digits = 0;
      while (mPosition < mEnd && isDigit(*mPosition))
      {
         // A fourth decimal is an error, not a place to stop, and it is caught before scale, by
         // then zero, would be used.
         if (++digits > 3)
         {
            mPosition = begin;
            fail(__FILE__, __LINE__, "invalid q-value");
         }
         thousandths += (*mPosition - '0') * scale;
         scale /= 10;
         ++mPosition;
      }
   }
   // A leading 1 allows only zeros after the point: "1.000" gives 1000, while "1.001" gives 1001
   // and is refused.
   if (thousandths > 1000)
   {
      mPosition = begin;
      fail(__FILE__, __LINE__, "invalid q-value");
   }
   return thousandths;
}

} // namespace resip
