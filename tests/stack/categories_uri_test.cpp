/*
 * Checks URI parsing, editing, writing and comparison. Most tests parse text at once through the
 * Data constructor and then look at the parts, at the address of record or at equality with
 * another URI. Parts are kept as they were written, escapes and letter case included; normalising
 * happens when two URIs are compared. The last test wraps text lazily instead and follows it from
 * untouched bytes to a rewritten value.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <utility>

#include "sipstack/stack/Uri.h"

using namespace resip;

namespace
{
// These two helpers have the same names and signatures as those in the shared test support header.
// Pulling in that header together with its namespace would make the calls in this file ambiguous.
Data encoded(const ParserCategory& c)
{
   std::ostringstream os;
   c.encode(os);
   return Data(os.str());
}

Data encodedParsed(const ParserCategory& c)
{
   std::ostringstream os;
   c.encodeParsed(os);
   return Data(os.str());
}
} // namespace

TEST(CategoriesUri, ComponentsAreReadAsWritten)
{
   // Port 0 stands for a port that was not given, and an IPv6 host is returned without its
   // brackets, which the writer puts back. The user part may itself contain ';', '?' and '/', so a
   // ';' before the '@' does not start the URI parameters. A bare ':' there ends the user and
   // starts the password, as the long unusual URI shows.
   struct Case
   {
      const char* text;
      const char* scheme;
      const char* user;
      const char* password;
      const char* host;
      int port;
   } cases[] = {
      {"sip:alice@atlanta.com", "sip", "alice", "", "atlanta.com", 0},
      {"SIPS:Bob:secret@Biloxi.COM:5061", "SIPS", "Bob", "secret", "Biloxi.COM", 5061},
      {"sip:[2001:db8::10]:5070;transport=tcp", "sip", "", "", "2001:db8::10", 5070},
      {"sip:user@[::1]", "sip", "user", "", "::1", 0},
      {"sip:192.0.2.4", "sip", "", "", "192.0.2.4", 0},
      {"sip:sips%3Auser%40example.com@example.net", "sip", "sips%3Auser%40example.com", "", "example.net", 0},
      {"sip:user;par=u%40example.net@example.com", "sip", "user;par=u%40example.net", "", "example.com", 0},
      {"sip:1_unusual.URI~(to-be!sure)&isn't+it$/crazy?,/;;*:&it+has=1,weird!*pas$wo~d_too.(doesn't-it)@example.com",
       "sip", "1_unusual.URI~(to-be!sure)&isn't+it$/crazy?,/;;*", "&it+has=1,weird!*pas$wo~d_too.(doesn't-it)",
       "example.com", 0},
      {"sip:null-%00-null@example.com", "sip", "null-%00-null", "", "example.com", 0},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.text);
      const Uri uri{Data(c.text)};
      EXPECT_EQ(uri.scheme(), c.scheme);
      EXPECT_EQ(uri.user(), c.user);
      EXPECT_EQ(uri.password(), c.password);
      EXPECT_EQ(uri.host(), c.host);
      EXPECT_EQ(uri.port(), c.port);
      EXPECT_EQ(encodedParsed(uri), c.text);
   }
   EXPECT_EQ(Embedded::decode(Uri(Data("sip:null-%00-null@example.com")).user()), Data("null-\0-null", 11));
}

TEST(CategoriesUri, ParametersAndEmbeddedHeaders)
{
   Uri uri(Data("sip:bob@biloxi.com;transport=TCP;lr;maddr=239.255.255.1;ttl=15;x-custom=v1;flag"
                "?Replaces=abc%40host%3Bto-tag%3D12%3Bfrom-tag%3D34&Subject=project%20x"));
   EXPECT_EQ(uri.param(p_transport), "TCP");
   EXPECT_TRUE(uri.exists(p_lr));
   EXPECT_EQ(uri.param(p_maddr), "239.255.255.1");
   EXPECT_EQ(uri.param(p_ttl), 15u);
   EXPECT_EQ(uri.param(ExtensionParameter("x-custom")), "v1");
   // Parameter names match without regard to case, and a parameter without a value still exists.
   // The same goes for embedded header names below, where "replaces" finds Replaces.
   EXPECT_TRUE(uri.exists(ExtensionParameter("FLAG")));
   EXPECT_FALSE(uri.exists(p_user));
   ASSERT_TRUE(uri.hasEmbedded());
   EXPECT_EQ(uri.embedded().size(), 2u);
   EXPECT_TRUE(uri.hasEmbeddedHeader("replaces"));
   // Unlike parameter values, embedded header values come back already decoded, so %40 reads as
   // '@' here. Decoding the result again could change it. An absent header reads as empty text and
   // does not throw.
   EXPECT_EQ(uri.embeddedHeader("Replaces"), "abc@host;to-tag=12;from-tag=34");
   EXPECT_EQ(uri.embeddedHeader("Subject"), "project x");
   EXPECT_EQ(uri.embeddedHeader("Absent"), "");

   // Escaped parameter names are read under their plain names; values keep
   // their escapes (decoded once only by the caller).
   const Uri esc(Data("sip:cal%6Cer@host5.example.net;%6C%72;n%61me=v%61lue%25%34%31"));
   EXPECT_TRUE(esc.exists(p_lr));
   EXPECT_EQ(Embedded::decode(esc.param(ExtensionParameter("name"))), "value%41");
   EXPECT_EQ(Embedded::decode(esc.user()), "caller");

   Uri built;
   built.scheme() = "sip";
   // Parts are assigned as plain text and escaped only when written: the space becomes %20 and, in
   // the note parameter, ';' becomes %3B. Unescaped, that ';' would split the value into two
   // parameters.
   built.user() = "Alice Smith";
   built.host() = "example.com";
   built.port() = 5080;
   built.param(p_transport) = "tcp";
   built.param(ExtensionParameter("note")) = "a b;c";
   built.setEmbeddedHeader("Replaces", "id@h;to-tag=1;from-tag=2");
   EXPECT_EQ(encoded(built), "sip:Alice%20Smith@example.com:5080;transport=tcp;note=a%20b%3Bc?Replaces=id%40h%3Bto-tag%3D1%3Bfrom-tag%3D2");
   // The users differ as stored text, "Alice Smith" in built and Alice%20Smith in the parsed copy.
   // They are equal because comparison looks at the meaning of the escapes, not at the raw
   // characters.
   EXPECT_EQ(Uri(encoded(built)), built);
   built.removeEmbedded();
   EXPECT_FALSE(built.hasEmbedded());
}

TEST(CategoriesUri, OtherSchemes)
{
   const Uri tel(Data("tel:+1-201-555-0123;phone-context=example.com"));
   EXPECT_EQ(tel.user(), "+1-201-555-0123");
   EXPECT_EQ(tel.param(ExtensionParameter("phone-context")), "example.com");
   EXPECT_EQ(tel.getAOR(), "tel:+1-201-555-0123");
   // For schemes whose content is not understood, the text is kept whole: there is no host, and
   // the address of record is the full URI. For tel, above, the number is the user and the
   // parameters are dropped.
   const char* opaque[] = {"nobodyKnowsThisScheme:totallyopaquecontent", "soap.beep://192.0.2.103:3002",
                           "urn:uuid:f81d4fae-7dec-11d0-a765-00a0c91e6bf6"};
   for (const char* text : opaque)
   {
      const Uri uri{Data(text)};
      EXPECT_EQ(encodedParsed(uri), text);
      EXPECT_EQ(uri.getAOR(), text);
      EXPECT_TRUE(uri.host().empty());
   }
   EXPECT_EQ(Uri(Data("soap.beep://192.0.2.103:3002")).scheme(), "soap.beep");
}

TEST(CategoriesUri, AddressOfRecord)
{
   // Both forms drop the password, parameters and embedded headers. getAOR keeps the scheme and
   // shows a port only if one was written. getAorNoReally leaves the scheme out and always shows a
   // port, filling in 5060 for sip and 5061 for sips.
   struct Case
   {
      const char* text;
      const char* aor;
      const char* aorNoReally;
   } cases[] = {
      {"sip:alice@atlanta.com;transport=tcp?Subject=x", "sip:alice@atlanta.com", "alice@atlanta.com:5060"},
      {"sip:alice:pw@atlanta.com:5070", "sip:alice@atlanta.com:5070", "alice@atlanta.com:5070"},
      {"sips:bob@biloxi.com", "sips:bob@biloxi.com", "bob@biloxi.com:5061"},
      {"sip:registrar.example.com", "sip:registrar.example.com", "registrar.example.com:5060"},
      {"sip:u@[2001:db8::1]:5062", "sip:u@[2001:db8::1]:5062", "u@[2001:db8::1]:5062"},
   };
   for (const Case& c : cases)
   {
      const Uri uri{Data(c.text)};
      EXPECT_EQ(uri.getAOR(), c.aor) << c.text;
      EXPECT_EQ(uri.getAorNoReally(), c.aorNoReally) << c.text;
   }
}

TEST(CategoriesUri, ComparisonRules)
{
   // A parameter found on one side only is ignored, unless it is transport, user, ttl, method or
   // maddr. Equality is therefore not transitive: a URI without parameters equals the same one
   // with newparam=5 and with newparam=6, yet those two differ from each other. Such values can't
   // be grouped by equality or hashed on all their parameters. Embedded headers have to match on
   // both sides, in any order, and an explicit :5060 differs from no port.
   struct Case
   {
      const char* a;
      const char* b;
      bool equal;
   } cases[] = {
      // equal pairs of the SIP comparison rules
      {"sip:%61lice@atlanta.com;transport=TCP", "sip:alice@AtLanTa.CoM;Transport=tcp", true},
      {"sip:carol@chicago.com", "sip:carol@chicago.com;newparam=5", true},
      {"sip:carol@chicago.com", "sip:carol@chicago.com;security=on", true},
      {"sip:carol@chicago.com;newparam=5", "sip:carol@chicago.com;security=on", true},
      {"sip:biloxi.com;transport=tcp;method=REGISTER?to=sip:bob%40biloxi.com",
       "sip:biloxi.com;method=REGISTER;transport=tcp?to=sip:bob%40biloxi.com", true},
      {"sip:alice@atlanta.com?subject=project%20x&priority=urgent",
       "sip:alice@atlanta.com?priority=urgent&subject=project%20x", true},
      // and the pairs that differ
      {"SIP:ALICE@AtLanTa.CoM;Transport=udp", "sip:alice@AtLanTa.CoM;Transport=UDP", false},
      {"sip:bob@biloxi.com", "sip:bob@biloxi.com:5060", false},
      {"sip:bob@biloxi.com", "sip:bob@biloxi.com;transport=udp", false},
      {"sip:bob@biloxi.com", "sip:bob@biloxi.com:6000;transport=tcp", false},
      {"sip:carol@chicago.com", "sip:carol@chicago.com?Subject=next%20meeting", false},
      {"sip:bob@phone21.boxesbybob.com", "sip:bob@192.0.2.4", false},
      // further rules
      {"sip:alice@atlanta.com", "sips:alice@atlanta.com", false},
      {"sip:alice:pw@atlanta.com", "sip:alice:PW@atlanta.com", false},
      {"sip:alice@atlanta.com;user=phone", "sip:alice@atlanta.com", false},
      {"sip:alice@atlanta.com;ttl=1", "sip:alice@atlanta.com", false},
      {"sip:alice@atlanta.com;method=INVITE", "sip:alice@atlanta.com", false},
      {"sip:alice@atlanta.com", "sip:alice@atlanta.com;maddr=10.0.0.1", false},
      {"sip:alice@atlanta.com;maddr=10.0.0.1", "sip:alice@atlanta.com;maddr=10.0.0.2", false},
      {"sip:alice@atlanta.com;newparam=5", "sip:alice@atlanta.com;newparam=6", false},
      {"sip:alice@atlanta.com;lr", "sip:alice@atlanta.com;LR", true},
      {"sip:a%3bb@atlanta.com", "sip:a;b@atlanta.com", false},  // an escaped reserved character stays distinct
      {"sip:a%3bb@atlanta.com", "sip:a%3Bb@atlanta.com", true},
      {"sip:alice@atlanta.com?subject=x", "sip:alice@atlanta.com?subject=x&priority=urgent", false},
      {"sip:%00@example.com", "sip:%00%00@example.com", false},  // escaped NULs never shorten a user
      {"sip:null-%00-null@example.com", "sip:null-@example.com", false},
      {"tel:+1555", "TEL:+1555", true},
      {"urn:x:a", "urn:x:b", false},
   };
   for (const Case& c : cases)
   {
      const Uri a{Data(c.a)};
      const Uri b{Data(c.b)};
      EXPECT_EQ(a == b, c.equal) << c.a << " vs " << c.b;
      // Each pair is compared in both directions, because a parameter or header that only one side
      // has must be noticed from either side.
      EXPECT_EQ(b == a, c.equal) << c.b << " vs " << c.a;
      EXPECT_EQ(a != b, !c.equal);
   }
}

TEST(CategoriesUri, BadTextThrowsParseException)
{
   // A parameter may come without '=', but once '=' is there both name and value must be present,
   // so ";a=" and ";=x" fail. Angle brackets belong to the name-address form and are refused here.
   // 99999 is beyond the largest port, 65535.
   const char* bad[] = {"", "   ", "<sip:user@example.com>", "sip", "1sip:host", "sip:", "sip:@host",
                        "sip:user@", "sip:host:", "sip:host:99999", "sip:host:5060x", "sip:[::1",
                        "sip:[]", "sip:host;=x", "sip:host;a=", "sip:host extra", "tel:", "x:",
                        "sip:us er@host"};
   for (const char* text : bad)
   {
      EXPECT_THROW(Uri{Data(text)}, ParseException) << '"' << text << '"';
   }
}

TEST(CategoriesUri, LazyValueKeepsItsBytesUntilChanged)
{
   const Data raw = "sip:%61lice@AtLanTa.CoM;Transport=tcp";
   Uri uri(HeaderFieldValue(raw.data(), raw.size()), Headers::UNKNOWN);
   EXPECT_EQ(encoded(uri), raw);
   EXPECT_TRUE(uri.isSipLike());
   // The read goes through as_const to use the const accessor on an object that is not const. The
   // original bytes must survive it, as the next line checks.
   EXPECT_EQ(std::as_const(uri).host(), "AtLanTa.CoM");
   EXPECT_EQ(encoded(uri), raw);
   // Assigning one part makes the URI be written from its parts. The known parameter then appears
   // under its own spelling, so Transport turns into transport, while the host's letter case and
   // the escape %61 stay.
   uri.port() = 5070;
   EXPECT_EQ(encoded(uri), "sip:%61lice@AtLanTa.CoM:5070;transport=tcp");

   const Data broken = "sip:host:70000";
   Uri bad(HeaderFieldValue(broken.data(), broken.size()), Headers::UNKNOWN);
   EXPECT_FALSE(bad.isWellFormed());
   // The failed access goes through the non-const accessor and still must not count as a change:
   // the broken text is encoded unaltered afterwards.
   EXPECT_THROW(bad.host(), ParseException);
   EXPECT_EQ(encoded(bad), broken);
}
