/*
 * Checks Via values and the two kinds of start line, for requests and for responses. Text is
 * wrapped lazily, read through the accessors, then written twice: once as the original bytes and
 * once from the parsed parts. Other cases build values from nothing or edit parsed ones and check
 * the exact text that results. Malformed lines must construct without error and throw
 * ParseException when a part is read.
 */
#include <gtest/gtest.h>

#include <utility>

#include "sipstack/stack/RequestLine.h"
#include "sipstack/stack/StatusLine.h"
#include "sipstack/stack/Via.h"
#include "tests/stack/categories_test_support.h"

using namespace resip;
using namespace categories_test;

TEST(CategoriesVia, PartsAndParameters)
{
   // Port 0 means that no port was written, and an IPv6 host is returned without brackets. Spaces
   // and line folds around the slashes, ';' and '=' are accepted and vanish in the canonical text.
   // The branch is taken literally: %66 stays as it is and is not decoded to 'f', so it can be
   // matched byte for byte.
   struct Case
   {
      const char* text;
      const char* transport;
      const char* host;
      int port;
      const char* branch;
      const char* canonical;
   } cases[] = {
      {"SIP/2.0/UDP pc33.atlanta.com:5066;branch=z9hG4bK776asdhds", "UDP", "pc33.atlanta.com", 5066,
       "z9hG4bK776asdhds", "SIP/2.0/UDP pc33.atlanta.com:5066;branch=z9hG4bK776asdhds"},
      {"SIP  /   2.0\r\n /UDP\r\n    192.0.2.2;branch=390skdjuw", "UDP", "192.0.2.2", 0, "390skdjuw",
       "SIP/2.0/UDP 192.0.2.2;branch=390skdjuw"},
      {"SIP  / 2.0  / TCP     spindle.example.com   ;\r\n  branch  =   z9hG4bK9ikj8", "TCP",
       "spindle.example.com", 0, "z9hG4bK9ikj8", "SIP/2.0/TCP spindle.example.com;branch=z9hG4bK9ikj8"},
      {"SIP/2.0/TLS [2001:db8::9]:5061;branch=z9hG4bKx", "TLS", "2001:db8::9", 5061, "z9hG4bKx",
       "SIP/2.0/TLS [2001:db8::9]:5061;branch=z9hG4bKx"},
      {"SIP/2.0/UNKNOWN t4.example.com;branch=z9hG4bKkdjuw", "UNKNOWN", "t4.example.com", 0, "z9hG4bKkdjuw",
       "SIP/2.0/UNKNOWN t4.example.com;branch=z9hG4bKkdjuw"},
      {"SIP/2.0/TCP host1.example.com;branch=z9hG4bK-.!%66*_+`'~", "TCP", "host1.example.com", 0,
       "z9hG4bK-.!%66*_+`'~", "SIP/2.0/TCP host1.example.com;branch=z9hG4bK-.!%66*_+`'~"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.text);
      const Data raw = c.text;
      const Via via = lazy<Via>(raw, Headers::Via);
      EXPECT_EQ(via.protocolName(), "SIP");
      EXPECT_EQ(via.protocolVersion(), "2.0");
      EXPECT_EQ(via.transport(), c.transport);
      EXPECT_EQ(via.sentHost(), c.host);
      EXPECT_EQ(via.sentPort(), c.port);
      EXPECT_EQ(via.param(p_branch), c.branch);
      EXPECT_EQ(encoded(via), raw);
      EXPECT_EQ(encodedParsed(via), c.canonical);
   }
}

