// Subscriptions between two DUMs on 127.0.0.1: node a subscribes, node b
// serves with a ServerSubscriptionHandler. Covers the life of a
// subscription from both sides (first NOTIFY, updates, refresh, end by
// either side, expiry), refusals, the retry rule after the notifier ended
// it, a NOTIFY body the subscriber does not understand, and shutdown.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "sipstack/dum/DumShutdownHandler.h"
#include "tests/dum_subscription/subscription_fixture.h"

using namespace resip;
using namespace dum_test;
using namespace subs_test;

namespace
{

using Words = std::vector<std::string>;

// Node a holds the recording client handler and node b the recording server handler, both for
// "presence". A test sets the handlers' switches, calls subscribe(), waits for a recorder to reach
// a size and compares the words. Calls on a subscription go through the owning node's run().
class SubscriptionDumTest : public ::testing::Test
{
protected:
   // googletest calls SetUp() after the constructor, so both handlers are in place before the
   // nodes start.
   SubscriptionDumTest()
   {
      prepareNode(a, "watcher");
      prepareNode(b, "presentity");
      a.dum->addClientSubscriptionHandler("presence", &client);
      b.dum->addServerSubscriptionHandler("presence", &server);
   }

   void SetUp() override
   {
      a.start();
      b.start();
   }

   void subscribe(UInt32 expires = 120, const char* event = "presence")
   {
      a.run([&] {
         auto sub = a.dum->makeSubscription(b.aor("presentity"), a.profile, event, expires);
         ASSERT_TRUE(sub);
         a.dum->send(sub);
      });
   }

   // Taken from the first recorded event, whatever its word, so at least one event must have
   // arrived: front() on an empty list is undefined.
   ClientSubscriptionHandle firstClientHandle() const
   {
      return client.events.items().front().handle;
   }

   // The count is returned right after run(), so this relies on run() coming back only when the
   // lambda has finished.
   std::size_t setsOf(DumNode& node)
   {
      std::size_t n = 0;
      node.run([&] { n = node.dum->dialogSetCount(); });
      return n;
   }

