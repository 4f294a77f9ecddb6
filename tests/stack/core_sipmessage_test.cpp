// SipMessage: datagram framing, lazy headers, byte-exact encoding, edits,
// copies, transaction ids, the brief form and extension headers.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "core_messages.h"
#include "sipstack/stack/PlainContents.h"
#include "sipstack/stack/SipMessage.h"

using namespace resip;

namespace
{

// With external left false the message counts as coming from the local side, which changes the
// brief form. The Data built from the text is gone when this returns, so the tests read messages
// that outlive their input.
std::unique_ptr<SipMessage> parse(const std::string& text, bool external = false)
{
   return std::unique_ptr<SipMessage>(SipMessage::make(Data(text), external));
}

std::string encoded(const SipMessage& msg)
{
   return Data::from(msg).toString();
}

// Ends after a complete header line and not with the empty line, so each user adds more headers or
// the closing CRLF. It has no To, From or Contact, and some tests below rely on their absence.
const std::string kHead = "OPTIONS sip:bob@example.com SIP/2.0\r\n"
                          "Via: SIP/2.0/UDP h.example.com;branch=z9hG4bKabc\r\n"
                          "Call-ID: c1\r\n"
                          "CSeq: 1 OPTIONS\r\n";

TEST(CoreSipMessage, FramesDatagrams)
{
   // Framing picks the body by Content-Length: a length of 2 before "hello" gives "he", and
   // without a length the rest of the datagram is the body. A length of 9999 before five bytes is
   // refused, not cut short.
   struct Case
   {
      const char* name;
      std::string bytes;
      // Whether make returns a message. The body column is compared just for those cases; a
      // refused one must give a reason instead.
      bool framed;
      std::string body;
   } cases[] = {
      {"exact length", kHead + "Content-Length: 5\r\n\r\nhello", true, "hello"},
      {"no length: the rest", kHead + "\r\nhello there", true, "hello there"},
      {"trailing bytes ignored", kHead + "Content-Length: 2\r\n\r\nhello", true, "he"},
      {"compact form, no blank", kHead + "l:3\r\n\r\nabc", true, "abc"},
      {"two equal lengths", kHead + "Content-Length: 1\r\nl: 1\r\n\r\nx", true, "x"},
      {"empty lines before the start line", "\r\n\r\n" + kHead + "Content-Length: 0\r\n\r\n", true, ""},
      {"bare LF line ends", "OPTIONS sip:b@example.com SIP/2.0\nCSeq: 1 OPTIONS\nContent-Length: 2\n\nhi", true, "hi"},
      {"body with NUL and LF", kHead + "Content-Length: 4\r\n\r\n" + std::string("a\0\nb", 4), true,
       std::string("a\0\nb", 4)},
      {"length larger than the message", kHead + "Content-Length: 9999\r\n\r\nshort", false, ""},
      {"negative length", kHead + "Content-Length: -999\r\n\r\n", false, ""},
      {"length not a number", kHead + "Content-Length: ten\r\n\r\n", false, ""},
      {"length beyond 32 bits", kHead + "Content-Length: 99999999999\r\n\r\n", false, ""},
      {"conflicting lengths", kHead + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nxx", false, ""},
      {"no empty line", kHead + "Content-Length: 0\r\n", false, ""},
      {"header line without colon", kHead + "Broken header\r\n\r\n", false, ""},
      {"blank inside a name", kHead + "Bad Name: x\r\n\r\n", false, ""},
      {"continuation first", "OPTIONS sip:b@example.com SIP/2.0\r\n folded: x\r\n\r\n", false, ""},
      {"request line without version", "OPTIONS sip:b@example.com\r\n\r\n", false, ""},
      {"bracketed request URI", "OPTIONS <sip:b@example.com> SIP/2.0\r\n\r\n", false, ""},
      {"status code not a number", "SIP/2.0 2x0 OK\r\n\r\n", false, ""},
      {"empty input", "", false, ""},
      {"only line ends", "\r\n\r\n\r\n", false, ""},
   };
   for (const Case& c : cases)
   {
      Data reason;
      // Passes pointer and size, so the case with a NUL in its body reaches the parser whole, and
      // the empty input is a size of zero.
      std::unique_ptr<SipMessage> msg(SipMessage::make(c.bytes.data(), c.bytes.size(), true, &reason));
      ASSERT_EQ(msg != nullptr, c.framed) << c.name << ": " << reason;
      if (msg)
      {
         EXPECT_EQ(msg->getBodyData().toString(), c.body) << c.name;
         EXPECT_TRUE(msg->isExternal());
      }
      else
      {
         EXPECT_FALSE(reason.empty()) << c.name;
      }
   }
}

TEST(CoreSipMessage, FoldedAndCompactHeadersReadAsOne)
{
   // Long and short header names, line folding and a comma-joined Via all meet here. The one Via
   // line, folded after its comma, has to yield two values, and the CSeq is folded with a tab
   // between number and method.
   auto msg = parse("INVITE sip:bob@example.com SIP/2.0\r\n"
                    "v: SIP/2.0/UDP a.example.com;branch=z9hG4bK1,\r\n"
                    "  SIP/2.0/TCP b.example.com;branch=z9hG4bK2\r\n"
                    "f: <sip:alice@example.com>\r\n"
                    "  ;tag=88\r\n"
                    "t: sip:bob@example.com\r\n"
                    "i: call-1\r\n"
                    "CSeq: 9\r\n"
                    "\tINVITE\r\n"
                    "X-Long: one\r\n"
                    " two\r\n"
                    "\r\n");
   ASSERT_TRUE(msg);
   const SipMessage& m = *msg;
   ASSERT_EQ(m.header(h_Vias).size(), 2u);
   EXPECT_EQ(m.header(h_Vias).front().sentHost(), "a.example.com");
   EXPECT_EQ(m.header(h_Vias).back().param(p_branch), "z9hG4bK2");
   EXPECT_EQ(m.header(h_From).param(p_tag), "88");
   EXPECT_EQ(m.header(h_CallId).value(), "call-1");
   EXPECT_EQ(m.header(h_CSeq).sequence(), 9u);
   EXPECT_EQ(m.method(), INVITE);
   ASSERT_TRUE(m.exists(ExtensionHeader("x-long")));
   // The three blanks match the three bytes of the fold: CR, LF and the blank that starts the next
   // line. The lookup ignores the case of the name.
   EXPECT_EQ(m.header(ExtensionHeader("X-LONG")).front().value(), "one   two");
}

TEST(CoreSipMessage, CommaJoinedValuesSplitOutsideQuotesAndBrackets)
{
   // Each line puts commas where they must not split: in a quoted display name, in a bracketed
   // URI, and in a quoted warning text that also has escaped quotes. The last Contact follows its
   // comma without a blank.
   auto msg = parse(kHead +
                    "Contact: \"Doe, John\" <sip:a@example.com>, <sip:c@example.com;x=1>;q=0.5,sip:e@example.com\r\n"
                    "Call-Info: <http://example.com/a,b>;purpose=icon, <http://example.com/c>\r\n"
                    "Warning: 399 h1 \"a, \\\"b\\\", c\", 399 h2 \"d\"\r\n"
                    "Supported: ,timer,,100rel,\r\n"
                    "Authorization: Digest username=\"a\", realm=\"r\"\r\n"
                    "\r\n");
   ASSERT_TRUE(msg);
   const SipMessage& m = *msg;
   const ParserContainer<NameAddr>& contacts = m.header(h_Contacts);
   ASSERT_EQ(contacts.size(), 3u);
   EXPECT_EQ(contacts.front().displayName(), "Doe, John");
   auto second = std::next(contacts.begin());
   // The q value is held in thousandths, so 0.5 reads as 500. It stands outside the angle brackets
   // and belongs to the Contact, while x=1 inside them belongs to the URI.
   EXPECT_EQ(second->param(p_q), 500);
   EXPECT_EQ(contacts.back().uri().user(), "e");
   ASSERT_EQ(m.header(h_CallInfos).size(), 2u);
   EXPECT_EQ(m.header(h_CallInfos).front().param(p_purpose), "icon");
   ASSERT_EQ(m.header(h_Warnings).size(), 2u);
   EXPECT_EQ(m.header(h_Warnings).back().code(), 399);
   // Empty items between commas carry nothing.
   ASSERT_EQ(m.header(h_Supporteds).size(), 2u);
   EXPECT_EQ(m.header(h_Supporteds).back().value(), "100rel");
   // Authentication values hold commas themselves: one value per line.
   ASSERT_EQ(m.header(h_Authorizations).size(), 1u);
   EXPECT_EQ(m.header(h_Authorizations).front().param(p_realm), "r");
}

TEST(CoreSipMessage, CanonicalMessagesEncodeByteForByte)
{
   // Each message goes through three separate objects, because one that had already been read
   // could hide a fault in the path for untouched bytes.
   for (const char* text : core_messages::kAll)
   {
      // Untouched, read through const access, and read through the
      // non-const accessors (which re-encode from the parsed values).
      auto untouched = parse(text, true);
      ASSERT_TRUE(untouched) << text;
      EXPECT_EQ(encoded(*untouched), text);

      auto read = parse(text, true);
      read->parseAllHeaders();
      const SipMessage& r = *read;
      (void)r.header(h_CSeq).sequence();
      (void)r.header(h_Vias).front().sentHost();
      EXPECT_EQ(encoded(*read), text);

      auto touched = parse(text);
      // The result is dropped on purpose: calling the non-const accessor is what makes the encoder
      // write this header from its parsed value.
      touched->header(h_From).param(p_tag);
      touched->header(h_CSeq).sequence();
      for (Via& v : touched->header(h_Vias))
      {
         v.param(p_branch);
      }
      touched->header(h_Contacts).front().uri();
      // The casts give both branches the type void, and the test picks the start line the message
      // really has, since asking for the other one throws.
      touched->isRequest() ? (void)touched->header(h_RequestLine).uri().host()
                           : (void)touched->header(h_StatusLine).statusCode();
      EXPECT_EQ(encoded(*touched), text);
   }
}

TEST(CoreSipMessage, HeaderEditsEncodeAsExpected)
{
   // The cases rely on this layout: Allow has two values on one line, and Content-Length is the
   // last header, so added headers show up right after it.
   const std::string base = "MESSAGE sip:bob@example.com SIP/2.0\r\n"
                            "Via: SIP/2.0/UDP a.example.com;branch=z9hG4bK1\r\n"
                            "Route: <sip:p1.example.com;lr>\r\n"
                            "To: <sip:bob@example.com>\r\n"
                            "From: <sip:alice@example.com>;tag=1\r\n"
                            "Call-ID: m1\r\n"
                            "CSeq: 2 MESSAGE\r\n"
                            "Allow: INVITE, ACK\r\n"
                            "Content-Length: 0\r\n"
                            "\r\n";
   // Builds the expected text from the base by changing the first match. If the searched text is
   // missing, find gives npos and std::string::replace throws, so a mistyped case can't pass as
   // unchanged.
   auto replace = [&](const std::string& from, const std::string& to) {
      std::string s = base;
      s.replace(s.find(from), from.size(), to);
      return s;
   };
   // Changed headers stay where they were and new ones go to the end. Setting a body shows both:
   // Content-Length turns from 0 to 5 in its place, and Content-Type is appended after it.
   struct Case
   {
      const char* name;
      void (*edit)(SipMessage&);
      std::string expected;
   } cases[] = {
      {"nothing", [](SipMessage&) {}, base},
      {"display name", [](SipMessage& m) { m.header(h_To).displayName() = "Bob"; },
       replace("To: <sip:bob", "To: \"Bob\" <sip:bob")},
      {"top Via pushed", [](SipMessage& m) {
          // Protocol version and transport are not set, so the expected SIP/2.0/UDP comes from the
          // defaults of Via.
          Via v;
          v.sentHost() = "p0.example.com";
          v.param(p_branch) = "z9hG4bK0";
          m.header(h_Vias).push_front(v);
       },
       replace("Via: SIP/2.0/UDP a", "Via: SIP/2.0/UDP p0.example.com;branch=z9hG4bK0\r\nVia: SIP/2.0/UDP a")},
      {"route removed", [](SipMessage& m) { m.remove(h_Routes); },
       replace("Route: <sip:p1.example.com;lr>\r\n", "")},
      {"token list grows (one value per line after a change)",
       [](SipMessage& m) { m.header(h_Allows).push_back(Token("BYE")); },
       replace("Allow: INVITE, ACK\r\n", "Allow: INVITE\r\nAllow: ACK\r\nAllow: BYE\r\n")},
      {"new header goes last", [](SipMessage& m) { m.header(h_Subject) = StringCategory("hi"); },
       replace("Content-Length: 0\r\n", "Content-Length: 0\r\nSubject: hi\r\n")},
      {"assigned over a wire value", [](SipMessage& m) {
          // The value comes from a second message that is destroyed when the lambda returns,
          // before m is encoded. The assigned header must therefore not depend on the storage of
          // its source.
          SipMessage other(m);
          other.header(h_From).param(p_tag) = "2";
          m.header(h_From) = other.header(h_From);
       },
       replace("tag=1", "tag=2")},
      {"body set", [](SipMessage& m) { m.setContents(std::make_unique<PlainContents>(Data("hello"))); },
       replace("Content-Length: 0\r\n\r\n", "Content-Length: 5\r\nContent-Type: text/plain\r\n\r\nhello")},
      {"extension header", [](SipMessage& m) { m.header(ExtensionHeader("X-Tag")).push_back(StringCategory("v1")); },
       replace("Content-Length: 0\r\n", "Content-Length: 0\r\nX-Tag: v1\r\n")},
   };
   for (const Case& c : cases)
   {
      // A fresh message for each case keeps the edits from adding up.
      auto msg = parse(base);
      ASSERT_TRUE(msg);
      c.edit(*msg);
      EXPECT_EQ(encoded(*msg), c.expected) << c.name;
   }
}

TEST(CoreSipMessage, MessageBuiltByHandCarriesItsLength)
{
   // A default message has no start line, so it is neither request nor response until the
   // non-const header(h_RequestLine) call creates one.
   SipMessage msg;
   EXPECT_FALSE(msg.isRequest());
   EXPECT_FALSE(msg.isResponse());
   RequestLine& rl = msg.header(h_RequestLine);
   // Assigning replaces the whole start line, so the URI has to be set after it.
   rl = RequestLine(OPTIONS);
   rl.uri() = Uri(Data("sip:bob@example.com"));
   // The headers are written in the order in which they are first touched, here CSeq, Call-ID and
   // Max-Forwards. Content-Length was never set and is added by the encoder at the end.
   msg.header(h_CSeq) = CSeqCategory(OPTIONS, 5);
   msg.header(h_CallId).value() = "built-1";
   msg.header(h_MaxForwards).value() = 70;
   EXPECT_TRUE(msg.isRequest());
   EXPECT_EQ(msg.method(), OPTIONS);
   const std::string text = encoded(msg);
   EXPECT_EQ(text, "OPTIONS sip:bob@example.com SIP/2.0\r\n"
                   "CSeq: 5 OPTIONS\r\n"
                   "Call-ID: built-1\r\n"
                   "Max-Forwards: 70\r\n"
                   "Content-Length: 0\r\n"
                   "\r\n");
   // What it writes, it reads back.
   auto again = parse(text);
   ASSERT_TRUE(again);
   EXPECT_EQ(encoded(*again), text);
}

TEST(CoreSipMessage, CopiesOwnTheirBytesAndChangeAlone)
{
   // Declared outside the block so that both copies outlive the original and its text.
   std::unique_ptr<SipMessage> copy;
   std::unique_ptr<SipMessage> assigned(new SipMessage);
   {
      std::string text = core_messages::kInviteWithSdp;
      auto original = parse(text, true);
      original->header(h_To).uri(); // one parsed, one lazy header
      copy.reset(original->clone());
      *assigned = *original;
      // Comes after clone and assignment, so neither copy may show the new tag.
      original->header(h_From).param(p_tag) = "changed";
      // Overwrites the source text without changing its length, and the original itself dies at
      // the end of the block. A copy that still leaned on either could not be relied on to encode
      // correctly.
      text.assign(text.size(), '#');
   }
   EXPECT_EQ(encoded(*copy), core_messages::kInviteWithSdp);
   EXPECT_EQ(encoded(*assigned), core_messages::kInviteWithSdp);
   EXPECT_TRUE(copy->isExternal());
   // Changes one copy and reads the other, to show that the two don't share parsed values either.
   copy->header(h_CSeq).sequence() = 1;
   EXPECT_EQ(assigned->header(h_CSeq).sequence(), 314159u);
   EXPECT_EQ(copy->getBodyData().size(), 149u);
}

TEST(CoreSipMessage, TransactionIdsAndTransactionSide)
{
   auto invite = parse(core_messages::kInviteWithSdp, true);
   // The id is the branch of the top Via without its z9hG4bK prefix.
   EXPECT_EQ(invite->getTransactionId(), "776asdhds");
   EXPECT_FALSE(invite->isClientTransaction()); // a request from the wire
   // A request from the wire belongs to the server side of a transaction. Marking it as coming
   // from the local side turns that around, while a response from the wire is on the client side
   // without any such call.
   invite->setFromTU();
   EXPECT_TRUE(invite->isClientTransaction());
   auto ok = parse(core_messages::kOk, true);
   EXPECT_EQ(ok->getTransactionId(), "4b43c2ff8.1");
   EXPECT_TRUE(ok->isClientTransaction());

   // Without the magic cookie the id comes from the transaction's fields:
   // equal for a request and its response, different for another request.
   const std::string old = "INVITE sip:b@example.com SIP/2.0\r\n"
                           "Via: SIP/2.0/UDP a.example.com;branch=old1\r\n"
                           "From: <sip:a@example.com>;tag=7\r\n"
                           "To: <sip:b@example.com>\r\n"
                           "Call-ID: 2543\r\nCSeq: 4 INVITE\r\n\r\n";
   // Differs from the request in the start line and in the added To tag, so neither may enter the
   // computed id.
   const std::string answer = "SIP/2.0 180 Ringing\r\n"
                              "Via: SIP/2.0/UDP a.example.com;branch=old1\r\n"
                              "From: <sip:a@example.com>;tag=7\r\n"
                              "To: <sip:b@example.com>;tag=x\r\n"
                              "Call-ID: 2543\r\nCSeq: 4 INVITE\r\n\r\n";
   // Differs from the request in the CSeq number alone, which must be enough for another id.
   std::string other = old;
   other.replace(other.find("CSeq: 4"), 7, "CSeq: 5");
   const Data tid = parse(old)->getTransactionId();
   EXPECT_EQ(tid.size(), 32u);
   EXPECT_EQ(parse(answer)->getTransactionId(), tid);
   EXPECT_NE(parse(other)->getTransactionId(), tid);

   // An id set by hand wins over the one taken from the branch.
   invite->setTransactionId("fixed");
   EXPECT_EQ(invite->getTransactionId(), "fixed");
   // A message with nothing to go on has an empty id and does not throw.
   SipMessage empty;
   EXPECT_NO_THROW(empty.getTransactionId());
}

TEST(CoreSipMessage, BriefAndTuples)
{
   auto invite = parse(core_messages::kInviteWithSdp, true);
   std::ostringstream a;
   a << invite->brief();
   // The ending from(wire) or from(tu) follows the external flag given to parse, which is why the
   // response below is parsed without it.
   EXPECT_EQ(a.str(), "SipReq: INVITE sip:bob@biloxi.example.com tid=776asdhds cseq=314159 INVITE from(wire)");

   auto ok = parse(core_messages::kOk);
   std::ostringstream b;
   b << ok->brief();
   EXPECT_EQ(b.str(), "SipResp: 200 tid=4b43c2ff8.1 cseq=314159 INVITE from(tu)");

   // A message whose headers do not read still gives a line.
   auto broken = parse("SIP/2.0 500 Oops\r\nCSeq: banana\r\nVia: ???\r\n\r\n");
   ASSERT_TRUE(broken);
   std::ostringstream c;
   c << broken->brief();
   // rfind with position 0 tests for a prefix; what follows "tid=" is left open.
   EXPECT_EQ(c.str().rfind("SipResp: 500 tid=", 0), 0u) << c.str();

   Tuple local("127.0.0.1", 5060, UDP);
   // Giving the constructor a transport tuple marks the message as received from the wire.
   SipMessage received(&local);
   EXPECT_TRUE(received.isExternal());
   EXPECT_EQ(received.getReceivedTransportTuple(), local);
   Tuple from("127.0.0.1", 40000, UDP);
   from.setFlowKey(9);
   invite->setSource(from);
   invite->setDestination(local);
   EXPECT_EQ(invite->getSource(), from);
   // The flow key is compared by itself, so its loss would show whether or not Tuple's equality
   // looks at it.
   EXPECT_EQ(invite->getSource().getFlowKey(), 9u);
   EXPECT_EQ(invite->getDestination(), local);
}

TEST(CoreSipMessage, ExtensionHeadersKeepNameAndOrder)
{
   // Percent escapes in header names are not decoded. C%6Fntact stays an extension header under
   // that spelling and does not count as Contact.
   auto msg = parse(kHead + "X-First: 1\r\nx-first: 2\r\nC%6Fntact: <sip:a@b>\r\nContent-Length: 0\r\n\r\n");
   ASSERT_TRUE(msg);
   EXPECT_TRUE(msg->exists(ExtensionHeader("X-FIRST")));
   EXPECT_EQ(msg->header(ExtensionHeader("x-first")).size(), 2u);
   EXPECT_FALSE(msg->exists(h_Contacts));
   EXPECT_TRUE(msg->exists(ExtensionHeader("C%6Fntact")));
   EXPECT_FALSE(msg->exists(ExtensionHeader("X-None")));
   // Reads through a const reference because the non-const accessor would create the missing
   // header.
   const SipMessage& m = *msg;
   EXPECT_TRUE(m.header(ExtensionHeader("X-None")).empty());
   // Both lines come back under the first spelling.
   EXPECT_NE(encoded(*msg).find("X-First: 1\r\nX-First: 2\r\n"), std::string::npos);
   msg->remove(ExtensionHeader("X-FIRST"));
   EXPECT_FALSE(msg->exists(ExtensionHeader("X-First")));
   EXPECT_EQ(encoded(*msg).find("X-First"), std::string::npos);
}

TEST(CoreSipMessage, BodiesComeFromTheContentsFactory)
{
   auto notify = parse(core_messages::kNotify, true);
   // The message keeps ownership of this object. It is made once, so a second call returns the
   // same pointer.
   Contents* body = notify->getContents();
   ASSERT_NE(body, nullptr);
   EXPECT_EQ(body->getType(), Mime("message", "sipfrag"));
   EXPECT_EQ(body->getBodyData(), "SIP/2.0 180 Ringing\r\n");
   EXPECT_EQ(notify->getContents(), body); // parsed once

   // Released: the message goes out without a body and says so.
   std::unique_ptr<Contents> taken = notify->releaseContents();
   ASSERT_TRUE(taken);
   EXPECT_EQ(notify->getContents(), nullptr);
   const std::string text = encoded(*notify);
   EXPECT_NE(text.find("Content-Length: 0\r\n"), std::string::npos);
   EXPECT_EQ(text.find("Content-Type"), std::string::npos);
   // The size is tested first because size() - 4 would wrap around on a shorter string.
   EXPECT_TRUE(text.size() >= 4 && text.compare(text.size() - 4, 4, "\r\n\r\n") == 0);

   // No Content-Type: the bytes stay raw, no object is made.
   auto bare = parse(kHead + "Content-Length: 3\r\n\r\nabc", true);
   EXPECT_EQ(bare->getContents(), nullptr);
   EXPECT_EQ(bare->getBodyData(), "abc");
   EXPECT_EQ(bare->getRawBody().mLength, 3u);
}

TEST(CoreSipMessage, AbsentHeadersOnConstAccess)
{
   auto msg = parse(kHead + "\r\n");
   const SipMessage& m = *msg;
   EXPECT_FALSE(m.exists(h_To));
   // A missing header with a single value throws on const access, while a missing list reads as
   // empty. Reading the empty list must not add it, as the next exists check shows.
   EXPECT_THROW(m.header(h_To), ParseException);
   EXPECT_TRUE(m.header(h_Routes).empty());
   EXPECT_FALSE(m.exists(h_Routes));
   EXPECT_THROW(m.header(h_StatusLine), ParseException);
   // Not even a non-const call turns the request into a response.
   EXPECT_THROW(msg->header(h_StatusLine), ParseException);
   EXPECT_TRUE(msg->isRequest());
   EXPECT_EQ(msg->method(), OPTIONS);
   // A bad value is reported when it is read, and the message still encodes.
   auto bad = parse(kHead + "Max-Forwards: many\r\n\r\n");
   ASSERT_TRUE(bad);
   // Parsing waits until the value is asked for, so make accepted this message. After the failure
   // the header still encodes with its original text.
   EXPECT_THROW(bad->header(h_MaxForwards).value(), ParseException);
   EXPECT_FALSE(bad->header(h_MaxForwards).isWellFormed());
   EXPECT_THROW(bad->parseAllHeaders(), ParseException);
   EXPECT_NE(encoded(*bad).find("Max-Forwards: many\r\n"), std::string::npos);
}

} // namespace
