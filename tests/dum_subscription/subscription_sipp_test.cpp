// Subscriptions against SIPp on 127.0.0.1, for what a DUM would not send:
// a scripted notifier (a NOTIFY ahead of the 2xx, pending then active,
// out-of-order CSeqs, unknown states, forks, a refusal, no NOTIFY at all),
// and SIPp clients talking to a DUM's server side (an implicit "refer"
// subscription with its sipfrag NOTIFYs, a REFER without subscription, an
// unknown event, a subscription that is never refreshed).

#include <gtest/gtest.h>

#include <set>

#include "sipstack/dum/OutOfDialogHandler.h"
#include "sipstack/dum/ServerOutOfDialogReq.h"
#include "tests/dum_subscription/subscription_fixture.h"
#include "tests/dum_subscription/subscription_scenarios.h"
#include "tests/support/SippRunner.h"
#include "tests/support/SippTrace.h"

using namespace resip;
using namespace dum_test;
using namespace subs_test;
using tovrin::test::SippOptions;
using tovrin::test::SippRunner;

namespace
{

using Words = std::vector<std::string>;

class SubscriptionSippTest : public ::testing::Test
{
protected:
   SubscriptionSippTest()
   {
      prepareNode(node, "watcher");
      node.dum->addClientSubscriptionHandler("presence", &client);
      node.dum->addServerSubscriptionHandler("presence", &server);
      node.dum->addServerSubscriptionHandler("refer", &server);
   }

   void SetUp() override
   {
      if (!SippRunner::available())
      {
         GTEST_SKIP() << "sipp is not installed";
      }
      node.start();
   }

   // SIPp as a UAS running xml.
   void startServer(const std::string& xml, unsigned timeoutSeconds = 12)
   {
      SippOptions options;
      options.scenarioXml = xml;
      options.timeoutSeconds = timeoutSeconds;
      sipp = std::make_unique<SippRunner>(options);
      ASSERT_TRUE(sipp->start()) << sipp->error();
      ASSERT_TRUE(sipp->waitListening()) << sipp->diagnostics();
   }

   // SIPp as a UAC sending to the node.
   void startClient(const std::string& xml)
   {
      SippOptions options;
      options.scenarioXml = xml;
      options.remote = "127.0.0.1:" + std::to_string(node.port);
      options.timeoutSeconds = 10;
      sipp = std::make_unique<SippRunner>(options);
      ASSERT_TRUE(sipp->start()) << sipp->error();
   }

   void subscribeToSipp()
   {
      node.run([&] {
         const NameAddr target(Data("<sip:service@127.0.0.1:") + Data(sipp->port()) + ">");
         auto sub = node.dum->makeSubscription(target, node.profile, "presence", 60);
         ASSERT_TRUE(sub);
         node.dum->send(sub);
      });
   }

   void expectSippSucceeds(int seconds = 12)
   {
      auto code = sipp->waitExit(std::chrono::seconds(seconds));
      ASSERT_TRUE(code.has_value()) << sipp->diagnostics();
      EXPECT_EQ(*code, 0) << sipp->diagnostics();
   }

