// Our DUM subscribing to the "presence" and "dialog" state of a user at
// Kamailio's presence server. The user's state changes come from bare SIP
// agents (a PUBLISH, a call relayed by the proxy), so only the subscribing
// side is our code.

#include "presence_fixture.h"
#include "subscription_recorder.h"

#include "sipstack/stack/Mime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace std::chrono_literals;

namespace presence_test
{
namespace
{

const PresenceCase kTransports[] = {
   {"udp", resip::UDP},
   {"tcp", resip::TCP},
};

// Short enough that the test sees the refresh, long enough for a loaded
// machine to answer in time.
constexpr unsigned kShortExpiry = 10;

class KamailioSubscriptionTest : public PresenceFixture
{
protected:
   void SetUp() override
   {
      PresenceFixture::SetUp();
      if (IsSkipped() || HasFatalFailure()) return;
      dum->addClientSubscriptionHandler("presence", &subscriptions);
      dum->addClientSubscriptionHandler("dialog", &subscriptions);
   }

   // Runs until an update callback got a NOTIFY whose body holds `text`.
   bool runUntilUpdateWith(const std::string& text, std::chrono::milliseconds deadline)
   {
      return runUntil(
         [&] {
            for (const SubEvent* e : subscriptions.updates())
            {
               if (e->body.find(text) != std::string::npos) return true;
            }
            return false;
         },
         deadline);
   }

   std::string report() const
   {
      return "callbacks:\n" + subscriptions.describe() + "Kamailio received:\n" + describePresenceRequests() +
             kamailio->logText();
   }

