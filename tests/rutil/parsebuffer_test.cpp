// resip::ParseBuffer: skips, extraction, number readers and the error texts.
// Every buffer lives in an exact-size heap block without a terminator, so
// AddressSanitizer reports any read past the end.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "sipstack/rutil/Data.h"
#include "sipstack/rutil/ParseBuffer.h"

using resip::Data;
using resip::ParseBuffer;

namespace
{

// Owns an unterminated copy of the text.
class ExactBuffer
{
public:
   // An empty text still gets a block of one byte, but mSize stays 0, so the parser starts at its
   // end.
   explicit ExactBuffer(const std::string& text)
      : mSize(text.size()), mBytes(new char[text.size() ? text.size() : 1])
   {
      std::memcpy(mBytes.get(), text.data(), text.size());
   }
   // The parser works on this object's bytes, so the ExactBuffer has to outlive it. Each call
   // gives a new parser with the cursor at the start.
   ParseBuffer parser() const { return ParseBuffer(mBytes.get(), mSize); }

private:
   std::size_t mSize;
   std::unique_ptr<char[]> mBytes;
};

struct ErrorCase
{
   const char* name;
   // Taken as a C string, so a row cannot hold an embedded NUL; the skip tests cover those.
   const char* text;
   // Runs on a fresh parser. When it has several steps, the last one is meant to fail, and the
   // earlier ones only bring the cursor into place.
   std::function<void(ParseBuffer&)> steps;
   const char* message; // nullptr: no exception
};

// The text depends on where a reader gives up. skipChars("KDR") on "KD" meets the end and reports
// eof, while on "KDX" it meets a wrong byte and reports the expected 'R'. In the same way "-" is
// an eof and "-x" a missing digit. Overflow rows lie one above the largest value, such as
// 4294967296 for uInt32.
const ErrorCase kErrors[] = {
   // Skipping past the end.
   {"skipChar at end", "", [](ParseBuffer& pb) { pb.skipChar(); }, "skipped over eof"},
   {"skipChar after last", "a", [](ParseBuffer& pb) { pb.skipChar(); pb.skipChar(); },
    "skipped over eof"},
   {"skipChar(c) at end", "x", [](ParseBuffer& pb) { pb.skipChar('x'); pb.skipChar('='); },
    "skipped over eof"},
   {"skipChars runs out", "KD", [](ParseBuffer& pb) { pb.skipChars("KDR"); }, "skipped over eof"},
   {"skipN too far", "abc", [](ParseBuffer& pb) { pb.skipN(4); }, "skipped over eof"},
   {"skipN exactly to end", "abc", [](ParseBuffer& pb) { pb.skipN(3); }, nullptr},
   // Reading a value at the end.
   {"integer at end", "12 ", [](ParseBuffer& pb) { pb.integer(); pb.skipChar(); pb.integer(); },
    "unexpected eof"},
   {"uInt32 at end", "", [](ParseBuffer& pb) { pb.uInt32(); }, "unexpected eof"},
   {"uInt64 at end", "", [](ParseBuffer& pb) { pb.uInt64(); }, "unexpected eof"},
   {"floatVal at end", "", [](ParseBuffer& pb) { pb.floatVal(); }, "unexpected eof"},
   {"qVal at end", "", [](ParseBuffer& pb) { pb.qVal(); }, "unexpected eof"},
   {"current char at end", "a", [](ParseBuffer& pb) { pb.skipChar(); (void)*pb; },
    "unexpected eof"},
   {"assertNotEof", "", [](ParseBuffer& pb) { pb.assertNotEof(); }, "unexpected eof"},
   {"unterminated quote", "\"abc\\\"", [](ParseBuffer& pb) { pb.skipChar(); pb.skipToEndQuote(); },
    "unexpected eof"},
   {"lone backslash ends quote", "\"ab\\", [](ParseBuffer& pb) { pb.skipChar(); pb.skipToEndQuote(); },
    "unexpected eof"},
   // Number-reading errors.
   {"integer on letter", "x1", [](ParseBuffer& pb) { pb.integer(); }, "expected a digit"},
   {"integer sign only", "-", [](ParseBuffer& pb) { pb.integer(); }, "unexpected eof"},
   {"integer sign then letter", "-x", [](ParseBuffer& pb) { pb.integer(); }, "expected a digit"},
   {"uInt32 rejects sign", "-1", [](ParseBuffer& pb) { pb.uInt32(); }, "expected a digit"},
   {"uInt32 overflow", "4294967296", [](ParseBuffer& pb) { pb.uInt32(); }, "number out of range"},
   {"uInt64 overflow", "18446744073709551616", [](ParseBuffer& pb) { pb.uInt64(); },
    "number out of range"},
   {"integer overflow", "2147483648", [](ParseBuffer& pb) { pb.integer(); }, "number out of range"},
   {"floatVal no digits", ".", [](ParseBuffer& pb) { pb.floatVal(); }, "expected a digit"},
   {"qVal above one", "1.5", [](ParseBuffer& pb) { pb.qVal(); }, "invalid q-value"},
   {"qVal four decimals", "0.1234", [](ParseBuffer& pb) { pb.qVal(); }, "invalid q-value"},
   {"qVal leading two", "2", [](ParseBuffer& pb) { pb.qVal(); }, "invalid q-value"},
   // Other faults.
   {"skipChar wrong char", "a", [](ParseBuffer& pb) { pb.skipChar('b'); }, "expected 'b'"},
   {"skipChars mismatch", "KDX", [](ParseBuffer& pb) { pb.skipChars("KDR"); }, "expected 'R'"},
   {"skipBackChar at start", "a", [](ParseBuffer& pb) { pb.skipBackChar(); }, "skipped over bof"},
   {"assertEof not at end", "a", [](ParseBuffer& pb) { pb.assertEof(); }, "expected eof"},
   {"reset outside", "abc", [](ParseBuffer& pb) { pb.reset(pb.end() + 1); }, "position out of buffer"},
   {"data anchor after cursor", "abc",
    [](ParseBuffer& pb) { Data out; pb.data(out, pb.position() + 1); }, "position out of buffer"},
   // Skips that stop at the end never throw.
   {"forward scans stop at end", "abc",
    [](ParseBuffer& pb) {
       // No 'z' exists, so this first scan already runs to the end. The scans after it start there
       // and must neither move nor throw, which assertEof() confirms.
       pb.skipToChar('z');
       pb.skipToChars("zz");
       pb.skipToOneOf("xyz");
       pb.skipWhitespace();
       pb.skipLWS();
       pb.skipNonWhitespace();
       pb.assertEof();
    },
    nullptr},
};

TEST(ParseBufferErrors, TextsAtTheRightPlaces)
{
   for (const auto& c : kErrors)
   {
      SCOPED_TRACE(c.name);
      ExactBuffer buffer(c.text);
      ParseBuffer pb = buffer.parser();
      try
      {
         c.steps(pb);
         // Reached only when no step threw, which is right only for rows without a message.
         EXPECT_EQ(c.message, nullptr) << "no exception";
      }
      catch (const ParseBuffer::Exception& e)
      {
         // Fatal on purpose: the comparison below must not run with a null message.
         ASSERT_NE(c.message, nullptr) << "unexpected: " << e;
         EXPECT_EQ(e.getMessage(), c.message);
         EXPECT_STREQ(e.name(), "ParseBuffer::Exception");
      }
      // The cursor never leaves the buffer.
      EXPECT_GE(pb.position(), pb.start());
      // Holds after a failed step too, so a caller that catches the exception can still use the
      // parser.
      EXPECT_LE(pb.position(), pb.end());
   }
}

TEST(ParseBufferErrors, CaughtAsBaseException)
{
   ExactBuffer buffer("");
   ParseBuffer pb = buffer.parser();
   // Callers that catch only the common base type must see parser errors as well.
   EXPECT_THROW(pb.skipChar(), resip::BaseException);
}

TEST(ParseBufferNumbers, ReadersTakeTheLeadingNumberAndStop)
{
   // Each row gives the value read and the text that must be left behind it.
   struct Case
   {
      const char* text;
      // Returns double so that readers of different types share one table. The integers here all
      // fit exactly; UINT64_MAX would not and is checked apart from the table.
      std::function<double(ParseBuffer&)> read;
      double expected;
      const char* rest;
   };
   // qVal() returns thousandths as a whole number: "0.7" gives 700, "0.05" gives 50 and "1.000"
   // gives 1000. Leading zeros do not mean octal, so "0070" is 70, and floatVal() takes the dot of
   // "7." along, leaving nothing.
   const Case cases[] = {
      {"42", [](ParseBuffer& pb) { return pb.integer(); }, 42, ""},
      {"-17;x", [](ParseBuffer& pb) { return pb.integer(); }, -17, ";x"},
      {"+5 ", [](ParseBuffer& pb) { return pb.integer(); }, 5, " "},
      {"2147483647", [](ParseBuffer& pb) { return pb.integer(); }, 2147483647.0, ""},
      {"-2147483648", [](ParseBuffer& pb) { return pb.integer(); }, -2147483648.0, ""},
      {"0070|", [](ParseBuffer& pb) { return pb.uInt32(); }, 70, "|"},
      {"4294967295", [](ParseBuffer& pb) { return pb.uInt32(); }, 4294967295.0, ""},
      {"2130706431 192", [](ParseBuffer& pb) { return static_cast<double>(pb.uInt64()); },
       2130706431.0, " 192"},
      {"3.25x", [](ParseBuffer& pb) { return pb.floatVal(); }, 3.25, "x"},
      {"-0.5", [](ParseBuffer& pb) { return pb.floatVal(); }, -0.5, ""},
      {"7.", [](ParseBuffer& pb) { return pb.floatVal(); }, 7, ""},
      {".5", [](ParseBuffer& pb) { return pb.floatVal(); }, 0.5, ""},
      {"0.7;", [](ParseBuffer& pb) { return pb.qVal(); }, 700, ";"},
      {"0.05", [](ParseBuffer& pb) { return pb.qVal(); }, 50, ""},
      {"1", [](ParseBuffer& pb) { return pb.qVal(); }, 1000, ""},
      {"1.000", [](ParseBuffer& pb) { return pb.qVal(); }, 1000, ""},
      {"0", [](ParseBuffer& pb) { return pb.qVal(); }, 0, ""},
   };
   for (const auto& c : cases)
   {
      SCOPED_TRACE(c.text);
      ExactBuffer buffer(c.text);
      ParseBuffer pb = buffer.parser();
      EXPECT_DOUBLE_EQ(c.read(pb), c.expected);
      // data() returns the text from an anchor up to the cursor, so the stop is saved first and
      // the cursor then moved to the end to get the rest.
      const char* stop = pb.position();
      pb.skipToEnd();
      EXPECT_EQ(pb.data(stop), c.rest);
   }
   ExactBuffer big("18446744073709551615");
   ParseBuffer pb = big.parser();
   EXPECT_EQ(pb.uInt64(), UINT64_MAX);
}

TEST(ParseBufferNumbers, FailedReadLeavesTheCursorAtTheNumber)
{
   // 99999999999 is too large for 32 bits but fits in 64, so the same digits fail in one reader
   // and pass in the other.
   ExactBuffer buffer("x 99999999999");
   ParseBuffer pb = buffer.parser();
   // Moves past the 'x' and the blank, so the saved position is not the start of the buffer.
   pb.skipN(2);
   const char* number = pb.position();
   EXPECT_THROW(pb.uInt32(), ParseBuffer::Exception);
   // The digits read before the overflow must be given back, or the wider reader below would start
   // in the middle of the number.
   EXPECT_EQ(pb.position(), number);
   EXPECT_EQ(pb.uInt64(), 99999999999ULL);
}

TEST(ParseBufferSkips, TokenisesAnAttributeLine)
{
   ExactBuffer buffer("1 AES_CM_128_HMAC_SHA1_80 inline:PS1uQCVeeCFCanVmcjkpPywjNWhcYD0mXXtxaVBR|2^20|1:32");
   ParseBuffer pb = buffer.parser();
   EXPECT_EQ(pb.uInt32(), 1u);
   pb.skipWhitespace();
   // The pattern used throughout: save the position, skip ahead, then take the bytes between with
   // data().
   const char* anchor = pb.position();
   pb.skipNonWhitespace();
   EXPECT_EQ(pb.data(anchor), "AES_CM_128_HMAC_SHA1_80");
   pb.skipWhitespace();
   anchor = pb.position();
   // Stops on the colon without passing it, so the field excludes it and a separate skipChar() has
   // to follow.
   pb.skipToChar(':');
   EXPECT_EQ(pb.data(anchor), "inline");
   pb.skipChar(':');
   anchor = pb.position();
   // Stops at the first byte that is in the set, here the '|'. Only the length of the field is
   // compared.
   pb.skipToOneOf("|; ");
   EXPECT_EQ(pb.data(anchor).size(), 40u);
   pb.skipChar('|');
   EXPECT_EQ(pb.uInt32(), 2u);
   // "2^20" is not one number to the reader: it stops at the caret, and the two parts are read one
   // by one.
   pb.skipChar('^');
   EXPECT_EQ(pb.uInt32(), 20u);
   pb.skipChars("|");
   EXPECT_EQ(pb.uInt32(), 1u);
   pb.skipChar(':');
   EXPECT_EQ(pb.uInt32(), 32u);
   // The last number runs up to the end, and reading it must not look at a byte beyond.
   EXPECT_TRUE(pb.eof());
   EXPECT_FALSE(pb.bof());
}

TEST(ParseBufferSkips, WhitespaceFoldingQuotesAndBackwardMoves)
{
   {
      ExactBuffer buffer(" \t\r\n  x");
      ParseBuffer pb = buffer.parser();
      // The CRLF is followed by blanks and so counts as a fold: the skip goes over it to the 'x'.
      pb.skipLWS();
      EXPECT_EQ(*pb, 'x');
   }
   {
      // A CRLF not followed by a blank ends the header: LWS stops before it.
      ExactBuffer buffer("  \r\nVia");
      ParseBuffer pb = buffer.parser();
      pb.skipLWS();
      EXPECT_EQ(*pb, '\r');
      // Unlike skipLWS(), this skip takes CR and LF as ordinary blanks and runs on into the next
      // line.
      pb.skipWhitespace();
      EXPECT_EQ(*pb, 'V');
   }
   {
      ExactBuffer buffer("\"Al \\\"the\\\" ice\" <sip:a@b>");
      ParseBuffer pb = buffer.parser();
      // The opening quote has to be passed first, or skipToEndQuote() would meet it as the closing
      // one.
      pb.skipChar('"');
      const char* anchor = pb.position();
      pb.skipToEndQuote();
      // The escaped quotes do not end the scan, and their backslashes stay in the extracted text;
      // removing them is a separate step.
      EXPECT_EQ(pb.data(anchor), "Al \\\"the\\\" ice");
      pb.skipChar('"');
      // Stops at the start of the match, so the "sip:" still has to be skipped to reach the 'a'.
      pb.skipToChars("sip:");
      pb.skipChars("sip:");
      EXPECT_EQ(*pb, 'a');
   }
   {
      ExactBuffer buffer("value   ");
      ParseBuffer pb = buffer.parser();
      pb.skipToEnd();
      // Leaves the cursor just behind the last byte that is not blank, so data() from the start
      // gives "value" without the padding.
      pb.skipBackWhitespace();
      EXPECT_EQ(pb.data(pb.start()), "value");
      // Backward moves look at the byte before the cursor: this one passes the 'e' and leaves the
      // cursor at offset 4.
      pb.skipBackChar('e');
      // Stops just behind the 'v' at offset 1, the mirror image of a forward scan, which stops in
      // front of its character.
      pb.skipBackToChar('v');
      EXPECT_EQ(pb.position(), pb.start() + 1);
      pb.skipBackChar();
      EXPECT_TRUE(pb.bof());
      // At the start there is no byte to step back over, so it throws whatever character is asked
      // for.
      EXPECT_THROW(pb.skipBackChar('x'), ParseBuffer::Exception);
   }
   {
      // Embedded NULs are ordinary bytes for every scan.
      ExactBuffer buffer(std::string("a\0b;c", 5));
      ParseBuffer pb = buffer.parser();
      pb.skipToOneOf(";");
      // The offset is 3 because the NUL at 1 is passed like any other byte.
      EXPECT_EQ(pb.position(), pb.start() + 3);
      pb.reset(pb.start());
      // Must stop at the NUL: it is not in the set, although a strchr() lookup would find it as
      // the terminator of "a".
      pb.skipOneOf("a");
      EXPECT_EQ(pb.position(), pb.start() + 1);
      pb.skipToChar('b');
      EXPECT_EQ(pb.position(), pb.start() + 2);
   }
   {
      // A buffer built on a Data covers exactly its bytes.
      const Data d("abc");
      ParseBuffer pb(d);
      EXPECT_EQ(pb.lengthRemaining(), 3u);
      // The cursor stops in front of the 'c', so the text taken from the start is "ab".
      pb.skipToChars("c");
      EXPECT_EQ(pb.data(pb.start()), "ab");
   }
}

} // namespace
