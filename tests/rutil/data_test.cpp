// resip::Data: number conversions, case rules, embedded NULs, slices,
// escaping and file reading.

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <unordered_set>

#include <unistd.h>

#include "sipstack/rutil/BaseException.h"
#include "sipstack/rutil/Data.h"

using resip::Data;

namespace
{

// One text goes through all four readers, so a row shows where they part: "2.75" is 2 for the
// three integer readers and 2.75 for the double reader.
struct ConversionCase
{
   const char* text;
   int asInt;
   // Expected to be 0 for a signed text, even with a plus: "+12" reads as 12 through convertInt
   // but as 0 through both unsigned readers.
   unsigned long asUnsignedLong;
   std::uint64_t asUInt64;
   // Only this reader takes a fraction or an exponent. Too large a value clamps to DBL_MAX with
   // its sign, and too small a one ("1e-999") becomes 0. In "1e" the exponent has no digits, so
   // the number ends before the letter.
   double asDouble;
};

// One row per rule of the number readers: blanks, signs, stop character,
// no number, clamping.
const ConversionCase kConversions[] = {
   {"42", 42, 42, 42, 42.0},
   {"  \t17", 17, 17, 17, 17.0},
   {"42abc", 42, 42, 42, 42.0},
   {"7 8", 7, 7, 7, 7.0},
   {"-12", -12, 0, 0, -12.0},
   {"+12", 12, 0, 0, 12.0},
   {"", 0, 0, 0, 0.0},
   {"   ", 0, 0, 0, 0.0},
   {"abc", 0, 0, 0, 0.0},
   {"-", 0, 0, 0, 0.0},
   {"\n5", 0, 0, 0, 0.0}, // only space and tab count as blanks
   {"007", 7, 7, 7, 7.0},
   {"2.75", 2, 2, 2, 2.75},
   {"-0.5x", 0, 0, 0, -0.5},
   {".25", 0, 0, 0, 0.25},
   {"1e3", 1, 1, 1, 1000.0},
   {"1e", 1, 1, 1, 1.0},
   {"2.5E-1", 2, 2, 2, 0.25},
   {"inf", 0, 0, 0, 0.0},
   {"nan", 0, 0, 0, 0.0},
   {"0x1A", 0, 0, 0, 0.0},
   {"2147483647", INT_MAX, 2147483647UL, 2147483647ULL, 2147483647.0},
   {"2147483648", INT_MAX, 2147483648UL, 2147483648ULL, 2147483648.0},
   {"-2147483648", INT_MIN, 0, 0, -2147483648.0},
   {"-99999999999999999999", INT_MIN, 0, 0, -99999999999999999999.0},
   {"18446744073709551615", INT_MAX, ULONG_MAX, UINT64_MAX, 18446744073709551615.0},
   {"18446744073709551616", INT_MAX, ULONG_MAX, UINT64_MAX, 18446744073709551616.0},
   {"99999999999999999999999999", INT_MAX, ULONG_MAX, UINT64_MAX, 99999999999999999999999999.0},
   {"1e999", 1, 1, 1, DBL_MAX},
   {"-1e999", -1, 0, 0, -DBL_MAX},
   {"1e-999", 1, 1, 1, 0.0},
};

TEST(DataConversions, ReadersFollowTheDocumentedRule)
{
   for (const auto& c : kConversions)
   {
      // The checks below do not stop the loop, so the trace is what ties a failure to its row.
      SCOPED_TRACE(std::string("text \"") + c.text + "\"");
      const Data d(c.text);
      EXPECT_EQ(d.convertInt(), c.asInt);
      EXPECT_EQ(d.convertUnsignedLong(), c.asUnsignedLong);
      EXPECT_EQ(d.convertUInt64(), c.asUInt64);
      // 18446744073709551615.0 has no exact double and rounds to 2^64, so the rows at and just
      // above UINT64_MAX expect the same value here.
      EXPECT_DOUBLE_EQ(d.convertDouble(), c.asDouble);
   }
}

TEST(DataConversions, ReadersStopAtEmbeddedNul)
{
   // The literal is in two pieces because "\034" would be one octal escape. The length 5 counts
   // the NUL and the two digits after it.
   const Data d("12\0" "34", 5);
   // The NUL ends the number as a letter would: the result is 12, not 1234, although the later
   // digits belong to the Data.
   EXPECT_EQ(d.convertInt(), 12);
   EXPECT_EQ(d.convertUInt64(), 12u);
   EXPECT_DOUBLE_EQ(d.convertDouble(), 12.0);
}

TEST(DataConversions, NumbersToText)
{
   // Each row builds its Data in the table, so the argument's type picks the constructor or the
   // from() overload under test.
   struct Case
   {
      Data made;
      const char* expected;
   };
   // Doubles are rounded, then lose trailing zeros: 3.14159 gives "3.1416" by default and "3.14"
   // with two decimals, while 2.999 with two decimals becomes 3.00 and so "3". A value that rounds
   // to zero also loses its sign, as -0.00001 shows. The ULONG_MAX row needs a 64-bit unsigned
   // long.
   const Case cases[] = {
      {Data(0), "0"},
      {Data(-17), "-17"},
      {Data(INT_MIN), "-2147483648"},
      {Data(4000000000u), "4000000000"},
      {Data(-5L), "-5"},
      {Data(ULONG_MAX), "18446744073709551615"},
      {Data::from(UINT64_MAX), "18446744073709551615"},
      {Data::from(LLONG_MIN), "-9223372036854775808"},
      {Data(2.5), "2.5"},
      {Data(3.0), "3"},
      {Data(-0.125), "-0.125"},
      {Data(3.14159), "3.1416"},
      {Data::from(3.14159, 2), "3.14"},
      {Data::from(2.999, 2), "3"},
      {Data::from(1.5, 0), "2"},
      {Data(-0.00001), "0"},
      {Data(std::numeric_limits<double>::infinity()), "inf"},
      {Data(-std::numeric_limits<double>::infinity()), "-inf"},
      {Data(std::numeric_limits<double>::quiet_NaN()), "nan"},
      {Data(true), "true"},
      {Data(false), "false"},
      {Data('x'), "x"},
      {Data::from(42), "42"},
   };
   for (const auto& c : cases)
   {
      EXPECT_EQ(c.made, c.expected);
   }
   // Round trip through the reader.
   EXPECT_EQ(Data::from(-123456).convertInt(), -123456);
   // 0.0625 is 1/16, exact in binary and in four decimals, so writing it with up to six decimals
   // loses nothing and the reader gets the same value back.
   EXPECT_DOUBLE_EQ(Data::from(0.0625, 6).convertDouble(), 0.0625);
}

struct CaseRuleCase
{
   const char* a;
   const char* b;
   // Also decides whether the hashes and the folded copies of the pair are compared.
   bool equalNoCase;
};

// '@' (0x40) and '`' (0x60) lie just before 'A' and 'a' and differ by 0x20 like a letter pair.
// Folding by that bit without a range check would make them equal, and the same goes for the
// bracket row.
const CaseRuleCase kCaseRules[] = {
   {"PCMU", "pcmu", true},
   {"sip:Alice@Example.COM", "sip:alice@example.com", true},
   {"", "", true},
   {"abc", "abcd", false},  // equal prefix, different length
   {"abcd", "abc", false},
   {"abc", "abd", false},
   {"[\\]", "{|}", false},  // 0x5B-0x5D are not upper-case of 0x7B-0x7D
   {"@", "`", false},
   {"Z", "z", true},
   {"\xC4", "\xE4", false}, // only ASCII folds
};

TEST(DataCase, EqualNoCaseNeedsEqualLengthAndTextIgnoringAsciiCase)
{
   for (const auto& c : kCaseRules)
   {
      SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
      const Data a(c.a);
      const Data b(c.b);
      EXPECT_EQ(a.isEqualNoCase(b), c.equalNoCase);
      // Both directions are needed for the rows of unequal length: a comparison that looks only as
      // far as its own text would accept "abc" against "abcd" and still refuse the reverse.
      EXPECT_EQ(b.isEqualNoCase(a), c.equalNoCase);
      EXPECT_EQ(resip::isEqualNoCase(a, b), c.equalNoCase);
      // Texts that compare equal must share a hash, or a hashed container keyed without case would
      // miss them. Nothing is asked of unequal pairs, since different texts may collide.
      if (c.equalNoCase)
      {
         EXPECT_EQ(a.caseInsensitiveHash(), b.caseInsensitiveHash());
         // lowercase() and uppercase() change the object they are called on, so they work on
         // copies and leave a and b as they were.
         Data la(a);
         Data lb(b);
         EXPECT_EQ(la.lowercase(), lb.lowercase());
         EXPECT_EQ(la.uppercase(), lb.uppercase());
      }
   }
}

TEST(DataCase, LowerAndUpperChangeOnlyAsciiLettersInPlace)
{
   Data d("MiXeD 123 [@`{] \xC4\0Z", 18);
   Data& same = d.lowercase();
   // The returned reference is the object itself, which lets a call be used directly inside an
   // expression.
   EXPECT_EQ(&same, &d);
   EXPECT_EQ(d, Data("mixed 123 [@`{] \xC4\0z", 18));
   // Starts from the lowercased text, so letters that were small at first are raised as well:
   // "MiXeD" went to "mixed" and now becomes "MIXED".
   d.uppercase();
   EXPECT_EQ(d, Data("MIXED 123 [@`{] \xC4\0Z", 18));
}

TEST(DataBytes, EmbeddedNulsAreKeptEverywhere)
{
   const Data d("a\0b", 3);
   EXPECT_EQ(d.size(), 3u);
   EXPECT_FALSE(d.empty());
   // A comparison that stopped at the NUL would call these equal.
   EXPECT_NE(d, "a");
   EXPECT_NE(d, Data("a\0c", 3));
   // "a" is a true prefix of d, and a prefix sorts before the longer text.
   EXPECT_TRUE(Data("a") < d);
   EXPECT_EQ(d.find(Data("\0b", 2)), 1u);
   EXPECT_EQ(d.find('\0'), 1u);
   EXPECT_EQ(d.substr(1), Data("\0b", 2));
   // A hash taken only up to the NUL would be the same for both.
   EXPECT_NE(d.hash(), Data("a").hash());

   Data joined = d + d;
   EXPECT_EQ(joined.size(), 6u);
   joined += Data("\0", 1);
   // The explicit length is what carries the leading NUL in. Sizes add up as 3 + 3 + 1 + 2 = 9.
   joined.append("\0x", 2);
   EXPECT_EQ(joined, Data("a\0ba\0b\0\0x", 9));

   std::ostringstream os;
   os << d;
   EXPECT_EQ(os.str(), std::string("a\0b", 3));

   // The implicit conversion must pass the length along; going through a plain C string would
   // leave only "a".
   const std::string asString = d;
   EXPECT_EQ(asString.size(), 3u);
   EXPECT_EQ(Data(asString), d);
   // c_str() is terminated after the last byte.
   EXPECT_EQ(d.c_str()[3], '\0');
}

TEST(DataBytes, ValueSemantics)
{
   Data original("value");
   Data copy(original);
   // Growing the copy must not show in the original, whether or not the two shared storage until
   // now.
   copy += "!";
   EXPECT_EQ(original, "value");
   EXPECT_EQ(copy, "value!");

   Data moved(std::move(copy));
   EXPECT_EQ(moved, "value!");
   copy = original; // a moved-from Data can be assigned again
   EXPECT_EQ(copy, original);

   // A null pointer makes an empty Data, even when a length of 5 comes with it, so nothing may be
   // read through the pointer.
   const char* nothing = nullptr;
   EXPECT_TRUE(Data(nothing).empty());
   EXPECT_TRUE(Data(nothing, 5).empty());
   EXPECT_TRUE(Data::Empty.empty());
   Data cleared("x");
   cleared.clear();
   EXPECT_EQ(cleared, Data::Empty);
}

TEST(DataCompare, OperatorsAgreeWithByteOrder)
{
   struct Case
   {
      const char* a;
      const char* b;
      // The operators are checked only against the sign. In "b" against "abc" the first byte
      // decides and length plays no part; length counts only when one text is a prefix of the
      // other.
      int order; // <0, 0, >0
   };
   const Case cases[] = {
      {"abc", "abc", 0}, {"abc", "abd", -1}, {"ab", "abc", -1},
      {"b", "abc", 1},   {"", "a", -1},      {"\x80", "\x7f", 1}, // bytes compare unsigned
   };
   for (const auto& c : cases)
   {
      SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
      const Data a(c.a);
      const Data b(c.b);
      EXPECT_EQ(a == b, c.order == 0);
      // The C string stands on the right here and on the left in the next check, so both operand
      // orders of the mixed operators run.
      EXPECT_EQ(a == c.b, c.order == 0);
      EXPECT_EQ(c.a == b, c.order == 0);
      EXPECT_EQ(a != c.b, c.order != 0);
      EXPECT_EQ(a < b, c.order < 0);
      EXPECT_EQ(a < c.b, c.order < 0);
      EXPECT_EQ(c.a < b, c.order < 0);
      EXPECT_EQ(a > b, c.order > 0);
      EXPECT_EQ(a <= b, c.order <= 0);
      EXPECT_EQ(a >= b, c.order >= 0);
      EXPECT_EQ(a == std::string(c.b), c.order == 0);
   }

   // Inserted as b, a, c: the map has to put "a" first through operator<.
   std::map<Data, int> ordered{{Data("b"), 2}, {Data("a"), 1}, {Data("c"), 3}};
   EXPECT_EQ(ordered.begin()->first, "a");
   // The set relies on std::hash<Data> and operator== together: the second "x" is dropped only if
   // both agree, leaving two elements.
   std::unordered_set<Data> hashed{Data("x"), Data("x"), Data("y")};
   EXPECT_EQ(hashed.size(), 2u);
   EXPECT_EQ(std::hash<Data>()(Data("x")), Data("x").hash());
}

TEST(DataSlices, FindSubstrPrefixPostfix)
{
   // Offsets used below: "alice" starts at 4, '@' is at 9, ';' at 21, "tcp" at 32, and the size is
   // 35.
   const Data d("sip:alice@example.com;transport=tcp");
   struct FindCase
   {
      const char* needle;
      Data::size_type start;
      Data::size_type expected;
   };
   // An empty needle is found wherever the search starts, up to and including the end: 35 gives
   // 35, but 36 gives npos. From 33 only "cp" is left, so "tcp" no longer fits.
   const FindCase finds[] = {
      {"sip", 0, 0},
      {"@", 0, 9},
      {";", 10, 21},
      {"sip", 1, Data::npos},
      {"tcp", 32, 32},
      {"tcp", 33, Data::npos},
      {"", 5, 5},
      {"", d.size(), d.size()},
      {"", d.size() + 1, Data::npos},
      {"x", 1000, Data::npos},
      {"transport=tcp;", 0, Data::npos}, // would run past the end
   };
   for (const auto& f : finds)
   {
      SCOPED_TRACE(std::string(f.needle) + " from " + std::to_string(f.start));
      EXPECT_EQ(d.find(Data(f.needle), f.start), f.expected);
   }
   EXPECT_EQ(d.find('@'), 9u);
   EXPECT_EQ(d.find('@', 10), Data::npos);
   // A single character needs a byte to match, so a start at the size finds nothing, unlike the
   // empty needle.
   EXPECT_EQ(d.find('s', d.size()), Data::npos);

   EXPECT_EQ(d.substr(4, 5), "alice");
   EXPECT_EQ(d.substr(32), "tcp");
   // The count is cut to the three bytes that remain.
   EXPECT_EQ(d.substr(32, 100), "tcp");
   EXPECT_EQ(d.substr(d.size()), "");
   // A start beyond the end gives an empty Data, where std::string::substr would throw.
   EXPECT_EQ(d.substr(d.size() + 10, 3), "");

   EXPECT_TRUE(d.prefix("sip:"));
   EXPECT_TRUE(d.prefix(""));
   EXPECT_FALSE(d.prefix("sips:"));
   EXPECT_TRUE(d.postfix("=tcp"));
   EXPECT_FALSE(d.postfix("=udp"));
   // The needle is longer than the text; taking the unsigned difference of the sizes without a
   // check first would wrap around.
   EXPECT_FALSE(Data("cp").postfix("tcp"));
   EXPECT_FALSE(Data("si").prefix("sip"));

   Data padded(" \t value \r\n");
   EXPECT_EQ(padded.trim(), "value");
   Data blanks("  \t");
   EXPECT_EQ(blanks.trim(), "");
}

TEST(DataEscaping, PercentEncodingKeepsTheCallersSet)
{
   struct Case
   {
      Data plain;
      // Characters left unescaped in addition to the letters and digits, which pass even with an
      // empty set: '/' becomes "%2F" unless it is listed here.
      const char* keep;
      const char* encoded;
   };
   const Case cases[] = {
      {Data("alice"), "", "alice"},
      {Data("a b/c"), "", "a%20b%2Fc"},
      {Data("a b/c"), "/", "a%20b/c"},
      {Data("user;x=1"), "-_.!~*'()&=+$,;?/", "user;x=1"},
      {Data("100%"), "", "100%25"},
      {Data("\x00\xff", 2), "", "%00%FF"},
      {Data("\r\n"), "", "%0D%0A"},
   };
   for (const auto& c : cases)
   {
      SCOPED_TRACE(c.encoded);
      EXPECT_EQ(c.plain.charEncoded(c.keep), c.encoded);
      // Decoding needs no set: '%' itself is written as "%25", so "100%25" leads back to "100%"
      // without doubt.
      EXPECT_EQ(Data(c.encoded).charUnencoded(), c.plain);
   }
   // Malformed escapes stay as they are.
   EXPECT_EQ(Data("%").charUnencoded(), "%");
   EXPECT_EQ(Data("50%").charUnencoded(), "50%");
   EXPECT_EQ(Data("%4").charUnencoded(), "%4");
   // After a bad escape the decoder goes on with the next one, and "%41" still becomes 'A'.
   EXPECT_EQ(Data("%zz%41").charUnencoded(), "%zzA");
   // Hex digits are read in either case, though the encoder writes capitals.
   EXPECT_EQ(Data("%2f%2F").charUnencoded(), "//");
}

TEST(DataEscaping, QuotedStringFormCannotBreakTheLine)
{
   struct Case
   {
      const char* plain;
      const char* escaped;
   };
   // CR and LF each turn into one blank, so the "Via: x" row gets two blanks and its tail cannot
   // start a header line of its own.
   const Case cases[] = {
      {"Alice", "Alice"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"back\\slash", "back\\\\slash"},
      {"evil\r\nVia: x", "evil  Via: x"},
   };
   for (const auto& c : cases)
   {
      SCOPED_TRACE(c.plain);
      const Data e = Data(c.plain).escaped();
      EXPECT_EQ(e, c.escaped);
      EXPECT_EQ(e.find('\r'), Data::npos);
      EXPECT_EQ(e.find('\n'), Data::npos);
   }
   // Only quotes and backslashes can be restored this way; line breaks were replaced by blanks,
   // not escaped.
   EXPECT_EQ(Data("say \"hi\" \\ ok").escaped().unescaped(), "say \"hi\" \\ ok");
   EXPECT_EQ(Data("trailing\\").unescaped(), "trailing\\");
}

// Gives each test a directory of its own and removes it with its contents afterwards.
class DataFileTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      // The process id keeps parallel runs apart, and the test name keeps the tests of one run
      // apart.
      mDir = std::filesystem::temp_directory_path() /
             ("data_test_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
      std::filesystem::create_directories(mDir);
   }
   void TearDown() override { std::filesystem::remove_all(mDir); }