   DumNode node;
   RecordingClientHandler client;
   RecordingServerHandler server;
   std::unique_ptr<SippRunner> sipp;
};

// --- our subscription against a scripted notifier ---

struct NotifierCase
{
   const char* name;
   int answerCode;
   std::vector<subs_sipp::NotifyStep> notifies;
   bool clientEnds;               // the test ends the subscription afterwards
   Words expected;                // the handler's words, in order
   std::vector<bool> outOfOrder;  // per update word, in order
   int lastCode;                  // the terminated word's code
   std::size_t subscriptions;     // distinct handles seen
};

class NotifierScriptTest : public SubscriptionSippTest,
                           public ::testing::WithParamInterface<NotifierCase>
{
};

TEST_P(NotifierScriptTest, HandlerHearsTheScript)
{
   const NotifierCase& c = GetParam();
   startServer(subs_sipp::notifierScenario(c.answerCode, c.notifies, c.clientEnds, c.clientEnds));
   if (HasFatalFailure())
   {
      return;
   }
   subscribeToSipp();
   const std::size_t beforeEnd = c.clientEnds ? c.expected.size() - 1 : c.expected.size();
   ASSERT_TRUE(client.events.waitForSize(beforeEnd)) << sipp->diagnostics();
   if (c.clientEnds)
   {
      node.run([&] { client.events.items().front().handle->end(); });
   }
   ASSERT_TRUE(client.events.waitForSize(c.expected.size())) << sipp->diagnostics();
   expectSippSucceeds();
   EXPECT_EQ(client.words(), c.expected) << sipp->messageTrace();

   std::vector<bool> flags;
   std::set<std::size_t> handles;
   for (const ClientEvent& e : client.events.items())
   {
      if (e.what == "pending" || e.what == "active" || e.what == "extension")
      {
         flags.push_back(e.outOfOrder);
      }
      handles.insert(e.handle.getId());
   }
   EXPECT_EQ(flags, c.outOfOrder);
   EXPECT_EQ(handles.size(), c.subscriptions);
   EXPECT_EQ(client.events.items().back().code, c.lastCode);
   EXPECT_TRUE(waitFor([&] {
      std::size_t n = 1;
      node.run([&] { n = node.dum->dialogSetCount(); });
      return n == 0;
   }));
}

const NotifierCase notifierCases[] = {
   {"NotifyBeforeTheOk",
    200,
    {{"active;expires=60", 1, "A", true}},
    true,
    {"new", "active", "terminated"},
    {false},
    0,
    1},
   {"PendingThenActive",
    200,
    {{"pending;expires=60", 1}, {"active;expires=60", 2}, {"terminated;reason=noresource", 3}},
    false,
    {"new", "pending", "active", "terminated"},
    {false, false},
    0,
    1},
   {"OutOfOrderNotify",
    200,
    {{"active;expires=60", 5}, {"active;expires=60", 4}, {"terminated;reason=rejected", 6}},
    false,
    {"new", "active", "active", "terminated"},
    {false, true},
    0,
    1},
   {"UnknownStateIsAnExtension",
    200,
    {{"waiting;expires=60", 1}, {"terminated;reason=noresource", 2}},
    false,
    {"new", "extension", "terminated"},
    {false},
    0,
    1},
   {"ForkedNotifiesMakeTwoSubscriptions",
    200,
    {{"active;expires=60", 1, "A", true},
     {"active;expires=60", 1, "B", true},
     {"terminated;reason=noresource", 2, "A"},
     {"terminated;reason=noresource", 2, "B"}},
    false,
    {"new", "active", "new", "active", "terminated", "terminated"},
    {false, false},
    0,
    2},
   {"Forbidden", 403, {}, false, {"terminated"}, {}, 403, 1},
};

INSTANTIATE_TEST_SUITE_P(Notifiers, NotifierScriptTest, ::testing::ValuesIn(notifierCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SubscriptionSippTest, NoNotifyEndsTheSubscriptionWithoutMessage)
{
   // The 2xx comes, no NOTIFY ever does: after 64*T1 the handler hears of
   // it, the default ends with an unSUBSCRIBE, and without a final NOTIFY
   // the end comes after another 64*T1.
   startServer(subs_sipp::notifierScenario(200, {}, true, false), 15);
   if (HasFatalFailure())
   {
      return;
   }
   subscribeToSipp();
   ASSERT_TRUE(client.events.waitForSize(2, 10000)) << sipp->diagnostics();
   EXPECT_EQ(client.words(), (Words{"no-notify", "terminated"}));
   EXPECT_EQ(client.events.items()[1].code, -1);
   expectSippSucceeds();

   // The first SUBSCRIBE carried what we asked for.
   auto subscribes = tovrin::test::receivedRequests(sipp->messageTrace(), SUBSCRIBE);
   ASSERT_EQ(subscribes.size(), 2u);
   const SipMessage& first = *subscribes[0];
   EXPECT_EQ(first.header(h_Event).value(), "presence");
   EXPECT_EQ(first.header(h_Expires).value(), 60u);
   ASSERT_EQ(first.header(h_Accepts).size(), 2u);
   EXPECT_EQ(subscribes[1]->header(h_Expires).value(), 0u);
   EXPECT_TRUE(subscribes[1]->header(h_To).exists(p_tag)) << "unSUBSCRIBE is in the dialog";
}

// --- SIPp clients against our server side ---

TEST_F(SubscriptionSippTest, ReferMakesAnImplicitSubscriptionWithSipfragNotifies)
{
   startClient(subs_sipp::referScenario("SIP/2.0 100 Trying", "SIP/2.0 200 OK", 60));
   ASSERT_TRUE(server.events.waitForSize(1)) << sipp->diagnostics();
   EXPECT_EQ(server.words(), (Words{"refer"}));
   node.run([&] {
      SipFrag done;
      done.message().header(h_StatusLine).statusCode() = 200;
      done.message().header(h_StatusLine).reason() = "OK";
      server.first()->end(TerminateReason::NoResource, &done);
   });
   expectSippSucceeds();
   ASSERT_TRUE(server.events.waitForSize(2));
   EXPECT_EQ(server.words(), (Words{"refer", "terminated"}));
}

class ReferReceiver : public OutOfDialogHandler
{
public:
   void onSuccess(ClientOutOfDialogReqHandle, const SipMessage&) override {}
   void onFailure(ClientOutOfDialogReqHandle, const SipMessage&) override {}
   void onReceivedRequest(ServerOutOfDialogReqHandle h, const SipMessage& request) override
   {
      methods.add(request.method());
      h->send(h->accept(202));
   }
   Recorder<MethodTypes> methods;
};

TEST_F(SubscriptionSippTest, ReferWithoutSubscriptionGoesToTheOutOfDialogHandler)
{
   ReferReceiver refers;
   node.dum->addOutOfDialogHandler(REFER, &refers);
   startClient(subs_sipp::requestScenario(
      "REFER", {"Refer-To: <sip:carol@127.0.0.1>", "Refer-Sub: false"}, 202));
   expectSippSucceeds();
   ASSERT_TRUE(refers.methods.waitForSize(1));
   EXPECT_EQ(server.events.size(), 0u);
}

TEST_F(SubscriptionSippTest, UnknownEventIsRefusedWith489)
{
   startClient(subs_sipp::requestScenario("SUBSCRIBE", {"Event: nosuch", "Expires: 60"}, 489));
   expectSippSucceeds();
   EXPECT_EQ(server.events.size(), 0u);
}

struct SubscriberCase
{
   const char* name;
   int expires;
   std::vector<subs_sipp::ReceivedNotify> notifies; // what SIPp must receive and answers
   Words expected;                                  // the server handler's words
};

class ScriptedSubscriberTest : public SubscriptionSippTest,
                               public ::testing::WithParamInterface<SubscriberCase>
{
};

TEST_P(ScriptedSubscriberTest, NotifierFollowsTheSubscriber)
{
   const SubscriberCase& c = GetParam();
   startClient(subs_sipp::subscriberScenario(c.expires, c.notifies));
   expectSippSucceeds();
   ASSERT_TRUE(server.events.waitForSize(c.expected.size()));
   EXPECT_EQ(server.words(), c.expected);
   EXPECT_TRUE(waitFor([&] {
      std::size_t n = 1;
      node.run([&] { n = node.dum->dialogSetCount(); });
      return n == 0;
   }));
}

const SubscriberCase subscriberCases[] = {
   {"ExpiresAfterItsTime",
    1,
    {{"active;expires=1"}, {"terminated;reason=timeout"}},
    {"new", "expired", "terminated"}},
   // Expires 0 asks for the state once: its only NOTIFY ends it.
   {"FetchGetsOneFinalNotify", 0, {{"terminated;reason=timeout"}}, {"new", "terminated"}},
   // A subscriber that no longer knows the subscription ends it.
   {"NotifyAnswered481EndsIt", 60, {{"active;expires=60", 481}}, {"new", "rejected", "terminated"}},
   // Any other refusal is reported, and the subscription runs on.
   {"NotifyRefusedRunsOn",
    1,
    {{"active;expires=1", 400}, {"terminated;reason=timeout"}},
    {"new", "rejected", "expired", "terminated"}},
};

INSTANTIATE_TEST_SUITE_P(Subscribers, ScriptedSubscriberTest,
                         ::testing::ValuesIn(subscriberCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