   SubscriptionRecorder subscriptions;
};

TEST_P(KamailioSubscriptionTest, PresenceFollowsPublishedStateAcrossARefreshUntilEnded)
{
   const auto subscribed = Clock::now();
   dum->send(dum->makeSubscription(address("bob"), account("carol"), "presence", kShortExpiry,
                                   resip::Mime("application", "pidf+xml")));

   // Kamailio accepts with 200 and notifies at once: the creating NOTIFY
   // goes to onNewSubscription and then to the update of its state.
   ASSERT_TRUE(runUntil([&] { return subscriptions.count(SubEvent::Active) >= 1; }, 5s)) << report();
   ASSERT_GE(subscriptions.events.size(), 2u);
   EXPECT_EQ(subscriptions.events[0].kind, SubEvent::New) << report();
   EXPECT_EQ(subscriptions.events[1].kind, SubEvent::Active) << report();
   EXPECT_EQ(subscriptions.events[0].cseq, subscriptions.events[1].cseq);
   EXPECT_EQ(subscriptions.events[1].state.rfind("active", 0), 0u) << subscriptions.events[1].state;
   resip::ClientSubscriptionHandle h = subscriptions.events[1].handle;
   ASSERT_TRUE(h.isValid());
   EXPECT_EQ(h->getState(), resip::Active);

   const auto first = presenceRequests("SUBSCRIBE");
   ASSERT_EQ(first.size(), 1u) << report();
   EXPECT_EQ(first[0].event, "presence");
   EXPECT_EQ(first[0].accept, "application/pidf+xml");
   EXPECT_EQ(first[0].expires, std::to_string(kShortExpiry));
   EXPECT_EQ(first[0].toTag, "<null>");

   // Bob publishes; the next NOTIFY carries his document.
   RawPresenceAgent bob(rawTransport(), kamailio->port(), "bob");
   ASSERT_TRUE(bob.connected());
   ASSERT_TRUE(bob.publishPidf(bob.pidfWithNote("at lunch"), 60));
   ASSERT_EQ(statusCode(bob.awaitResponse("PUBLISH")), 200) << kamailio->logText();
   ASSERT_TRUE(runUntilUpdateWith("<note>at lunch</note>", 5s)) << report();

   // Before the 10 s run out the DUM refreshes in the dialog, again and
   // again: past the first expiry the subscription still lives, and
   // Kamailio still notifies it of a new state.
   ASSERT_TRUE(runUntilPresenceRequests("SUBSCRIBE", 2, 12s)) << report();
   EXPECT_LT(Clock::now() - subscribed, std::chrono::seconds(kShortExpiry)) << report();
   const auto refresh = presenceRequests("SUBSCRIBE")[1];
   EXPECT_EQ(refresh.callId, first[0].callId);
   EXPECT_GT(std::stoul(refresh.cseq), std::stoul(first[0].cseq));
   EXPECT_NE(refresh.toTag, "<null>");
   EXPECT_EQ(refresh.expires, std::to_string(kShortExpiry));
   EXPECT_EQ(refresh.accept, "application/pidf+xml");
   runUntil([&] { return Clock::now() - subscribed > std::chrono::seconds(kShortExpiry + 2); }, 15s);
   ASSERT_GE(presenceRequests("SUBSCRIBE").size(), 3u) << report();
   ASSERT_TRUE(h.isValid()) << report();
   EXPECT_EQ(h->getState(), resip::Active);
   EXPECT_EQ(subscriptions.count(SubEvent::Terminated), 0) << report();

   ASSERT_TRUE(bob.publishPidf(bob.pidfWithNote("back again"), 60));
   ASSERT_EQ(statusCode(bob.awaitResponse("PUBLISH")), 200) << kamailio->logText();
   ASSERT_TRUE(runUntilUpdateWith("<note>back again</note>", 5s)) << report();

   // end(): an unSUBSCRIBE in the dialog, then onTerminated with Kamailio's
   // final NOTIFY. We ended it ourselves, so no retry is offered.
   h->end();
   ASSERT_TRUE(runUntil([&] { return subscriptions.count(SubEvent::Terminated) >= 1; }, 5s)) << report();
   const auto all = presenceRequests("SUBSCRIBE");
   ASSERT_GE(all.size(), 4u);
   EXPECT_EQ(all.back().expires, "0");
   EXPECT_EQ(all.back().callId, first[0].callId);
   EXPECT_NE(all.back().toTag, "<null>");
   const SubEvent* end = subscriptions.last(SubEvent::Terminated);
   ASSERT_TRUE(end->haveMessage);
   EXPECT_TRUE(end->isRequest) << report();
   EXPECT_EQ(end->state.rfind("terminated", 0), 0u) << end->state;
   EXPECT_EQ(subscriptions.count(SubEvent::Retry), 0) << report();
   runFor(300ms);
   EXPECT_EQ(subscriptions.count(SubEvent::Terminated), 1) << report();
   EXPECT_EQ(subscriptions.events.back().kind, SubEvent::Terminated) << report();
}

TEST_P(KamailioSubscriptionTest, DialogStateFollowsACallRelayedToTheUser)
{
   RawPresenceAgent bob(rawTransport(), kamailio->port(), "bob");
   ASSERT_TRUE(bob.connected());
   ASSERT_TRUE(bob.registerWith(passwordOf("bob"))) << kamailio->logText();

   dum->send(dum->makeSubscription(address("bob"), account("carol"), "dialog", 60,
                                   resip::Mime("application", "dialog-info+xml")));
   ASSERT_TRUE(runUntil([&] { return subscriptions.count(SubEvent::Active) >= 1; }, 5s)) << report();
   EXPECT_EQ(subscriptions.events[0].kind, SubEvent::New) << report();
   const auto subscribe = presenceRequests("SUBSCRIBE");
   ASSERT_EQ(subscribe.size(), 1u) << report();
   EXPECT_EQ(subscribe[0].event, "dialog");
   EXPECT_EQ(subscribe[0].accept, "application/dialog-info+xml");
   resip::ClientSubscriptionHandle h = subscriptions.events[0].handle;
   ASSERT_TRUE(h.isValid());

   // Alice calls bob through the proxy; bob rings, then answers.
   RawPresenceAgent alice(rawTransport(), kamailio->port(), "alice");
   ASSERT_TRUE(alice.connected());
   ASSERT_TRUE(alice.invite("bob"));
   const std::string invite = bob.awaitRequest("INVITE");
   ASSERT_FALSE(invite.empty()) << kamailio->logText();
   ASSERT_TRUE(bob.answer(invite, 180, "Ringing"));
   ASSERT_TRUE(runUntilUpdateWith("<state>early</state>", 5s)) << report();
   ASSERT_TRUE(bob.answer(invite, 200, "OK"));
   const std::string ok = alice.awaitResponse("INVITE");
   ASSERT_EQ(statusCode(ok), 200) << ok << kamailio->logText();
   ASSERT_TRUE(alice.ackCall(ok));
   ASSERT_TRUE(runUntilUpdateWith("<state>confirmed</state>", 5s)) << report();

   // The document is bob's and names the call.
   const SubEvent* confirmed = nullptr;
   for (const SubEvent* e : subscriptions.updates())
   {
      if (e->body.find("<state>confirmed</state>") != std::string::npos) confirmed = e;
   }
   ASSERT_NE(confirmed, nullptr);
   EXPECT_NE(confirmed->body.find("<dialog-info"), std::string::npos) << confirmed->body;
   EXPECT_NE(confirmed->body.find("entity=\"sip:bob@127.0.0.1"), std::string::npos) << confirmed->body;
   EXPECT_NE(confirmed->body.find("call-id=\"" + tovrin::test::sipHeader(ok, "Call-ID") + "\""), std::string::npos)
      << confirmed->body;

   // Hanging up ends the dialog in bob's state too.
   ASSERT_TRUE(alice.byeCall(ok));
   const std::string bye = bob.awaitRequest("BYE");
   ASSERT_FALSE(bye.empty()) << kamailio->logText();
   ASSERT_TRUE(bob.answer(bye, 200, "OK"));
   EXPECT_EQ(statusCode(alice.awaitResponse("BYE")), 200);
   ASSERT_TRUE(runUntilUpdateWith("<state>terminated</state>", 5s)) << report();

   ASSERT_TRUE(h.isValid());
   h->end();
   ASSERT_TRUE(runUntil([&] { return subscriptions.count(SubEvent::Terminated) >= 1; }, 5s)) << report();
   EXPECT_EQ(presenceRequests("SUBSCRIBE").back().expires, "0") << report();
}

TEST_P(KamailioSubscriptionTest, SubscriptionTheServerNoLongerKnowsEndsAtItsRefresh)
{
   dum->send(dum->makeSubscription(address("bob"), account("carol"), "presence", kShortExpiry,
                                   resip::Mime("application", "pidf+xml")));
   ASSERT_TRUE(runUntil([&] { return subscriptions.count(SubEvent::Active) >= 1; }, 5s)) << report();
   resip::ClientSubscriptionHandle h = subscriptions.last(SubEvent::Active)->handle;

   // Kamailio restarts and forgets its watchers; our next refresh is the
   // first it hears of this one (on TCP it comes at once: the connection
   // went down with the old Kamailio). 481 ends the subscription.
   ASSERT_TRUE(restartKamailio()) << kamailio->error();
   ASSERT_TRUE(runUntil([&] { return subscriptions.count(SubEvent::Terminated) >= 1; }, 15s)) << report();
   const auto refreshes = presenceRequests("SUBSCRIBE");
   ASSERT_GE(refreshes.size(), 1u) << report();
   EXPECT_NE(refreshes[0].toTag, "<null>") << report();
   const SubEvent* end = subscriptions.last(SubEvent::Terminated);
   ASSERT_TRUE(end->haveMessage) << report();
   EXPECT_FALSE(end->isRequest) << report();
   EXPECT_EQ(end->code, 481) << report();
   EXPECT_EQ(subscriptions.count(SubEvent::Retry), 0) << report();
   runFor(300ms);
   EXPECT_EQ(subscriptions.count(SubEvent::Terminated), 1) << report();
   EXPECT_FALSE(h.isValid());
}

INSTANTIATE_TEST_SUITE_P(Transports, KamailioSubscriptionTest, ::testing::ValuesIn(kTransports),
                         [](const auto& info) { return std::string(info.param.name); });

// A presence server that lets a watcher in only by the presentity's
// authorisation rules, of which it has none: every watcher stays pending.
class KamailioPendingSubscriptionTest : public KamailioSubscriptionTest
{
protected:
   void configure(tovrin::test::KamailioConfig& config) override
   {
      config.extraGlobal += "modparam(\"presence_xml\", \"force_active\", 0)\n"
                            "modparam(\"presence_xml\", \"integrated_xcap_server\", 1)\n";
   }
};

TEST_P(KamailioPendingSubscriptionTest, UnauthorisedWatcherIsPendingUntilItEnds)
{
   dum->send(dum->makeSubscription(address("bob"), account("carol"), "presence", 60,
                                   resip::Mime("application", "pidf+xml")));
   ASSERT_TRUE(runUntil([&] { return subscriptions.count(SubEvent::Pending) >= 1; }, 5s)) << report();
   ASSERT_GE(subscriptions.events.size(), 2u);
   EXPECT_EQ(subscriptions.events[0].kind, SubEvent::New) << report();
   EXPECT_EQ(subscriptions.events[1].kind, SubEvent::Pending) << report();
   EXPECT_EQ(subscriptions.events[1].state.rfind("pending", 0), 0u) << subscriptions.events[1].state;
   resip::ClientSubscriptionHandle h = subscriptions.events[1].handle;
   ASSERT_TRUE(h.isValid());
   EXPECT_EQ(h->getState(), resip::Pending);

   // Bob's state is not shown to a pending watcher.
   RawPresenceAgent bob(rawTransport(), kamailio->port(), "bob");
   ASSERT_TRUE(bob.connected());
   ASSERT_TRUE(bob.publishPidf(bob.pidfWithNote("private"), 60));
   ASSERT_EQ(statusCode(bob.awaitResponse("PUBLISH")), 200) << kamailio->logText();
   runFor(1s);
   for (const SubEvent* e : subscriptions.updates())
   {
      EXPECT_EQ(e->body.find("private"), std::string::npos) << e->body;
   }
   EXPECT_EQ(subscriptions.count(SubEvent::Active), 0) << report();

   h->end();
   ASSERT_TRUE(runUntil([&] { return subscriptions.count(SubEvent::Terminated) >= 1; }, 5s)) << report();
   EXPECT_EQ(presenceRequests("SUBSCRIBE").back().expires, "0") << report();
}

INSTANTIATE_TEST_SUITE_P(Transports, KamailioPendingSubscriptionTest, ::testing::ValuesIn(kTransports),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace presence_test