TEST(CategoriesVia, RportWithAndWithoutValue)
{
   const Data request = "SIP/2.0/UDP 10.0.0.1:5060;rport;branch=z9hG4bKa";
   Via via = lazy<Via>(request, Headers::Via);
   ASSERT_TRUE(via.exists(p_rport));
   // rport may appear without a value, so a caller has to ask hasValue before relying on port. The
   // const accessor is used so that the check itself doesn't touch the value.
   EXPECT_FALSE(std::as_const(via).param(p_rport).hasValue());
   // What a server adds on the way back.
   via.param(p_rport).setPort(3478);
   // received is new and goes to the end of the list, while rport already existed and gets its
   // value where it stands. The order of the other parameters is unchanged.
   via.param(p_received) = "192.0.2.7";
   EXPECT_EQ(encoded(via), "SIP/2.0/UDP 10.0.0.1:5060;rport=3478;branch=z9hG4bKa;received=192.0.2.7");

   const Data response = "SIP/2.0/UDP 10.0.0.1:5060;received=192.0.2.7;rport=3478;branch=z9hG4bKa";
   const Via answered = lazy<Via>(response, Headers::Via);
   EXPECT_TRUE(answered.param(p_rport).hasValue());
   EXPECT_EQ(answered.param(p_rport).port(), 3478);
   EXPECT_EQ(answered.param(p_received), "192.0.2.7");

   Via built;
   built.sentHost() = "::1";
   built.sentPort() = 5070;
   built.transport() = "TCP";
   built.param(p_branch) = "z9hG4bKb";
   // The non-const accessor adds the parameter if it is missing, so this call alone puts a bare
   // rport into the output. Code that only wants to look should call exists first or go through a
   // const object.
   built.param(p_rport);
   EXPECT_EQ(encoded(built), "SIP/2.0/TCP [::1]:5070;branch=z9hG4bKb;rport");
}

TEST(CategoriesVia, BadValuesThrowParseException)
{
   // These rows leave out or spoil one piece each, such as the transport, the version, the host,
   // the digits after ':' or the closing bracket. Empty parameters (";;") and an empty value after
   // '=' are errors too, and rport accepts no text that isn't a number.
   const char* bad[] = {"", "SIP/2.0 host", "SIP/2.0/UDP", "SIP/2.0/UDP ;branch=1", "SIP//UDP host",
                        "SIP/2.0/UDP 192.0.2.15;;", "SIP/2.0/UDP host:99999", "SIP/2.0/UDP host:",
                        "SIP/2.0/UDP [::1", "SIP/2.0/UDP host;rport=abc", "SIP/2.0/UDP host junk",
                        "SIP/2.0/UDP host;branch="};
   for (const char* text : bad)
   {
      SCOPED_TRACE(text);
      const Data raw = text;
      const Via via = lazy<Via>(raw, Headers::Via);
      EXPECT_FALSE(via.isWellFormed());
      EXPECT_THROW(via.sentHost(), ParseException);
      EXPECT_EQ(encoded(via), raw);
   }
}

TEST(CategoriesStartLines, RequestLines)
{
   // methodName is filled only for rows whose method is UNKNOWN; for known methods
   // unknownMethodName is empty. Names are matched exactly, so "invite" and RE%47IST%45R, which
   // would decode to REGISTER, both count as unknown. Their spelling is kept so that the line can
   // be written back unchanged. The version is reported, not limited to 2.0: SIP/7.0 parses.
   struct Case
   {
      const char* text;
      MethodTypes method;
      const char* methodName;
      const char* uri;
      const char* version;
   } cases[] = {
      {"INVITE sip:bob@biloxi.com SIP/2.0", INVITE, "", "sip:bob@biloxi.com", "SIP/2.0"},
      {"REGISTER sips:ss2.biloxi.example.com SIP/2.0", REGISTER, "", "sips:ss2.biloxi.example.com", "SIP/2.0"},
      {"OPTIONS sip:user@example.com SIP/7.0", OPTIONS, "", "sip:user@example.com", "SIP/7.0"},
      {"OPTIONS nobodyKnowsThisScheme:totallyopaquecontent SIP/2.0", OPTIONS, "",
       "nobodyKnowsThisScheme:totallyopaquecontent", "SIP/2.0"},
      {"RE%47IST%45R sip:registrar.example.com SIP/2.0", UNKNOWN, "RE%47IST%45R", "sip:registrar.example.com",
       "SIP/2.0"},
      {"invite sip:a@b SIP/2.0", UNKNOWN, "invite", "sip:a@b", "SIP/2.0"},
      {"INVITE sip:vivekg@chair-dnrc.example.com;unknownparam SIP/2.0", INVITE, "",
       "sip:vivekg@chair-dnrc.example.com;unknownparam", "SIP/2.0"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.text);
      const Data raw = c.text;
      const RequestLine line = lazy<RequestLine>(raw);
      EXPECT_EQ(line.method(), c.method);
      EXPECT_EQ(line.unknownMethodName(), c.methodName);
      EXPECT_EQ(encodedParsed(line.uri()), c.uri);
      EXPECT_EQ(line.getSipVersion(), c.version);
      EXPECT_EQ(encoded(line), raw);
      EXPECT_EQ(encodedParsed(line), raw);
   }

   RequestLine built(SUBSCRIBE);
   built.uri() = Uri(Data("sip:presentity@example.com"));
   EXPECT_EQ(encoded(built), "SUBSCRIBE sip:presentity@example.com SIP/2.0");

   const Data raw = "INVITE sip:bob@biloxi.com SIP/2.0";
   RequestLine edited = lazy<RequestLine>(raw);
   // The edit happens in the URI inside the line, yet the line has to notice it. If it still
   // returned its original bytes, the new port would be lost.
   edited.uri().port() = 5070;
   EXPECT_EQ(encoded(edited), "INVITE sip:bob@biloxi.com:5070 SIP/2.0");
}

