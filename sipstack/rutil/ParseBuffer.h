#pragma once
// ParseBuffer: a read cursor over a char range that header, URI and body
// parsers walk through. It never owns the bytes: the Data or array it was
// built on must outlive it.
//
// Errors throw ParseBuffer::Exception with one of these messages:
//   "skipped over eof"  a skip had to step over a character and found the end;
//   "unexpected eof"    a value was to be read and the cursor is at the end;
//   "expected a digit"  a number reader found no digit where one must start;
//   "number out of range" a number does not fit the reader's type;
//   "expected 'c'"      skipChar(c) / skipChars(text) found another character;
//   "skipped over bof"  a backward skip found the start;
//   "position out of buffer" a position handed in lies outside the range.
//
// Threads: one instance belongs to the thread that parses with it.

#include <cstddef>
#include <cstdint>

#include "sipstack/rutil/BaseException.h"
#include "sipstack/rutil/Data.h"

namespace resip
{

class ParseBuffer
{
public:
   class Exception : public BaseException
   {
   public:
      using BaseException::BaseException;
      const char* name() const noexcept override { return "ParseBuffer::Exception"; }
   };

   ParseBuffer(const char* buffer, std::size_t length);
   ParseBuffer(const char* begin, const char* end);
   explicit ParseBuffer(const Data& data);
   // The cursor would point into a temporary.
   explicit ParseBuffer(Data&&) = delete;

   ParseBuffer(const ParseBuffer&) = default;
   ParseBuffer& operator=(const ParseBuffer&) = default;

   const char* position() const noexcept { return mPosition; }
   const char* start() const noexcept { return mBegin; }
   const char* end() const noexcept { return mEnd; }
   bool eof() const noexcept { return mPosition >= mEnd; }
   bool bof() const noexcept { return mPosition <= mBegin; }
   std::size_t lengthRemaining() const noexcept { return static_cast<std::size_t>(mEnd - mPosition); }

   // The current character; "unexpected eof" at the end.
   char operator*() const;
   // Moves the cursor to pos, which must lie within [start(), end()].
   const char* reset(const char* pos);

   void assertEof() const;
   void assertNotEof() const;

   // ---- forward skips; each returns the new position ----
   // One character, any.
   const char* skipChar();
   // One character that must be c.
   const char* skipChar(char c);
   // The exact text, character by character.
   const char* skipChars(const char* text);
   const char* skipChars(const Data& text);
   // n characters; "skipped over eof" when fewer remain (the cursor stays).
   const char* skipN(std::size_t n);
   // Space, tab, CR and LF.
   const char* skipWhitespace();
   // Space and tab, and a CRLF (or bare CR / LF) only when a space or tab
   // follows it (a folded line).
   const char* skipLWS();
   const char* skipNonWhitespace();
   // To the first c, or the end when there is none; never throws.
   const char* skipToChar(char c);
   // To the start of the first occurrence of text, or the end.
   const char* skipToChars(const char* text);
   const char* skipToChars(const Data& text);
   // To the first character that is one of chars, or the end.
   const char* skipToOneOf(const char* chars);
   // Over every character that is one of chars.
   const char* skipOneOf(const char* chars);
   // To the closing quote of a quoted string whose opening quote is already
   // behind the cursor; a backslash protects the next character. Stops on
   // the quote; "unexpected eof" when the text ends first.
   const char* skipToEndQuote(char quote = '"');
   const char* skipToEnd();

   // ---- backward skips ----
   const char* skipBackChar();
   // One character back that must be c.
   const char* skipBackChar(char c);
   // Back over space, tab, CR and LF, never before start().
   const char* skipBackWhitespace();
   // Back to just after the last c before the cursor, or to start().
   const char* skipBackToChar(char c);

   // ---- extraction ----
   // out = the bytes from from up to the cursor; from must lie within
   // [start(), position()].
   void data(Data& out, const char* from) const;
   Data data(const char* from) const;

   // ---- numbers (the cursor moves past the digits read) ----
   // Optional '+' or '-', then decimal digits.
   int integer();
   // Decimal digits only.
   std::uint32_t uInt32();
   std::uint64_t uInt64();
   // Optional sign, digits, optional '.' and digits.
   float floatVal();
   // A SIP q-value ("0", "0.5", "1.000") as thousandths (0..1000).
   int qVal();

private:
   [[noreturn]] void fail(const char* file, int line, const Data& message) const;
   std::uint64_t readDigits(std::uint64_t limit);

   const char* mBegin;
   const char* mEnd;
   const char* mPosition;
};

} // namespace resip