   DumNode a;
   DumNode b;
   RecordingClientHandler client;
   RecordingServerHandler server;
};

TEST_F(SubscriptionDumTest, SubscriptionLivesUntilTheSubscriberEndsIt)
{
   subscribe();
   // One NOTIFY gives two events: onNewSubscription records "new", then onUpdateActive records
   // "active" with the body "open", which the server handler sends right after accepting.
   ASSERT_TRUE(client.events.waitForSize(2));
   EXPECT_EQ(client.words(), (Words{"new", "active"}));
   EXPECT_EQ(client.events.items()[1].body, "open");
   EXPECT_EQ(server.words(), (Words{"new"}));

   // A later update reaches the same subscription.
   b.run([&] {
      PlainContents body(Data("away"));
      server.first()->update(&body);
   });
   ASSERT_TRUE(client.events.waitForSize(3));
   EXPECT_EQ(client.events.items()[2].what, "active");
   EXPECT_EQ(client.events.items()[2].body, "away");
   EXPECT_EQ(client.events.items()[2].handle, firstClientHandle());

   // The subscriber's end reaches b as "expired-by-client" and then "terminated", and b's final
   // NOTIFY closes a's side. The recorder turns a NOTIFY into code 0, while a response would give
   // its status.
   a.run([&] { firstClientHandle()->end(); });
   ASSERT_TRUE(client.events.waitForSize(4));
   EXPECT_EQ(client.events.items()[3].what, "terminated");
   EXPECT_EQ(client.events.items()[3].code, 0) << "ended by the final NOTIFY";
   ASSERT_TRUE(server.events.waitForSize(3));
   EXPECT_EQ(server.words(), (Words{"new", "expired-by-client", "terminated"}));
   // The dialog sets may go a little after the last event, so the test polls for zero instead of
   // checking once. Only then is the handle expected to be invalid.
   EXPECT_TRUE(waitFor([&] { return setsOf(a) == 0 && setsOf(b) == 0; }));
   EXPECT_FALSE(firstClientHandle().isValid());
}

TEST_F(SubscriptionDumTest, PendingThenActive)
{
   // Set before subscribing, since the server handler reads it when the SUBSCRIBE arrives.
   server.pendingFirst = true;
   subscribe();
   ASSERT_TRUE(client.events.waitForSize(2));
   b.run([&] {
      // The state changes before the update, so that the NOTIFY is reported as active; the other
      // way round it would go out while still pending.
      server.first()->setSubscriptionState(Active);
      PlainContents body(Data("open"));
      server.first()->update(&body);
   });
   ASSERT_TRUE(client.events.waitForSize(3));
   EXPECT_EQ(client.words(), (Words{"new", "pending", "active"}));
   a.run([&] { EXPECT_EQ(firstClientHandle()->getState(), Active); });
}

TEST_F(SubscriptionDumTest, RefreshReachesTheNotifierBeforeExpiry)
{
   // Two seconds: the refresh goes out after one.
   subscribe(2);
   ASSERT_TRUE(client.events.waitForSize(2));
   ASSERT_TRUE(server.events.waitForSize(2, 4000)) << "no refresh came";
   EXPECT_EQ(server.words(), (Words{"new", "refresh"}));
   // Still alive: a refreshed subscription does not expire at the notifier.
   std::this_thread::sleep_for(std::chrono::milliseconds(1500));
   // About 2.5 s have passed: the refresh at 1 s plus 1.5 s of sleep, beyond the 2 s first asked
   // for. Further refreshes may have come meanwhile, so the test looks only for "expired" instead
   // of comparing the whole sequence.
   for (const std::string& w : server.words())
   {
      EXPECT_NE(w, "expired");
   }
}

struct RefusalCase
{
   const char* name;
   const char* event; // the server handler only serves "presence"
   int rejectCode;    // the server handler's answer (0: accepts)
   int expected;
};

class SubscriptionRefusalTest : public SubscriptionDumTest,
                                public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(SubscriptionRefusalTest, FailureAnswerEndsTheSubscription)
{
   const RefusalCase& c = GetParam();
   server.rejectCode = c.rejectCode;
   // Node a needs its own handler for the event, because makeSubscription() makes no request for
   // an event without one. For "dialog" only a gets a handler, so b has none to ask.
   a.dum->addClientSubscriptionHandler(c.event, &client);
   subscribe(120, c.event);
   ASSERT_TRUE(client.events.waitForSize(1));
   EXPECT_EQ(client.words(), (Words{"terminated"}));
   EXPECT_EQ(client.events.items()[0].code, c.expected);
   EXPECT_TRUE(waitFor([&] { return setsOf(a) == 0 && setsOf(b) == 0; }));
}

// In the second case the server handler would accept, so 489 can only come from b's DUM finding no
// handler for "dialog".
const RefusalCase refusalCases[] = {
   {"Forbidden", "presence", 403, 403},
   {"UnknownEvent", "dialog", 0, 489},
};

INSTANTIATE_TEST_SUITE_P(Refusals, SubscriptionRefusalTest, ::testing::ValuesIn(refusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct NotifierEndCase
{
   const char* name;
   TerminateReason reason;
   int retryAfter;
   // Here -1 declines, 0 subscribes again at once, and a positive number is the wait in seconds.
   int retryAnswer;       // what the subscriber's handler answers when asked
   bool asked;            // whether onRequestRetry is asked at all
   int offered;           // the seconds it is offered
   bool subscribesAgain;  // a new SUBSCRIBE reaches the notifier
   int minDelayMs;        // no sooner than this
};

class NotifierEndTest : public SubscriptionDumTest,
                        public ::testing::WithParamInterface<NotifierEndCase>
{
};

// The size waited for tells the path taken. With a retry agreed, the client hears new, active,
// retry, new, active: five events. Declined, it hears new, active, retry, terminated: four. Not
// asked, it hears new, active, terminated: three.
TEST_P(NotifierEndTest, RetryFollowsTheHandlersAnswer)
{
   const NotifierEndCase& c = GetParam();
   client.retryAnswer = c.retryAnswer;
   subscribe();
   ASSERT_TRUE(client.events.waitForSize(2));
   // Taken before end(), so the measured time cannot come out shorter than the real wait.
   const auto ended = std::chrono::steady_clock::now();
   b.run([&] { server.first()->end(c.reason, nullptr, c.retryAfter); });
   ASSERT_TRUE(server.events.waitForSize(2));
   EXPECT_EQ(server.words()[1], "terminated");

   if (c.asked)
   {
      ASSERT_TRUE(client.events.waitForSize(3));
      const ClientEvent retry = client.events.items()[2];
      EXPECT_EQ(retry.what, "retry");
      EXPECT_EQ(retry.code, c.offered);
   }
   if (c.subscribesAgain)
   {
      // The 6 s limit is below the 7 s offered in ProbationOffersRetryAfter, so that case passes
      // only if the handler's answer of 1 s decides the wait, not the offer.
      ASSERT_TRUE(server.events.waitForSize(3, 6000)) << "no new SUBSCRIBE";
      EXPECT_EQ(server.words()[2], "new");
      EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - ended)
                   .count(),
                c.minDelayMs);
      // The new subscription is announced like the first one.
      ASSERT_TRUE(client.events.waitForSize(5));
      EXPECT_EQ(client.words(), (Words{"new", "active", "retry", "new", "active"}));
      EXPECT_NE(client.events.items()[3].handle, firstClientHandle());
      EXPECT_FALSE(firstClientHandle().isValid());
   }
   else
   {
      ASSERT_TRUE(client.events.waitForSize(c.asked ? 4 : 3));
      EXPECT_EQ(client.events.items().back().what, "terminated");
      EXPECT_EQ(client.events.items().back().code, 0);
      // Leaves time for an unwanted SUBSCRIBE to arrive: b must stay at its two events, "new" and
      // "terminated".
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_EQ(server.events.size(), 2u) << "subscribed again";
      EXPECT_TRUE(waitFor([&] { return setsOf(a) == 0; }));
   }
}

// NoResource and Rejected end without asking; Deactivated, Probation and Timeout ask, and the
// answer decides.
const NotifierEndCase notifierEndCases[] = {
   {"NoResourceIsFinal", TerminateReason::NoResource, 0, 0, false, 0, false, 0},
   {"RejectedIsFinal", TerminateReason::Rejected, 0, 0, false, 0, false, 0},
   {"DeclinedRetry", TerminateReason::Deactivated, 0, -1, true, 0, false, 0},
   {"DeactivatedRetriesAtOnce", TerminateReason::Deactivated, 0, 0, true, 0, true, 0},
   {"ProbationOffersRetryAfter", TerminateReason::Probation, 7, 1, true, 7, true, 1000},
   {"RetryAfterAnswerHonoured", TerminateReason::Timeout, 0, 2, true, 0, true, 2000},
};

INSTANTIATE_TEST_SUITE_P(NotifierEnds, NotifierEndTest, ::testing::ValuesIn(notifierEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SubscriptionDumTest, UnknownNotifyBodyIsRefusedWith415)
{
   // a understands only pidf documents.
   a.profile->clearSupportedMimeTypes(NOTIFY);
   // The clearing dropped the text/plain and message/sipfrag that prepareNode() had added, so b's
   // text/plain body no longer fits.
   a.profile->addSupportedMimeType(NOTIFY, Mime("application", "pidf+xml"));
   subscribe();
   ASSERT_TRUE(server.events.waitForSize(2));
   EXPECT_EQ(server.events.items()[1].what, "rejected");
   EXPECT_EQ(server.events.items()[1].code, 415);
   EXPECT_EQ(client.named("active").size(), 0u);
}

TEST_F(SubscriptionDumTest, RejectedUpdateReachesTheNotifierWithItsReason)
{
   client.rejectCode = 400;
   // A plain string, unlike the atomic code, so it must be set before a NOTIFY can arrive.
   client.rejectReason = "Only notifies for refers are allowed.";
   subscribe();
   ASSERT_TRUE(server.events.waitForSize(2));
   EXPECT_EQ(server.events.items()[1].what, "rejected");
   EXPECT_EQ(server.events.items()[1].code, 400);
   EXPECT_EQ(server.events.items()[1].reason, "Only notifies for refers are allowed.");
   // Not a reason to end: the notifier's next update still goes out.
   client.rejectCode = 0;
   b.run([&] {
      PlainContents body(Data("busy"));
      server.first()->update(&body);
   });
   // The recorder notes an update before rejecting it, so the refused "open" is event 1 and "busy"
   // is event 2.
   ASSERT_TRUE(client.events.waitForSize(3));
   EXPECT_EQ(client.events.items()[2].body, "busy");
}

// A REFER we send: the notifier's "refer" NOTIFYs make a subscription of
// the REFER's set with no SUBSCRIBE of ours, ended by the final NOTIFY.
TEST_F(SubscriptionDumTest, ReferSentGetsItsNotifiesAsASubscription)
{
   RecordingClientHandler referClient;
   a.dum->addClientSubscriptionHandler("refer", &referClient);
   b.dum->addServerSubscriptionHandler("refer", &server);
   a.run([&] {
      auto refer = a.dum->makeOutOfDialogRequest(b.aor("presentity"), a.profile, REFER);
      ASSERT_TRUE(refer);
      refer->header(h_ReferTo) = NameAddr("<sip:carol@127.0.0.1>");
      a.dum->send(refer);
   });
   ASSERT_TRUE(referClient.events.waitForSize(2));
   EXPECT_EQ(referClient.words(), (Words{"new", "active"}));
   EXPECT_EQ(referClient.events.items()[1].body.rfind("SIP/2.0 100 Trying", 0), 0u)
      << referClient.events.items()[1].body;
   // The final NOTIFY carries the outcome of the REFER as a fragment, which onTerminated records
   // as the body.
   b.run([&] {
      SipFrag done;
      done.message().header(h_StatusLine).statusCode() = 200;
      done.message().header(h_StatusLine).reason() = "OK";
      server.first()->end(TerminateReason::NoResource, &done);
   });
   ASSERT_TRUE(referClient.events.waitForSize(3));
   EXPECT_EQ(referClient.events.items()[2].what, "terminated");
   EXPECT_EQ(referClient.events.items()[2].body.rfind("SIP/2.0 200 OK", 0), 0u);
   EXPECT_TRUE(waitFor([&] { return setsOf(a) == 0 && setsOf(b) == 0; }));
}

TEST_F(SubscriptionDumTest, ReferSentWithoutNotifyTimesOut)
{
   RecordingClientHandler referClient;
   a.dum->addClientSubscriptionHandler("refer", &referClient);
   b.dum->addServerSubscriptionHandler("refer", &server);
   // Node b answers the REFER with 202 but sends no NOTIFY, which leaves a waiting.
   server.notifyOnAccept = false;
   a.run([&] {
      auto refer = a.dum->makeOutOfDialogRequest(b.aor("presentity"), a.profile, REFER);
      ASSERT_TRUE(refer);
      refer->header(h_ReferTo) = NameAddr("<sip:carol@127.0.0.1>");
      a.dum->send(refer);
   });
   // 64*T1 is 3.2 s with the nodes' short timers.
   ASSERT_TRUE(referClient.events.waitForSize(2, 8000));
   EXPECT_EQ(referClient.words(), (Words{"no-notify", "terminated"}));
   // The recorder gives -1 when onTerminated comes without a message: a ran out of time, no answer
   // ended it.
   EXPECT_EQ(referClient.events.items()[1].code, -1);
   EXPECT_TRUE(waitFor([&] { return setsOf(a) == 0; }));
}

// A handler that throws before answering leaves nothing unanswered: the
// request or NOTIFY gets 500, and the DUM goes on.
TEST_F(SubscriptionDumTest, ThrowingServerHandlerAnswers500)
{
   server.throwOnNew = true;
   subscribe();
   ASSERT_TRUE(client.events.waitForSize(1));
   EXPECT_EQ(client.words(), (Words{"terminated"}));
   EXPECT_EQ(client.events.items()[0].code, 500);
   ASSERT_TRUE(server.events.waitForSize(2));
   EXPECT_EQ(server.words(), (Words{"new", "terminated"}));
}

TEST_F(SubscriptionDumTest, ThrowingClientHandlerAnswers500)
{
   // The throw comes after the recording and before any answer, so the failed update counts as
   // event 1 and the 500 is not the handler's own.
   client.throwOnUpdate = true;
   subscribe();
   ASSERT_TRUE(server.events.waitForSize(2));
   EXPECT_EQ(server.events.items()[1].what, "rejected");
   EXPECT_EQ(server.events.items()[1].code, 500);
   // The subscription itself lives on.
   client.throwOnUpdate = false;
   b.run([&] {
      PlainContents body(Data("busy"));
      server.first()->update(&body);
   });
   ASSERT_TRUE(client.events.waitForSize(3));
   EXPECT_EQ(client.events.items()[2].body, "busy");
}

class ShutdownRecorder : public DumShutdownHandler
{
public:
   void onDumCanBeDeleted() override { done = true; }
   std::atomic<bool> done{false};
};

TEST_F(SubscriptionDumTest, ShutdownWaitsForTheUnsubscribe)
{
   subscribe();
   ASSERT_TRUE(client.events.waitForSize(2));
   ShutdownRecorder shutdown;
   a.run([&] {
      // Both calls sit in one lambda, so the shutdown starts while the unsubscribe is still under
      // way.
      firstClientHandle()->end();
      a.dum->shutdown(&shutdown);
   });
   ASSERT_TRUE(waitFor([&] { return shutdown.done.load(); }));
   // The end was complete before the DUM said it could go.
   EXPECT_EQ(client.events.items().back().what, "terminated");
   // Code 0 means the final NOTIFY arrived; a subscription dropped without a message would give
   // -1.
   EXPECT_EQ(client.events.items().back().code, 0);
   ASSERT_TRUE(server.events.waitForSize(3));
   EXPECT_EQ(server.words(), (Words{"new", "expired-by-client", "terminated"}));
}

} // namespace