TEST(CategoriesStartLines, StatusLines)
{
   // The reason may be empty, and the space before it may be missing on input. The canonical text
   // always has that space, so "SIP/2.0 100" gains one at the end. Bytes outside ASCII pass
   // through the reason unchanged.
   struct Case
   {
      const char* text;
      int code;
      const char* reason;
      const char* canonical;
   } cases[] = {
      {"SIP/2.0 180 Ringing", 180, "Ringing", "SIP/2.0 180 Ringing"},
      {"SIP/2.0 100 ", 100, "", "SIP/2.0 100 "},
      {"SIP/2.0 100", 100, "", "SIP/2.0 100 "},
      {"SIP/2.0 200 = 2**3 * 5**2 \xd0\xbd\xd0\xbe", 200, "= 2**3 * 5**2 \xd0\xbd\xd0\xbe",
       "SIP/2.0 200 = 2**3 * 5**2 \xd0\xbd\xd0\xbe"},
      {"SIP/2.0 699 Six Nine Nine", 699, "Six Nine Nine", "SIP/2.0 699 Six Nine Nine"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.text);
      const Data raw = c.text;
      const StatusLine line = lazy<StatusLine>(raw);
      EXPECT_EQ(line.statusCode(), c.code);
      EXPECT_EQ(line.responseCode(), c.code);
      EXPECT_EQ(line.reason(), c.reason);
      EXPECT_EQ(line.getSipVersion(), "SIP/2.0");
      EXPECT_EQ(encoded(line), raw);
      EXPECT_EQ(encodedParsed(line), c.canonical);
   }
   StatusLine built(486, "Busy Here");
   EXPECT_EQ(encoded(built), "SIP/2.0 486 Busy Here");
}

TEST(CategoriesStartLines, BadLinesThrowParseException)
{
   // Exactly one space separates the three parts, so a doubled space or anything after the version
   // is an error. The version needs the SIP name and both numbers, which rules out HTTP/1.1 and
   // SIP/2. The URI is checked as well: "sip:" with nothing after it makes the whole line bad.
   const char* badRequests[] = {"", "INVITE", "INVITE sip:bob@biloxi.com", "INVITE <sip:user@example.com> SIP/2.0",
                                "INVITE sip:bob@biloxi.com HTTP/1.1", "INVITE  sip:bob@biloxi.com SIP/2.0",
                                "INVITE sip:bob@biloxi.com SIP/2.0 extra", "INVITE sip:bob@biloxi.com SIP/2",
                                "IN VITE sip:bob@biloxi.com SIP/2.0", "INVITE sip: SIP/2.0"};
   for (const char* text : badRequests)
   {
      SCOPED_TRACE(text);
      const Data raw = text;
      const RequestLine line = lazy<RequestLine>(raw);
      EXPECT_FALSE(line.isWellFormed());
      EXPECT_THROW(line.method(), ParseException);
      EXPECT_EQ(encoded(line), raw);
   }
   // The code must have exactly three digits and lie between 100 and 699: 099 and 700 fail on
   // range, 20 and 2000 on length. "200OK" lacks the space before the reason, and a line break may
   // not stand in for it.
   const char* badStatus[] = {"", "SIP/2.0", "SIP/2.0 20 OK", "SIP/2.0 2000 OK", "SIP/2.0 099 Low",
                              "SIP/2.0 700 High", "SIP/2.0 abc OK", "SIP/2.0 200\r\nOK", "HTTP/1.1 200 OK",
                              "SIP/2.0 200OK"};
   for (const char* text : badStatus)
   {
      SCOPED_TRACE(text);
      const Data raw = text;
      const StatusLine line = lazy<StatusLine>(raw);
      EXPECT_FALSE(line.isWellFormed());
      EXPECT_THROW(line.statusCode(), ParseException);
   }
}
