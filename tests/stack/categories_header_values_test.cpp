/*
 * Checks the header value types on their own, without a SipMessage around them. Two tables of
 * factories send different types through the same ParserCategory calls, one for texts that must
 * survive reading and writing, one for texts that must be refused. The other two tests use the
 * concrete types, to read single fields and to build or edit values. A parsed value writes its raw
 * text until it is changed, and from then on the form built from its fields. Each text is kept in
 * a named Data that outlives the value read from it, because a value is given just a pointer and a
 * length.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

#include "sipstack/stack/Auth.h"
#include "sipstack/stack/CSeqCategory.h"
#include "sipstack/stack/CallId.h"
#include "sipstack/stack/GenericUri.h"
#include "sipstack/stack/Mime.h"
#include "sipstack/stack/RAckCategory.h"
#include "sipstack/stack/StringCategory.h"
#include "sipstack/stack/Token.h"
#include "sipstack/stack/UInt32Category.h"
#include "sipstack/stack/WarningCategory.h"
#include "tests/stack/categories_test_support.h"

using namespace resip;
using namespace categories_test;

namespace
{
using Factory = std::function<std::unique_ptr<ParserCategory>(const Data&)>;

// Hides the concrete category behind a common signature, so that one table can mix Token, Auth and
// the rest. The header type is fixed here and the text comes later, when the loop calls the
// factory.
template <class T>
Factory make(Headers::Type type)
{
   // The type is captured by value because the lambda is called long after make() has returned.
   return [type](const Data& raw) {
      // Passes on the pointer and size of raw, so the caller keeps raw alive while it uses the
      // value.
      return std::unique_ptr<ParserCategory>(new T(HeaderFieldValue(raw.data(), raw.size()), type));
   };
}
} // namespace

// Every category: parsed text written back in its canonical form, the raw
// bytes kept while unchanged, a clone that writes the same.
TEST(CategoriesHeaderValues, RoundTrips)
{
   // The canonical column shows what is normalised: spaces around ";", "=" and "/" go, "0068"
   // becomes 68, the folded "0009\r\n  INVITE" becomes "9 INVITE", and auth parameters are joined
   // by a comma and one space. Quotes, letter case and the order of parameters stay as read.
   struct Case
   {
      const char* name;
      Factory factory;
      const char* text;
      const char* canonical;
   } cases[] = {
      {"token", make<Token>(Headers::Event), "presence;id=7", "presence;id=7"},
      {"token spaced", make<Token>(Headers::SubscriptionState), "active ; expires = 3600", "active;expires=3600"},
      {"token bare", make<Token>(Headers::Supported), "100rel", "100rel"},
      {"answer mode", make<Token>(Headers::AnswerMode), "Auto;require", "Auto;require"},
      {"disposition", make<Token>(Headers::ContentDisposition), "session;handling=required",
       "session;handling=required"},
      {"mime", make<Mime>(Headers::ContentType), "application/sdp", "application/sdp"},
      {"mime params", make<Mime>(Headers::ContentType), "multipart/mixed ; boundary=\"7a9c\"",
       "multipart/mixed;boundary=\"7a9c\""},
      {"mime spaced", make<Mime>(Headers::Accept), "text / plain;q=0.5", "text/plain;q=0.5"},
      {"call id", make<CallId>(Headers::CallID), "a84b4c76e66710@pc33.atlanta.com",
       "a84b4c76e66710@pc33.atlanta.com"},
      {"call id word chars", make<CallId>(Headers::CallID), "intmeth.word%ZK-!.*_+'@word`~)(><:\\/\"][?}{",
       "intmeth.word%ZK-!.*_+'@word`~)(><:\\/\"][?}{"},
      {"replaces", make<CallId>(Headers::Replaces), "98732@sip.example.com;from-tag=r33th4x0r;to-tag=ff87ff;early-only",
       "98732@sip.example.com;from-tag=r33th4x0r;to-tag=ff87ff;early-only"},
      {"number", make<UInt32Category>(Headers::MaxForwards), "0068", "68"},
      {"number max", make<UInt32Category>(Headers::ContentLength), "4294967295", "4294967295"},
      {"retry after", make<UInt32Category>(Headers::RetryAfter), "120 (I'm in a meeting);duration=60",
       "120 (I'm in a meeting);duration=60"},
      {"session expires", make<UInt32Category>(Headers::SessionExpires), "1800;refresher=uac",
       "1800;refresher=uac"},
      {"cseq", make<CSeqCategory>(Headers::CSeq), "0009\r\n  INVITE", "9 INVITE"},
      {"cseq unknown", make<CSeqCategory>(Headers::CSeq), "139122385 !interesting-Method0123456789_*+`.%indeed'~",
       "139122385 !interesting-Method0123456789_*+`.%indeed'~"},
      {"rack", make<RAckCategory>(Headers::RAck), "776656  1 INVITE", "776656 1 INVITE"},
      {"warning", make<WarningCategory>(Headers::Warning), "307 isi.edu \"Session parameter 'foo' not understood\"",
       "307 isi.edu \"Session parameter 'foo' not understood\""},
      {"call info", make<GenericUri>(Headers::CallInfo), "<http://wwww.example.com/alice/photo.jpg> ;purpose=icon",
       "<http://wwww.example.com/alice/photo.jpg>;purpose=icon"},
      {"string", make<StringCategory>(Headers::Subject), ";;,,;;,;", ";;,,;;,;"},
      {"auth", make<Auth>(Headers::WWWAuthenticate),
       "Digest realm=\"atlanta.com\",domain=\"sip:boxesbybob.com\", qop=\"auth\",\r\n nonce=\"f84f1cec41e6cbe5aea9c8e88d359\", opaque=\"\", stale=FALSE, algorithm=MD5",
       "Digest realm=\"atlanta.com\", domain=\"sip:boxesbybob.com\", qop=\"auth\", nonce=\"f84f1cec41e6cbe5aea9c8e88d359\", opaque=\"\", stale=FALSE, algorithm=MD5"},
      {"auth unknown scheme", make<Auth>(Headers::Authorization), "NoOneKnowsThisScheme opaque-data=here",
       "NoOneKnowsThisScheme opaque-data=here"},
      {"auth info", make<Auth>(Headers::AuthenticationInfo), "nextnonce=\"47364c23432d2e131a5fb210812c\", qop=auth",
       "nextnonce=\"47364c23432d2e131a5fb210812c\", qop=auth"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      const Data raw = c.text;
      const std::unique_ptr<ParserCategory> value = c.factory(raw);
      // Done before the parse is asked for: the raw text comes back, "0068" and not "68".
      EXPECT_EQ(encoded(*value), raw);
      // A failed ASSERT leaves the whole test, so the rows after it are not run either;
      // SCOPED_TRACE names the row that stopped it.
      ASSERT_TRUE(value->isWellFormed());
      EXPECT_EQ(encodedParsed(*value), c.canonical);
      // The clone is taken after the parse and still writes the raw text, so reading a value does
      // not count as changing it.
      const std::unique_ptr<ParserCategory> copy(value->clone());
      EXPECT_EQ(encoded(*copy), raw);
      // The canonical form is itself read back unchanged.
      const Data again = c.canonical;
      const std::unique_ptr<ParserCategory> reread = c.factory(again);
      ASSERT_TRUE(reread->isWellFormed());
      EXPECT_EQ(encodedParsed(*reread), c.canonical);
   }
}

// Reads single fields from parsed values. Most values are const, so reading must work without
// changing them.
TEST(CategoriesHeaderValues, Accessors)
{
   const Data event = "presence;id=7";
   const auto ev = lazy<Token>(event, Headers::Event);
   EXPECT_EQ(ev.value(), "presence");
   EXPECT_EQ(ev.param(p_id), "7");

   const Data state = "terminated;reason=noresource;retry-after=30";
   const auto st = lazy<Token>(state, Headers::SubscriptionState);
   EXPECT_EQ(st.value(), "terminated");
   EXPECT_EQ(st.param(p_reason), "noresource");
   // Unlike reason, this parameter is a number and not text.
   EXPECT_EQ(st.param(p_retryAfter), 30u);

   const Data type = "Application/SDP;charset=UTF-8";
   const auto mime = lazy<Mime>(type, Headers::ContentType);
   // The accessors return the letters as written; ignoring case is left to the comparisons below.
   EXPECT_EQ(mime.type(), "Application");
   EXPECT_EQ(mime.subType(), "SDP");
   EXPECT_EQ(mime.param(p_charset), "UTF-8");
   // Equal although the case differs and one side has a charset parameter: neither takes part in
   // the comparison.
   EXPECT_EQ(mime, Mime("application", "sdp"));
   EXPECT_NE(mime, Mime("application", "pidf+xml"));
   // Type and subtype are ordered without regard to case: the types tie, then "pidf+xml" comes
   // before "sdp". A plain byte comparison would put "APPLICATION" first, as 'A' is less than 'a'.
   EXPECT_TRUE(Mime("application", "pidf+xml") < Mime("APPLICATION", "SDP"));

   const Data replaces = "98732@sip.example.com;from-tag=r33th4x0r;to-tag=ff87ff;early-only";
   const auto rep = lazy<CallId>(replaces, Headers::Replaces);
   EXPECT_EQ(rep.value(), "98732@sip.example.com");
   EXPECT_EQ(rep.param(p_fromTag), "r33th4x0r");
   EXPECT_EQ(rep.param(p_toTag), "ff87ff");
   // A parameter without a value can just be asked for its presence.
   EXPECT_TRUE(rep.exists(p_earlyOnly));
   const Data dialog = "7743@sip.example.com;local-tag=a;remote-tag=b";
   const auto td = lazy<CallId>(dialog, Headers::TargetDialog);
   // These tags are looked up by their name in the text, through ExtensionParameter, and not by a
   // p_ constant.
   EXPECT_EQ(td.param(ExtensionParameter("local-tag")), "a");
   EXPECT_EQ(td.param(ExtensionParameter("remote-tag")), "b");
   // The parsed value has tags and the built one has none, so equality rests on the call id alone.
   EXPECT_EQ(rep, CallId("98732@sip.example.com"));

   const Data retry = "120 (I'm in a meeting);duration=60";
   const auto ra = lazy<UInt32Category>(retry, Headers::RetryAfter);
   EXPECT_EQ(ra.value(), 120u);
   // The brackets around the comment are not part of it, though they are written again on
   // encoding.
   EXPECT_EQ(ra.comment(), "I'm in a meeting");
   EXPECT_EQ(ra.param(p_duration), 60u);

   const Data cseqText = "4711 INVITE";
   const auto cseq = lazy<CSeqCategory>(cseqText, Headers::CSeq);
   EXPECT_EQ(cseq.sequence(), 4711u);
   EXPECT_EQ(cseq.method(), INVITE);
   EXPECT_EQ(cseq, CSeqCategory(INVITE, 4711));
   EXPECT_NE(cseq, CSeqCategory(ACK, 4711));
   const Data cseqUnknown = "29344 RE%47IST%45R";
   const auto odd = lazy<CSeqCategory>(cseqUnknown, Headers::CSeq);
   // A method the stack does not know still parses. Its name is kept as written, so %47 is not
   // decoded to G.
   EXPECT_EQ(odd.method(), UNKNOWN);
   EXPECT_EQ(odd.unknownMethodName(), "RE%47IST%45R");

   const Data rackText = "776656 1 PRACK";
   const auto rack = lazy<RAckCategory>(rackText, Headers::RAck);
   EXPECT_EQ(rack.rSequence(), 776656u);
   EXPECT_EQ(rack.cSequence(), 1u);
   EXPECT_EQ(rack.method(), PRACK);

   const Data warnText = "399 [2001:db8::1]:5060 \"say \\\"hi\\\"\"";
   const auto warn = lazy<WarningCategory>(warnText, Headers::Warning);
   EXPECT_EQ(warn.code(), 399);
   // The agent is kept as one text, with the IPv6 brackets and the port.
   EXPECT_EQ(warn.hostname(), "[2001:db8::1]:5060");
   // The outer quotes are removed but the backslashes inside remain: the text is not unescaped.
   EXPECT_EQ(warn.text(), "say \\\"hi\\\"");

   const Data info = "<http://www.example.com/alice/>;purpose=info";
   const auto ci = lazy<GenericUri>(info, Headers::CallInfo);
   EXPECT_EQ(ci.uri(), "http://www.example.com/alice/");
   EXPECT_EQ(ci.param(p_purpose), "info");

   const Data authText = "Digest username=\"bob\", realm=\"biloxi.com\", nonce=\"dcd98b\", uri=\"sip:bob@biloxi.com\", "
                         "qop=auth, nc=00000001, cnonce=\"0a4f113b\", response=\"6629fae4\", opaque=\"5ccc\"";
   const auto auth = lazy<Auth>(authText, Headers::Authorization);
   EXPECT_EQ(auth.scheme(), "Digest");
   EXPECT_EQ(auth.param(p_username), "bob");
   EXPECT_EQ(auth.param(p_realm), "biloxi.com");
   EXPECT_EQ(auth.param(p_uri), "sip:bob@biloxi.com");
   EXPECT_EQ(auth.param(p_qop), "auth");
   // The count is text, so its leading zeros are kept.
   EXPECT_EQ(auth.param(p_nc), "00000001");
   EXPECT_EQ(auth.param(ExtensionParameter("cnonce")), "0a4f113b");
   EXPECT_FALSE(auth.exists(p_stale));
}

// Values made by constructors and setters have no raw text to fall back on, so the encoder has to
// supply the separators and quotes itself.
TEST(CategoriesHeaderValues, BuiltValuesEncode)
{
   CSeqCategory cseq(OPTIONS, 1);
   cseq.sequence() = 2;
   EXPECT_EQ(encoded(cseq), "2 OPTIONS");
   // With UNKNOWN as the method, the name written is that of unknownMethodName, so the two are set
   // together.
   cseq.method() = UNKNOWN;
   cseq.unknownMethodName() = "FOO";
   EXPECT_EQ(encoded(cseq), "2 FOO");

   Token token("message-summary");
   token.param(p_id) = "1";
   EXPECT_EQ(encoded(token), "message-summary;id=1");

   UInt32Category expires(3600);
   EXPECT_EQ(encoded(expires), "3600");

   Mime mime("multipart", "mixed");
   mime.param(p_boundary) = "abc";
   // A boundary set in code is written without quotes, whereas one read with quotes keeps them, as
   // the "mime params" row shows.
   EXPECT_EQ(encoded(mime), "multipart/mixed;boundary=abc");

   Auth challenge;
   challenge.scheme() = "Digest";
   challenge.param(p_realm) = "example.com";
   challenge.param(p_nonce) = "abc";
   challenge.param(p_algorithm) = "MD5";
   // The encoder decides on quotes by parameter: realm and nonce get them, algorithm does not. The
   // order is the one in which they were set.
   EXPECT_EQ(encoded(challenge), "Digest realm=\"example.com\", nonce=\"abc\", algorithm=MD5");

   RAckCategory rack;
   rack.rSequence() = 5;
   rack.cSequence() = 6;
   rack.method() = INVITE;
   EXPECT_EQ(encoded(rack), "5 6 INVITE");

   WarningCategory warning;
   warning.code() = 399;
   warning.hostname() = "host";
   warning.text() = "x";
   // The quotes around the text are added on writing and are not part of the field.
   EXPECT_EQ(encoded(warning), "399 host \"x\"");

   // An edited lazy value writes its new form.
   const Data raw = "70";
   auto maxForwards = lazy<UInt32Category>(raw, Headers::MaxForwards);
   // Changing the value through the reference is enough to retire the raw "70"; without that the
   // old text would still be sent.
   --maxForwards.value();
   EXPECT_EQ(encoded(maxForwards), "69");
   const Data subject = " raw subject ";
   auto text = lazy<StringCategory>(subject, Headers::Subject);
   // as_const makes this a plain read, before the next line writes through the non-const accessor.
   // The spaces at both ends belong to the value.
   EXPECT_EQ(std::as_const(text).value(), " raw subject ");
   text.value() = "new";
   EXPECT_EQ(encoded(text), "new");
}

// Each text must be refused when it is parsed, not when the value is constructed: the factory call
// itself is expected to succeed.
TEST(CategoriesHeaderValues, BadValuesThrowParseException)
{
   // The numeric rows sit on the limits: 4294967296 is one more than the largest 32-bit value,
   // which RoundTrips accepts. The CSeq number 36893488147419103232 is 2^65 and would wrap to 0 in
   // 64 bits, so overflow has to be noticed while the digits are read. The 300 is refused because
   // of the Max-Forwards header type, as the same class takes 3600 for other headers. A warning
   // code has exactly three digits, so both 18 and 1812 fail.
   struct Case
   {
      const char* name;
      Factory factory;
      const char* text;
   } cases[] = {
      {"token empty", make<Token>(Headers::Event), ""},
      {"token bad char", make<Token>(Headers::Event), "pres@ence"},
      {"token two", make<Token>(Headers::Event), "a b"},
      {"token empty param", make<Token>(Headers::Event), "presence;"},
      {"mime no slash", make<Mime>(Headers::ContentType), "application"},
      {"mime no subtype", make<Mime>(Headers::ContentType), "application/"},
      {"mime trailing", make<Mime>(Headers::ContentType), "application/sdp x"},
      {"call id empty", make<CallId>(Headers::CallID), ""},
      {"call id space", make<CallId>(Headers::CallID), "abc def"},
      {"call id at only", make<CallId>(Headers::CallID), "@host"},
      {"call id two ats", make<CallId>(Headers::CallID), "a@b@c"},
      {"number empty", make<UInt32Category>(Headers::ContentLength), ""},
      {"number negative", make<UInt32Category>(Headers::ContentLength), "-999"},
      {"number overflow", make<UInt32Category>(Headers::Expires),
       "10000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"},
      {"number just over", make<UInt32Category>(Headers::ContentLength), "4294967296"},
      {"max forwards over 255", make<UInt32Category>(Headers::MaxForwards), "300"},
      {"number trailing", make<UInt32Category>(Headers::ContentLength), "12abc"},
      {"number open comment", make<UInt32Category>(Headers::RetryAfter), "12 (open"},
      {"cseq overflow", make<CSeqCategory>(Headers::CSeq), "36893488147419103232 INVITE"},
      {"cseq no method", make<CSeqCategory>(Headers::CSeq), "1"},
      {"cseq no space", make<CSeqCategory>(Headers::CSeq), "1INVITE"},
      {"cseq no number", make<CSeqCategory>(Headers::CSeq), "INVITE"},
      {"cseq trailing", make<CSeqCategory>(Headers::CSeq), "1 INVITE x"},
      {"rack short", make<RAckCategory>(Headers::RAck), "1 2"},
      {"rack overflow", make<RAckCategory>(Headers::RAck), "99999999999 1 INVITE"},
      {"warning four digits", make<WarningCategory>(Headers::Warning), "1812 overture \"In Progress\""},
      {"warning two digits", make<WarningCategory>(Headers::Warning), "18 host \"x\""},
      {"warning unquoted", make<WarningCategory>(Headers::Warning), "399 host text"},
      {"warning open quote", make<WarningCategory>(Headers::Warning), "399 host \"text"},
      {"warning no agent", make<WarningCategory>(Headers::Warning), "399 \"text\""},
      {"generic uri no bracket", make<GenericUri>(Headers::CallInfo), "http://x"},
      {"generic uri open", make<GenericUri>(Headers::CallInfo), "<http://x"},
      {"generic uri empty", make<GenericUri>(Headers::CallInfo), "<>"},
      {"auth empty", make<Auth>(Headers::Authorization), ""},
      {"auth empty param", make<Auth>(Headers::Authorization), "Digest realm=\"a\",,nonce=\"b\""},
      {"auth open quote", make<Auth>(Headers::Authorization), "Digest realm=\"a"},
      {"auth bad qop", make<Auth>(Headers::Authorization), "Digest qop="},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      const Data raw = c.text;
      const std::unique_ptr<ParserCategory> value = c.factory(raw);
      // isWellFormed() reports the failure as a result, checkParsed() as an exception. Calling
      // them in turn also shows that the failure is still reported the second time.
      EXPECT_FALSE(value->isWellFormed());
      EXPECT_THROW(value->checkParsed(), ParseException);
      // A failed parse leaves the raw text in place, so a malformed value is still written as it
      // was received.
      EXPECT_EQ(encoded(*value), raw);
   }
}
