// The answers the DUM gives by itself to requests it cannot serve, seen by
// a plain stack on 127.0.0.1: 405 with Allow, 416, 420 with Unsupported,
// 415 with Accept, 481 for unknown dialogs, 489 for events nobody serves,
// 501 for INVITE, and 503 for new requests once shutdown has begun.

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>

#include "sipstack/dum/DumShutdownHandler.h"
#include "sipstack/dum/OutOfDialogHandler.h"
#include "sipstack/dum/ServerOutOfDialogReq.h"
#include "sipstack/stack/PlainContents.h"
#include "sipstack/stack/GenericContents.h"
#include "tests/dum/dum_node.h"
#include "tests/stack/sipstack_support.h"

using namespace resip;
using namespace dum_test;

namespace
{

// Sends requests from a plain peer stack to a DUM node and judges the first final answer that
// comes back for the same method. In the table-driven suite a row's shape function alters a
// ready-made request, the fixture's profile decides which check it fails, and the row gives the
// expected code and, where needed, a look at the headers. The DUM's own state is read through
// node.run. The shutdown test takes the same path twice on one node, before shutdown and after its
// callback, so the DUM must go on processing after it has said it can be deleted.
std::unique_ptr<SipMessage> takeFinal(sipstack_test::TestTu& tu, MethodTypes method,
                                      int ms = 5000)
{
   auto m = tu.take(
      [method](const Message& x) {
         // The predicate sees plain Messages; for one that is not SIP the cast gives null.
         // Provisional answers are skipped, and the method comes from CSeq because a response has
         // no request line.
         auto* s = dynamic_cast<const SipMessage*>(&x);
         return s && s->isResponse() && s->header(h_StatusLine).statusCode() >= 200 &&
                s->header(h_CSeq).method() == method;
      },
      ms);
   // The predicate let through SipMessages alone, so the static cast holds. When nothing was
   // taken, release() gives null and the caller gets an empty pointer.
   return std::unique_ptr<SipMessage>(static_cast<SipMessage*>(m.release()));
}

Data tokens(const ParserContainer<Token>& list)
{
   Data text;
   for (const Token& t : list)
   {
      // A comma goes in front of each token but the first: INVITE and ACK give "INVITE,ACK", an
      // empty list gives empty text.
      text += (text.empty() ? "" : ",") + t.value();
   }
   return text;
}

struct RefusalCase
{
   const char* name;
   MethodTypes method;
   // Called for each row without a null check, so rows that need no change use nothing(). The port
   // serves the tel row, which builds a Route from it.
   void (*shape)(SipMessage& request, int dumPort);
   int code;
   // Checks the answer's headers; may be null.
   void (*check)(const SipMessage& answer);
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

void nothing(SipMessage&, int) {}

// The rows also pin the order of the DUM's checks. OPTIONS and MESSAGE have no handler here, which
// alone gives 405, yet a tel URI gets 416, an unknown Require 420 and an HTML body 415, so those
// checks come before the handler lookup.
const RefusalCase refusalCases[] = {
   {"MethodOutsideTheSupportedListGets405WithAllow", PUBLISH, nothing, 405,
    [](const SipMessage& a) {
       ASSERT_TRUE(a.exists(h_Allows));
       // MESSAGE, NOTIFY and SUBSCRIBE stand last because the fixture adds them in that order; a
       // change there changes this text.
       EXPECT_EQ(tokens(a.header(h_Allows)), "INVITE,ACK,CANCEL,OPTIONS,BYE,MESSAGE,NOTIFY,SUBSCRIBE");
    }},
   {"SupportedMethodWithoutHandlerGets405", OPTIONS, nothing, 405,
    [](const SipMessage& a) { EXPECT_TRUE(a.exists(h_Allows)); }},
   {"MessageWithoutPagerHandlerGets405", MESSAGE, nothing, 405, nullptr},
   {"UnknownSchemeGets416", OPTIONS,
    [](SipMessage& r, int port) {
       // A tel URI names no host, so the loose Route is what brings the request to the DUM's port.
       r.header(h_RequestLine).uri() = Uri(Data("tel:+15551234"));
       r.header(h_Routes).push_back(
          NameAddr(Data("<sip:127.0.0.1:") + Data(port) + ";transport=udp;lr>"));
    },
    416, nullptr},
   {"UnsupportedRequireGets420WithUnsupported", OPTIONS,
    [](SipMessage& r, int) {
       // The fixture lists timer as supported, so Unsupported must name frobnicate alone.
       r.header(h_Requires).push_back(Token("timer"));
       r.header(h_Requires).push_back(Token("frobnicate"));
    },
    420,
    [](const SipMessage& a) {
       ASSERT_TRUE(a.exists(h_Unsupporteds));
       EXPECT_EQ(tokens(a.header(h_Unsupporteds)), "frobnicate");
    }},
   {"UnsupportedContentTypeGets415WithAccept", MESSAGE,
    [](SipMessage& r, int) {
       r.setContents(std::make_unique<GenericContents>(Data("<b>hi</b>"), Mime("text", "html")));
    },
    415,
    [](const SipMessage& a) {
       ASSERT_TRUE(a.exists(h_Accepts));
       EXPECT_EQ(a.header(h_Accepts).front().subType(), "plain");
    }},
   {"ByeInAnUnknownDialogGets481", BYE,
    [](SipMessage& r, int) { r.header(h_To).param(p_tag) = "nosuchdialog"; }, 481, nullptr},
   {"NotifyInAnUnknownDialogWithoutHandlerGets481", NOTIFY,
    [](SipMessage& r, int) {
       // The To tag makes the request claim an existing dialog, and NOTIFY is in the supported
       // list, so the refusal is 481 and not 405.
       r.header(h_To).param(p_tag) = "nosuchdialog";
       r.header(h_Event).value() = "dialog";
    },
    481, nullptr},
   {"ByeOutsideAnyDialogGets481", BYE, nothing, 481, nullptr},
   {"SubscribeToAnEventNobodyServesGets489", SUBSCRIBE,
    [](SipMessage& r, int) { r.header(h_Event).value() = "presence"; }, 489, nullptr},
   {"InviteGets501ForNow", INVITE, nothing, 501, nullptr},
};

class DumRefusalTest : public ::testing::TestWithParam<RefusalCase>
{
protected:
   DumRefusalTest() : peer("peer")
   {
      // Supporting these methods without setting handlers lets their requests get past the method
      // check and reach the later ones.
      node.profile->addSupportedMethod(MESSAGE);
      node.profile->addSupportedMethod(NOTIFY);
      node.profile->addSupportedMethod(SUBSCRIBE);
      node.profile->addSupportedOptionTag(Token("timer"));
      node.profile->addSupportedMimeType(MESSAGE, Mime("text", "plain"));
      node.start();
      peer.add(UDP, 0);
      peer.start();
   }

