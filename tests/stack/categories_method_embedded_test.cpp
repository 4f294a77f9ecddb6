/*
 * Checks two small text layers: the mapping between method enum values and their names, and the
 * percent-escaping used for URI parts and embedded headers. The method tests go both ways through
 * the names, then try spellings that must not match. The escaping tests hold encode, decode and
 * canonical against fixed tables, then split a header list and join it again.
 */
#include <gtest/gtest.h>

#include "sipstack/stack/Embedded.h"
#include "sipstack/stack/MethodTypes.h"

using namespace resip;

TEST(CategoriesMethodTypes, NamesAndTypesMatchBothWays)
{
   // RESPONSE ends the loop because its name has no way back: getMethodType gives UNKNOWN for it,
   // as the next test shows. A method placed after RESPONSE in the enum would not be covered here.
   for (int i = ACK; i < RESPONSE; ++i)
   {
      const auto type = static_cast<MethodTypes>(i);
      EXPECT_EQ(getMethodType(getMethodName(type)), type) << getMethodName(type);
   }
   EXPECT_EQ(getMethodName(INVITE), "INVITE");
   EXPECT_EQ(getMethodName(RESPONSE), "RESPONSE");
   EXPECT_EQ(getMethodName(static_cast<MethodTypes>(99)), "UNKNOWN");
}

TEST(CategoriesMethodTypes, OnlyExactNamesAreKnown)
{
   const char* unknown[] = {"invite", "Invite", "INVITEX", "INVIT", "", "RESPONSE", "UNKNOWN",
                            "RE%47IST%45R"};
   for (const char* name : unknown)
   {
      EXPECT_EQ(getMethodType(Data(name)), UNKNOWN) << name;
   }
   EXPECT_EQ(getMethodType(nullptr, 0), UNKNOWN);
   // The length decides, not the terminator: the first 8 characters of REGISTERED spell REGISTER,
   // so this matches.
   EXPECT_EQ(getMethodType("REGISTERED", 8), REGISTER);
}

TEST(CategoriesEmbedded, EncodeEscapesWhatTheComponentMayNotCarry)
{
   struct Case
   {
      const char* text;
      const char* allowed;
      const char* expected;
   } cases[] = {
      {"alice", Embedded::userChars, "alice"},
      {"I have spaces", Embedded::userChars, "I%20have%20spaces"},
      {"a;b?c/d", Embedded::userChars, "a;b?c/d"},
      {"a@b:c", Embedded::userChars, "a%40b%3Ac"},
      {"pa:ss", Embedded::passwordChars, "pa%3Ass"},
      {"x%41y", Embedded::userChars, "x%41y"},      // an escape stays an escape
      {"100%", Embedded::userChars, "100%25"},      // a bare '%' does not
      {"%zz", Embedded::userChars, "%25zz"},
      {"abc@h;to-tag=1", Embedded::headerChars, "abc%40h%3Bto-tag%3D1"},
   };
   for (const Case& c : cases)
   {
      EXPECT_EQ(Embedded::encode(c.text, c.allowed), c.expected) << c.text;
   }
   EXPECT_EQ(Embedded::encode(Data("n\0l", 3), Embedded::userChars), "n%00l");
}

TEST(CategoriesEmbedded, DecodeAndCanonicalForms)
{
   // Each text is decoded in one pass. In v%61lue%25%34%31, %25 becomes '%' and %34%31 becomes 41,
   // giving value%41; a second pass would turn that into valueA. The canonical form keeps the
   // percent sign as %25, so it can still be decoded once.
   struct Case
   {
      const char* text;
      const char* decoded;
      const char* canonical;
   } cases[] = {
      {"%61lice", "alice", "alice"},
      {"cal%6cer", "caller", "caller"},
      {"v%61lue%25%34%31", "value%41", "value%2541"},
      {"value%2541", "value%41", "value%2541"},
      {"%253B", "%3B", "%253B"},  // a literal "%3B" is not an escaped ';'
      {"%3B", ";", "%3B"},
      {"a%3bb", "a;b", "a%3Bb"},  // reserved: stays escaped, hex made upper case
      {"%Z%45", "%ZE", "%25ZE"},
      {"I%20have", "I have", "I have"},
      {"plain", "plain", "plain"},
   };
   for (const Case& c : cases)
   {
      EXPECT_EQ(Embedded::decode(c.text), c.decoded) << c.text;
      EXPECT_EQ(Embedded::canonical(c.text), c.canonical) << c.text;
   }
   EXPECT_EQ(Embedded::decode("null-%00-null"), Data("null-\0-null", 11));
   EXPECT_EQ(Embedded::canonical("%00"), "%00");
}

TEST(CategoriesEmbedded, HeadersSplitAndJoin)
{
   // The doubled && must not produce an empty entry. The last piece has no '=' and still counts as
   // a header with an empty value, which is written back as flag=.
   const Data text = "Replaces=abc%40h%3Bto-tag%3D1&&Subject=project%20x&flag";
   const Embedded::Headers headers = Embedded::parseHeaders(text.data(), text.size());
   ASSERT_EQ(headers.size(), 3u);
   EXPECT_EQ(headers[0].name, "Replaces");
   EXPECT_EQ(Embedded::decode(headers[0].value), "abc@h;to-tag=1");
   EXPECT_EQ(headers[1].value, "project%20x");
   EXPECT_EQ(headers[2].name, "flag");
   EXPECT_EQ(headers[2].value, "");
   EXPECT_EQ(Embedded::encodeHeaders(headers), "Replaces=abc%40h%3Bto-tag%3D1&Subject=project%20x&flag=");
   EXPECT_TRUE(Embedded::parseHeaders("", 0).empty());
}
