// Calls between DUMs of ours through Kamailio as registrar and
// record-routing proxy on 127.0.0.1: each party registers its account,
// alice calls bob by his address on the proxy's domain, both put the call
// on hold and take it back by re-INVITE, then a BYE ends it. Kamailio's
// log shows every in-dialog request of both sides passed through it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/dum_calls/kamailio_call_fixture.h"
#include "tests/dum_invite/dialog_sets.h"

using namespace std::chrono_literals;
using namespace resip;
using calls_test::Party;

namespace
{

struct ProxyCase
{
   const char* name;
   bool authenticateCalls; // the proxy challenges the INVITE
};

void PrintTo(const ProxyCase& c, std::ostream* os) { *os << c.name; }

const ProxyCase kProxyCases[] = {
   {"Open", false},
   {"CallsChallenged", true},
};

class KamailioCallTest : public calls_test::KamailioCallFixture,
                         public ::testing::WithParamInterface<ProxyCase>
{
protected:
   void SetUp() override { startProxy(GetParam().authenticateCalls); }
};

TEST_P(KamailioCallTest, CallThroughTheProxyHeldAndResumedBothWaysThenEnded)
{
   auto alice = registered("alice");
   auto bob = registered("bob");
   ASSERT_FALSE(HasFailure());

   ASSERT_TRUE(connectCall(*alice, *bob)) << alice->events() << "\n" << bob->events();

   // Hold and resume by alice, then by bob.
   struct ReOffer
   {
      Party* by;
      Party* peer;
      const char* sdp;
   };
   const ReOffer reOffers[] = {{alice.get(), bob.get(), "alice-hold"},
                               {alice.get(), bob.get(), "alice-resume"},
                               {bob.get(), alice.get(), "bob-hold"},
                               {bob.get(), alice.get(), "bob-resume"}};
   for (const ReOffer& r : reOffers)
   {
      const std::string answer = "answer:" + r.peer->name + "-answer";
      const std::size_t before = r.by->count(answer);
      r.by->node.run([&] {
         ASSERT_TRUE(r.by->app->current.isValid());
         r.by->app->current->provideOffer(invite_test::sdpNamed(r.sdp));
      });
      const std::size_t acks = from(*r.by, "ACK").size();
      EXPECT_TRUE(r.peer->waitFor(std::string("offer:") + r.sdp)) << r.peer->events();
      EXPECT_TRUE(r.by->waitFor(answer, before + 1)) << r.by->events();
      // The next offer waits for this ACK to reach the peer: a session
      // still waiting for one refuses to offer.
      EXPECT_TRUE(dum_test::waitFor([&] { return from(*r.by, "ACK").size() > acks; }, 3000))
         << kamailio->logText();
      std::this_thread::sleep_for(100ms);
   }

   alice->node.run([&] { alice->app->current->end(); });
   ASSERT_TRUE(bob->waitFor("terminated:RemoteBye")) << bob->events();
   ASSERT_TRUE(alice->waitFor("terminated:LocalBye")) << alice->events();

   EXPECT_EQ(alice->app->events.items(),
             (std::vector<std::string>{"newSession", "connected", "answer:bob-answer",
                                       "answer:bob-answer", "answer:bob-answer", "offer:bob-hold",
                                       "offer:bob-resume", "terminated:LocalBye"}));
   EXPECT_EQ(bob->app->events.items(),
             (std::vector<std::string>{"newSession", "offer:alice-offer", "connected", "confirmed",
                                       "offer:alice-hold", "offer:alice-resume",
                                       "answer:alice-answer", "answer:alice-answer",
                                       "terminated:RemoteBye"}));

   // Record-Route keeps the proxy in every in-dialog request of both sides.
   ASSERT_TRUE(kamailio->waitForRequests("BYE", 1, 3000ms)) << kamailio->logText();
   const auto aliceInvites = from(*alice, "INVITE");
   const auto bobInvites = from(*bob, "INVITE");
   const std::size_t challenge = GetParam().authenticateCalls ? 1 : 0;
   ASSERT_EQ(aliceInvites.size(), 3 + challenge) << kamailio->logText();
   EXPECT_EQ(bobInvites.size(), 2u) << kamailio->logText();
   EXPECT_EQ(from(*alice, "BYE").size(), 1u) << kamailio->logText();
   // (Kamailio takes the ACK of its own 407 before the script logs it.)
   EXPECT_GE(from(*alice, "ACK").size(), 3u) << kamailio->logText();
   EXPECT_GE(from(*bob, "ACK").size(), 2u) << kamailio->logText();
   const std::string callId = aliceInvites.front().callId;
   for (const auto& r : kamailio->receivedRequests())
   {
      if (r.method != "REGISTER")
      {
         EXPECT_EQ(r.callId, callId) << r.method << " from " << r.source;
      }
   }
   if (challenge)
   {
      // The first INVITE went without credentials and was challenged.
      EXPECT_EQ(aliceInvites[0].authUser, "<null>");
      EXPECT_EQ(aliceInvites[1].authUser, "alice");
   }

   // Only the registrations are left.
   for (Party* p : {alice.get(), bob.get()})
   {
      EXPECT_EQ(invite_test::settledDialogSetCount(p->node, 1), 1u) << p->name;
      EXPECT_TRUE(invite_test::noneValid(p->node, p->app->sessions)) << p->name;
   }
}

INSTANTIATE_TEST_SUITE_P(Proxies, KamailioCallTest, ::testing::ValuesIn(kProxyCases),
                         [](const auto& info) { return std::string(info.param.name); });


// bob holds the call right after answering alice's re-offer, before her
// ACK is in: the call of a user who presses hold as the other side's
// re-INVITE comes.
class HoldsBackApp : public calls_test::AnsweringApp
{
public:
   HoldsBackApp() : AnsweringApp("bob") {}
   void onOffer(InviteSessionHandle h, const SipMessage& msg, const SdpContents& sdp) override
   {
      AnsweringApp::onOffer(h, msg, sdp);
      if (invite_test::nameOf(sdp) == "alice-hold")
      {
         h->provideOffer(invite_test::sdpNamed("bob-hold"));
      }
   }
};

class KamailioOfferRaceTest : public calls_test::KamailioCallFixture
{
protected:
   void SetUp() override { startProxy(false); }
};

// Bob offers inside onOffer, right after answering alice's re-offer and
// before its ACK came: the offer must still go out once the ACK closes the
// exchange, and its answer come back.
TEST_F(KamailioOfferRaceTest, OfferMadeBeforeTheAckGoesOutAfterIt)
{
   auto alice = registered("alice");
   auto bob = registered("bob", std::make_unique<HoldsBackApp>());
   ASSERT_FALSE(HasFailure());
   ASSERT_TRUE(connectCall(*alice, *bob)) << alice->events() << "\n" << bob->events();

   alice->node.run([&] { alice->app->current->provideOffer(invite_test::sdpNamed("alice-hold")); });
   ASSERT_TRUE(alice->waitFor("answer:bob-answer", 2)) << alice->events();
   EXPECT_TRUE(alice->waitFor("offer:bob-hold")) << alice->events() << "\n" << bob->events();
   EXPECT_TRUE(bob->waitFor("answer:alice-answer")) << alice->events() << "\n" << bob->events();
   EXPECT_EQ(0, bob->count("offerRejected:491")) << bob->events();

   alice->node.run([&] { alice->app->current->end(); });
   EXPECT_TRUE(bob->waitFor("terminated:RemoteBye")) << bob->events();
}

} // namespace
