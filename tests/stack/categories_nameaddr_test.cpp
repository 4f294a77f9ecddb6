/*
 * Checks how a name-address value is split into display name, URI and header parameters, and how
 * it is written again. Values come in either through the lazy helper, which wraps text without
 * parsing it, or through the constructor that parses at once. Two encodings are compared
 * throughout: encoded gives the original bytes as long as nothing was changed, while encodedParsed
 * builds the text from the parsed parts. Later tests edit values and check when the first encoding
 * switches over to the second.
 */
#include <gtest/gtest.h>

#include <utility>

#include "sipstack/stack/NameAddr.h"
#include "tests/stack/categories_test_support.h"

using namespace resip;
using namespace categories_test;

TEST(CategoriesNameAddr, FormsAndDisplayNames)
{
   struct Case
   {
      const char* text;
      const char* displayName;
      const char* uri;
      const char* tag;     // header parameter tag, "" when absent
      const char* reencoded;  // encodeParsed after a parse
   } cases[] = {
      {"\"Alice\" <sip:alice@atlanta.com>;tag=1928301774", "Alice", "sip:alice@atlanta.com", "1928301774",
       "\"Alice\" <sip:alice@atlanta.com>;tag=1928301774"},
      {"Bob <sips:bob@biloxi.com;transport=tcp>", "Bob", "sips:bob@biloxi.com;transport=tcp", "",
       "Bob <sips:bob@biloxi.com;transport=tcp>"},
      {"<sip:carol@chicago.com>", "", "sip:carol@chicago.com", "", "<sip:carol@chicago.com>"},
      {"sip:bob@biloxi.com;tag=9", "", "sip:bob@biloxi.com", "9", "sip:bob@biloxi.com;tag=9"},
      {"sip:vivekg@chair-dnrc.example.com ;   tag    = 1918181833n", "", "sip:vivekg@chair-dnrc.example.com",
       "1918181833n", "sip:vivekg@chair-dnrc.example.com;tag=1918181833n"},
      {"\"J Rosenberg \\\\\\\"\"       <sip:jdrosen@example.com>\r\n  ;\r\n  tag = 98asjd8",
       "J Rosenberg \\\\\\\"", "sip:jdrosen@example.com", "98asjd8",
       "\"J Rosenberg \\\\\\\"\" <sip:jdrosen@example.com>;tag=98asjd8"},
      {"caller<sip:caller@example.com>;tag=323", "caller", "sip:caller@example.com", "323",
       "caller <sip:caller@example.com>;tag=323"},
      {"token1~` token2'+_ token3*%!.- <sip:mundane@example.com>;tag=_token~1'+`*%!-.",
       "token1~` token2'+_ token3*%!.-", "sip:mundane@example.com", "_token~1'+`*%!-.",
       "token1~` token2'+_ token3*%!.- <sip:mundane@example.com>;tag=_token~1'+`*%!-."},
      {"\"%Z%45\" <sip:resource@example.com>", "%Z%45", "sip:resource@example.com", "",
       "\"%Z%45\" <sip:resource@example.com>"},
      {"<sip:bob@host?Replaces=a%40b%3Bto-tag%3D1>", "", "sip:bob@host?Replaces=a%40b%3Bto-tag%3D1", "",
       "<sip:bob@host?Replaces=a%40b%3Bto-tag%3D1>"},
      {"\"\" <sip:u@h>", "", "sip:u@h", "", "<sip:u@h>"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.text);
      // The value is built over this buffer, so raw has to be declared first and outlive na. It
      // also serves as the expected result below: reading a const value must leave its original
      // bytes in place, odd spacing and line folds included.
      const Data raw = c.text;
      const NameAddr na = lazy<NameAddr>(raw, Headers::To);
      EXPECT_EQ(na.displayName(), c.displayName);
      EXPECT_EQ(encodedParsed(na.uri()), c.uri);
      EXPECT_EQ(na.exists(p_tag), *c.tag != 0);
      if (*c.tag)
      {
         EXPECT_EQ(na.param(p_tag), c.tag);
      }
      EXPECT_FALSE(na.isAllContacts());
      EXPECT_EQ(encoded(na), raw);
      EXPECT_EQ(encodedParsed(na), c.reencoded);
      // What we write reads back the same.
      const NameAddr again{encodedParsed(na)};
      EXPECT_EQ(again.displayName(), na.displayName());
      EXPECT_EQ(again.uri(), na.uri());
   }
}

TEST(CategoriesNameAddr, QuotedPairsOfControlBytesStayInTheName)
{
   // The explicit lengths are needed because the text holds a NUL byte, where a plain C string
   // would end. The name takes 20 bytes, its two quotes and the space after them 3, and the
   // bracketed URI 19, which makes 42.
   const Data raw("\"BEL:\\\x07 NUL:\\\0 DEL:\\\x7F\" <sip:u@example.com>", 42);
   const NameAddr na = lazy<NameAddr>(raw, Headers::To);
   EXPECT_EQ(na.displayName(), Data("BEL:\\\x07 NUL:\\\0 DEL:\\\x7F", 20));
   EXPECT_EQ(na.uri().host(), "example.com");
   EXPECT_EQ(encodedParsed(na), raw);
}

