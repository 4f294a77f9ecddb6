// message/sipfrag bodies: status fragments as a REFER's NOTIFY carries them,
// fragments with headers and bodies, unreadable fragments and built ones.

#include <gtest/gtest.h>

#include <memory>

#include "sipstack/stack/Contents.h"
#include "sipstack/stack/SipFrag.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/StatusLine.h"
#include "sipstack/stack/RequestLine.h"

using namespace resip;

namespace
{

// Takes the route a received body takes, through createContents with the sipfrag type, and hands
// ownership to the caller. Null means that another class came back; unreadable text still gives a
// SipFrag, which the caller has to check with isWellFormed().
std::unique_ptr<SipFrag> received(const Data& body)
{
   std::unique_ptr<Contents> c(Contents::createContents(SipFrag::getStaticType(), body));
   auto* frag = dynamic_cast<SipFrag*>(c.get());
   if (!frag)
   {
      return nullptr;
   }
   // Released only once the cast has succeeded. On the early return c still owns the object and
   // deletes it; without the release here, c and the returned pointer would both delete it.
   c.release();
   return std::unique_ptr<SipFrag>(frag);
}

// The const parameter selects the read-only message(), so looking at a fragment does not count as
// editing it. Tests that compare getBodyData() with the received bytes rely on this. It throws
// ParseException for a fragment that cannot be read.
const SipMessage& view(const SipFrag& frag)
{
   return frag.message();
}

} // namespace

TEST(SipFrag, ReadsStatusFragmentsWithOrWithoutHeaders)
{
   struct Case
   {
      const char* body;
      int code;
      const char* reason;
   };
   // The endings differ on purpose: no line end, CR LF, a bare LF, headers without the closing
   // blank line, headers with it, and a body whose Content-Length of 5 matches "hello".
   const Case cases[] = {
      {"SIP/2.0 200 OK", 200, "OK"},
      {"SIP/2.0 100 Trying\r\n", 100, "Trying"},
      {"SIP/2.0 180 Ringing\n", 180, "Ringing"},
      {"SIP/2.0 486 Busy Here\r\nCSeq: 1 INVITE\r\n", 486, "Busy Here"},
      {"SIP/2.0 603 Declined\r\nFrom: <sip:alice@example.com>;tag=a1\r\n\r\n", 603, "Declined"},
      {"SIP/2.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello", 200, "OK"},
   };
   for (const auto& c : cases)
   {
      SCOPED_TRACE(testing::PrintToString(c.body));
      auto frag = received(Data(c.body));
      ASSERT_NE(frag, nullptr);
      // Fatal, because view() below would throw on a fragment that failed to parse.
      ASSERT_TRUE(frag->isWellFormed());
      const SipMessage& msg = view(*frag);
      ASSERT_TRUE(msg.isResponse());
      EXPECT_EQ(msg.header(h_StatusLine).statusCode(), c.code);
      EXPECT_EQ(msg.header(h_StatusLine).reason(), Data(c.reason));
      // Read but unchanged: the fragment goes out as it came.
      EXPECT_EQ(frag->getBodyData(), Data(c.body));
   }

   // The loop looks at the status line only; these two show that a header and a body inside the
   // fragment can be reached too.
   auto withHeaders = received(Data("SIP/2.0 486 Busy Here\r\nCSeq: 7 INVITE\r\n"));
   EXPECT_EQ(view(*withHeaders).header(h_CSeq).sequence(), 7u);
   auto withBody = received(Data("SIP/2.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello"));
   EXPECT_EQ(view(*withBody).getBodyData(), Data("hello"));

   // A fragment may also start with a request line; then isRequest() holds and the method is read
   // from h_RequestLine.
   auto request = received(Data("INVITE sip:bob@example.com SIP/2.0\r\nSubject: hi\r\n"));
   ASSERT_TRUE(request->isWellFormed());
   EXPECT_TRUE(view(*request).isRequest());
   EXPECT_EQ(view(*request).header(h_RequestLine).method(), INVITE);
}

TEST(SipFrag, UnreadableFragmentsAreReportedToTheCaller)
{
   // Covers empty input, a lone line end, text that is no start line, a status code that is not a
   // number, a foreign protocol, a header without a colon, and a Content-Length of 100 with only
   // the 5 bytes of "short" behind it.
   const char* const bad[] = {
      "",
      "\r\n",
      "garbage",
      "SIP/2.0 abc OK\r\n",
      "HTTP/1.1 200 OK\r\n",
      "SIP/2.0 200 OK\r\nthis line has no colon\r\n",
      "SIP/2.0 200 OK\r\nContent-Length: 100\r\n\r\nshort",
   };
   for (const char* body : bad)
   {
      SCOPED_TRACE(testing::PrintToString(body));
      auto frag = received(Data(body));
      ASSERT_NE(frag, nullptr);
      // The failure is first reported without an exception, then thrown by view(), and
      // getBodyData() still returns the received bytes after both.
      EXPECT_FALSE(frag->isWellFormed());
      EXPECT_THROW(view(*frag), ParseException);
      EXPECT_EQ(frag->getBodyData(), Data(body));
   }
}