   std::filesystem::path mDir;
};

TEST_F(DataFileTest, ReadsTheWholeFileBinarySafe)
{
   // The literal is split because a hex escape takes every hex digit that follows, and the 'e' of
   // "end" is one.
   const std::string contents("-----BEGIN\r\n\0\xff" "end", 16);
   const auto path = mDir / "cert.pem";
   {
      // Binary mode keeps CR LF untouched, and the inner block closes the stream so that the bytes
      // are on disk before they are read.
      std::ofstream out(path, std::ios::binary);
      out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
   }
   EXPECT_EQ(Data::fromFile(Data(path.string())), Data(contents));

   const auto empty = mDir / "empty.pem";
   // An existing file with no bytes is a valid, empty result and not a read failure.
   std::ofstream(empty).close();
   EXPECT_TRUE(Data::fromFile(Data(empty.string())).empty());
}

TEST_F(DataFileTest, ReadFailureThrowsABaseException)
{
   const Data missing((mDir / "missing.pem").string());
   const Data directory(mDir.string());
   // The directory exists, so a test for existence alone would let it through; the failure has to
   // come from opening or reading it.
   for (const Data& path : {missing, directory})
   {
      SCOPED_TRACE(path.c_str());
      try
      {
         Data::fromFile(path);
         // Records the failure without throwing, so the second path is still tried.
         ADD_FAILURE() << "no exception";
      }
      catch (const resip::BaseException& e)
      {
         // Caught by its base type, yet name() must report the concrete class. The streamed form
         // puts that name and a colon before the message.
         EXPECT_STREQ(e.name(), "Data::Exception");
         EXPECT_NE(e.getMessage().find(path), Data::npos);
         std::ostringstream os;
         os << e;
         EXPECT_TRUE(Data(os.str()).prefix("Data::Exception: Could not read file "));
      }
   }
}

} // namespace