   DumNode node;
   sipstack_test::StackNode peer;
};

TEST_P(DumRefusalTest, AnsweredByTheDum)
{
   const RefusalCase& c = GetParam();
   auto request = sipstack_test::makeRequest(c.method, node.port, UDP);
   // Shaping comes after building, so a row can override what makeRequest filled in.
   c.shape(*request, node.port);
   peer.stack->send(*request, &peer.tu);
   auto answer = takeFinal(peer.tu, c.method);
   ASSERT_TRUE(answer) << "no final answer";
   EXPECT_EQ(answer->header(h_StatusLine).statusCode(), c.code);
   if (c.check)
   {
      c.check(*answer);
   }
   // A refusal leaves nothing behind.
   std::size_t sets = 99;
   node.run([&] { sets = node.dum->dialogSetCount(); });
   EXPECT_EQ(sets, 0u);
}

INSTANTIATE_TEST_SUITE_P(Refusals, DumRefusalTest, ::testing::ValuesIn(refusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

class Options200 : public OutOfDialogHandler
{
public:
   void onSuccess(ClientOutOfDialogReqHandle, const SipMessage&) override {}
   void onFailure(ClientOutOfDialogReqHandle, const SipMessage&) override {}
   void onReceivedRequest(ServerOutOfDialogReqHandle h, const SipMessage&) override
   {
      // A real answer to OPTIONS sets the baseline: without this handler the DUM would say 405
      // even before the shutdown.
      h->send(h->answerOptions());
   }
};

class FlagShutdown : public DumShutdownHandler
{
public:
   void onDumCanBeDeleted() override { done = true; }
   // Atomic because the DUM's callback sets it and the test thread polls it.
   std::atomic<bool> done{false};
};

TEST(DumShutdownRefusal, NewRequestsGet503OnceShutdownBegan)
{
   DumNode node;
   Options200 options;
   node.dum->addOutOfDialogHandler(OPTIONS, &options);
   node.start();
   sipstack_test::StackNode peer("peer");
   peer.add(UDP, 0);
   peer.start();

   // Served before the shutdown.
   peer.stack->send(*sipstack_test::makeRequest(OPTIONS, node.port, UDP), &peer.tu);
   auto before = takeFinal(peer.tu, OPTIONS);
   ASSERT_TRUE(before);
   EXPECT_EQ(before->header(h_StatusLine).statusCode(), 200);

   FlagShutdown handler;
   // Starts true, so the check passes only if the lambda ran and saw the flag still false.
   bool doneInsideShutdown = true;
   node.run([&] {
      node.dum->shutdown(&handler);
      // Read in the same command as shutdown(), before the DUM can process again.
      doneInsideShutdown = handler.done;
   });
   EXPECT_FALSE(doneInsideShutdown) << "the end must come from a later process()";
   // Waiting for the callback puts the next request after the end of the shutdown, not merely
   // after its start.
   ASSERT_TRUE(waitFor([&] { return handler.done.load(); }));

   peer.stack->send(*sipstack_test::makeRequest(OPTIONS, node.port, UDP), &peer.tu);
   auto after = takeFinal(peer.tu, OPTIONS);
   ASSERT_TRUE(after);
   EXPECT_EQ(after->header(h_StatusLine).statusCode(), 503);
}

} // namespace