TEST(SipFrag, BuiltAndEditedFragmentsEncodeTheirStatusLine)
{
   SipFrag built;
   built.message().header(h_StatusLine) = StatusLine(100, "Trying");
   EXPECT_EQ(built.getType().subType(), Data("sipfrag"));
   const Data text = built.getBodyData();
   // A fragment built from a status line alone ends after one CR LF, with no blank line behind it.
   // The next step parses this same text again.
   EXPECT_EQ(text, Data("SIP/2.0 100 Trying\r\n"));

   auto back = received(text);
   ASSERT_TRUE(back->isWellFormed()) << text;
   EXPECT_EQ(view(*back).header(h_StatusLine).statusCode(), 100);

   // A copy is independent of its original.
   auto original = received(Data("SIP/2.0 180 Ringing\r\n"));
   std::unique_ptr<SipFrag> copy(original->clone());
   // statusCode() and reason() return references into the copy's own status line, so these
   // assignments are the edit.
   copy->message().header(h_StatusLine).statusCode() = 200;
   copy->message().header(h_StatusLine).reason() = "OK";
   // Only the start is compared, which leaves open what follows the status line once a fragment
   // has been edited.
   EXPECT_TRUE(copy->getBodyData().prefix("SIP/2.0 200 OK\r\n")) << copy->getBodyData();
   EXPECT_EQ(view(*original).header(h_StatusLine).statusCode(), 180);
   EXPECT_EQ(original->getBodyData(), Data("SIP/2.0 180 Ringing\r\n"));
}

TEST(SipFrag, NotifyBodyIsReadThroughTheMessage)
{
   // Content-Length 25 is the 21 characters of "SIP/2.0 486 Busy Here" plus two CR LF pairs. The
   // subtype in capitals and the version parameter must not keep the body from being read as a
   // SipFrag.
   const Data notify = "NOTIFY sip:alice@192.0.2.1 SIP/2.0\r\n"
                       "Via: SIP/2.0/UDP 192.0.2.2;branch=z9hG4bKnotify1\r\n"
                       "From: <sip:bob@example.com>;tag=b1\r\n"
                       "To: <sip:alice@example.com>;tag=a1\r\n"
                       "Call-ID: refer-1@192.0.2.2\r\n"
                       "CSeq: 2 NOTIFY\r\n"
                       "Event: refer\r\n"
                       "Subscription-State: active;expires=60\r\n"
                       "Content-Type: message/SIPFRAG;version=2.0\r\n"
                       "Content-Length: 25\r\n"
                       "\r\n"
                       "SIP/2.0 486 Busy Here\r\n\r\n";
   std::unique_ptr<SipMessage> msg(SipMessage::make(notify));
   ASSERT_NE(msg, nullptr);
   auto* frag = dynamic_cast<SipFrag*>(msg->getContents());
   ASSERT_NE(frag, nullptr);
   EXPECT_EQ(view(*frag).header(h_StatusLine).statusCode(), 486);

   // Content-Length is 8 but "no-status" has 9 characters, so the body is cut to "no-statu", which
   // is what the last check expects. The NOTIFY around it is still accepted; only its contents
   // report the error.
   const Data broken = "NOTIFY sip:alice@192.0.2.1 SIP/2.0\r\n"
                       "Via: SIP/2.0/UDP 192.0.2.2;branch=z9hG4bKnotify2\r\n"
                       "From: <sip:bob@example.com>;tag=b1\r\n"
                       "To: <sip:alice@example.com>;tag=a1\r\n"
                       "Call-ID: refer-1@192.0.2.2\r\n"
                       "CSeq: 3 NOTIFY\r\n"
                       "Content-Type: message/sipfrag\r\n"
                       "Content-Length: 8\r\n"
                       "\r\n"
                       "no-status";
   std::unique_ptr<SipMessage> bad(SipMessage::make(broken));
   ASSERT_NE(bad, nullptr);
   ASSERT_NE(bad->getContents(), nullptr);
   EXPECT_FALSE(bad->getContents()->isWellFormed());
   // The message itself still encodes its body unchanged.
   EXPECT_EQ(bad->getBodyData(), Data("no-statu"));
}