TEST(CategoriesNameAddr, ParametersBelongToTheHeaderWithoutBrackets)
{
   const NameAddr bare(Data("sip:alice@atlanta.com;expires=60;q=0.5"));
   EXPECT_EQ(bare.param(p_expires), 60u);
   // The q value is held in thousandths as an integer, so 0.5 reads as 500.
   EXPECT_EQ(bare.param(p_q), 500);
   EXPECT_TRUE(bare.uri().getParameters().empty());

   const NameAddr bracketed(Data("<sip:alice@atlanta.com;transport=tcp>;expires=60"));
   EXPECT_EQ(bracketed.uri().param(p_transport), "tcp");
   EXPECT_FALSE(bracketed.exists(p_transport));
   EXPECT_EQ(bracketed.param(p_expires), 60u);

   // A bare address that gains a URI parameter is written with brackets.
   NameAddr edited(Data("sip:alice@atlanta.com;tag=1"));
   // Without brackets the new parameter would be read back as belonging to the header, as the bare
   // case above shows. The writer therefore has to add them once the URI has a parameter of its
   // own.
   edited.uri().param(p_transport) = "tcp";
   EXPECT_EQ(encoded(edited), "<sip:alice@atlanta.com;transport=tcp>;tag=1");
}

TEST(CategoriesNameAddr, StarContactAndBuiltValues)
{
   const Data star = "*";
   const NameAddr all = lazy<NameAddr>(star, Headers::Contact);
   EXPECT_TRUE(all.isAllContacts());
   EXPECT_EQ(encodedParsed(all), "*");

   NameAddr built;
   built.setAllContacts();
   EXPECT_EQ(encoded(built), "*");

   NameAddr to(Uri(Data("sip:bob@biloxi.com")));
   // An assigned name is plain text, and its quotes gain backslashes when written. A parsed name
   // keeps those backslashes, so the name read back below differs from the one assigned here.
   to.displayName() = "Bob \"The Builder\" Smith";
   to.param(p_tag) = "a6c85cf";
   EXPECT_EQ(encoded(to), "\"Bob \\\"The Builder\\\" Smith\" <sip:bob@biloxi.com>;tag=a6c85cf");
   const NameAddr back{encoded(to)};
   EXPECT_EQ(back.displayName(), "Bob \\\"The Builder\\\" Smith");

   NameAddr tokenName(Data("Alice <sip:alice@atlanta.com>"));
   // The parsed name was an unquoted token, but an assigned name is written in quotes.
   tokenName.displayName() = "Alice Liddell";
   EXPECT_EQ(encoded(tokenName), "\"Alice Liddell\" <sip:alice@atlanta.com>");

   NameAddr lineBreak(Uri(Data("sip:x@y")));
   // CR and LF each become a space, hence the two spaces in the result. Written as they are, they
   // would end the header line and make the rest look like a Via header.
   lineBreak.displayName() = "evil\r\nVia: forged";
   EXPECT_EQ(encoded(lineBreak), "\"evil  Via: forged\" <sip:x@y>");
}

TEST(CategoriesNameAddr, UnchangedValueKeepsItsBytesAndEditsAreWritten)
{
   const Data raw = "  \"A\"<sip:%61@h>  ;tag=1";
   NameAddr na = lazy<NameAddr>(raw, Headers::From);
   EXPECT_EQ(std::as_const(na).uri().user(), "%61");
   EXPECT_EQ(encoded(na), raw);
   // One edit makes the whole value be written from its parts: the leading spaces go and a space
   // appears before '<'. The escape %61 stays, because user text is kept as it was read.
   na.param(p_tag) = "2";
   EXPECT_EQ(encoded(na), "\"A\" <sip:%61@h>;tag=2");

   const NameAddr copy = na;
   EXPECT_EQ(encoded(copy), encoded(na));
   EXPECT_EQ(copy, na);
}

TEST(CategoriesNameAddr, BadValuesThrowParseException)
{
   const char* bad[] = {
      "",
      "\"Mr. J. User <sip:j.user@example.com>",  // quote never closed
      "<sip:user@example.com",                   // no '>'
      "Bob sip:bob@biloxi.com",
      "<>",
      "<sip:user@example.com>;;;;",
      "\"Joe\" <sip:joe@example.org>;;;;",
      "<sip:user@example.com> trailing",
      "\"x\" sip:user@example.com",
      ";tag=1",
      "*junk",
      "<sip:host:99999>",
   };
   for (const char* text : bad)
   {
      SCOPED_TRACE(text);
      const Data raw = text;
      // Building the lazy value must not throw even for bad text. The error appears when a part is
      // read, and the original bytes can still be encoded after that; the parsing constructor
      // below throws straight away.
      const NameAddr na = lazy<NameAddr>(raw, Headers::To);
      EXPECT_FALSE(na.isWellFormed());
      EXPECT_THROW(na.uri(), ParseException);
      EXPECT_EQ(encoded(na), raw);
      EXPECT_THROW(NameAddr{raw}, ParseException);
   }
}
