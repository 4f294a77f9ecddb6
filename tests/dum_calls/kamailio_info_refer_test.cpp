// In-dialog requests through Kamailio between DUMs of ours: DTMF keys as
// INFO (application/dtmf-relay) arrive in the order they were pressed, and
// a blind transfer: bob refers alice to carol, alice calls carol with the
// INVITE the REFER asked for and reports its progress to bob in NOTIFYs
// (or, for a REFER without subscription, reports nothing), bob hangs up,
// and the new call ends with a BYE.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "sipstack/dum/ClientSubscription.h"
#include "sipstack/dum/ClientSubscriptionHandler.h"
#include "sipstack/dum/ServerSubscription.h"
#include "sipstack/stack/GenericContents.h"
#include "tests/dum_calls/kamailio_call_fixture.h"

using namespace resip;
using calls_test::AnsweringApp;
using calls_test::Party;

namespace
{

// Cuts at the first CR or LF, so "SIP/2.0 200 OK\r\n" gives "SIP/2.0 200 OK". Without a line end
// the whole body is returned, and an empty body gives an empty string.
std::string firstLine(const Data& body)
{
   const std::string text(body.c_str(), body.size());
   return text.substr(0, text.find_first_of("\r\n"));
}

// The call application of a phone: answers calls, takes every INFO, and
// follows a REFER by calling its target (reporting to the referrer).
class PhoneApp : public AnsweringApp
{
public:
   // The name goes to the base class only; the member `side` below stays empty until phone() sets
   // it.
   explicit PhoneApp(const char* side) : AnsweringApp(side) {}

   void onInfo(InviteSessionHandle h, const SipMessage& info) override
   {
      const std::string type = info.exists(h_ContentType)
                                  ? std::string(info.header(h_ContentType).type().c_str()) + "/" +
                                       info.header(h_ContentType).subType().c_str()
                                  : "none";
      const Data body = info.getBodyData();
      // The body is recorded whole, line ends included, so that a test can compare it exactly. The
      // event is added before the 200 goes out: once the sender has seen its infoOk, this entry is
      // already there.
      events.add("info:" + type + ":" + std::string(body.c_str(), body.size()));
      h->acceptNIT(200);
   }
   void onInfoSuccess(InviteSessionHandle, const SipMessage& msg) override
   {
      events.add("infoOk:" + std::to_string(msg.header(h_StatusLine).statusCode()));
   }
   void onInfoFailure(InviteSessionHandle, const SipMessage& msg) override
   {
      events.add("infoFailed:" + std::to_string(msg.header(h_StatusLine).statusCode()));
   }
   // Takes the REFER with a 202 first, then calls the target. Passing `sub` to
   // makeInviteSessionFromRefer ties the new INVITE to the subscription, which is how its progress
   // reaches the referrer as NOTIFYs. The event holds the user part of Refer-To, such as
   // "refer:carol".
   void onRefer(InviteSessionHandle, ServerSubscriptionHandle sub, const SipMessage& refer) override
   {
      events.add("refer:" + std::string(refer.header(h_ReferTo).uri().user().c_str()));
      sub->send(sub->accept(202));
      const SdpContents offer = invite_test::sdpNamed((side + "-offer").c_str());
      SharedPtr<SipMessage> invite = dum->makeInviteSessionFromRefer(refer, account, sub, &offer);
      // No INVITE could be made from this REFER. The extra event shows up in the test's exact
      // event list, and there is nothing to send.
      if (!invite)
      {
         events.add("referUnusable");
         return;
      }
      dum->send(invite);
   }
   // Same as onRefer for a REFER without a subscription: there is no handle to accept or to pass
   // on, so the overload without one is used and the new call reports nothing to the referrer.
   void onReferNoSub(InviteSessionHandle h, const SipMessage& refer) override
   {
      events.add("referNoSub:" + std::string(refer.header(h_ReferTo).uri().user().c_str()));
      h->acceptReferNoSub();
      const SdpContents offer = invite_test::sdpNamed((side + "-offer").c_str());
      SharedPtr<SipMessage> invite = dum->makeInviteSessionFromRefer(refer, account, &offer);
      if (!invite)
      {
         events.add("referUnusable");
         return;
      }
      dum->send(invite);
   }
   void onReferAccepted(InviteSessionHandle, ClientSubscriptionHandle, const SipMessage& msg) override
   {
      events.add("referAccepted:" + std::to_string(msg.header(h_StatusLine).statusCode()));
   }
   void onReferRejected(InviteSessionHandle, const SipMessage& msg) override
   {
      events.add("referRejected:" + std::to_string(msg.header(h_StatusLine).statusCode()));
   }

   // Filled in by phone(). The two REFER callbacks use `dum` without a check, so a PhoneApp set up
   // in another way must have it set before a REFER can arrive. The pointer does not own the DUM,
   // which belongs to the party's node.
   std::string side;
   DialogUsageManager* dum = nullptr;
   SharedPtr<UserProfile> account;
};

// The referrer's view of the transfer: the sipfrag of each NOTIFY.
class ReferProgress : public ClientSubscriptionHandler
{
public:
   void onUpdatePending(ClientSubscriptionHandle h, const SipMessage& notify, bool) override
   {
      note("pending", h, notify);
   }
   void onUpdateActive(ClientSubscriptionHandle h, const SipMessage& notify, bool) override
   {
      note("active", h, notify);
   }
   void onUpdateExtension(ClientSubscriptionHandle h, const SipMessage& notify, bool) override
   {
      note("extension", h, notify);
   }
   // -1 tells DUM not to try again, so a failed request is not repeated behind the test's back.
   int onRequestRetry(ClientSubscriptionHandle, int, const SipMessage&) override { return -1; }
   void onTerminated(ClientSubscriptionHandle, const SipMessage* msg) override
   {
      // The subscription may end without a message, or with a response and not a NOTIFY. Only a
      // request carries a sipfrag to show; otherwise the entry is just "terminated:". A final
      // NOTIFY gives, for example, "terminated:SIP/2.0 200 OK".
      frags.add("terminated:" + (msg && msg->isRequest() ? firstLine(msg->getBodyData()) : std::string()));
   }
   void onNewSubscription(ClientSubscriptionHandle, const SipMessage&) override {}

   // Written on the DUM thread of the referrer and read by the test's thread, hence a Recorder and
   // not a plain vector.
   dum_test::Recorder<std::string> frags;

private:
   // Records the state with the first line of the sipfrag, as in "active:SIP/2.0 100 Trying", and
   // then answers the NOTIFY. onTerminated does not come through here and accepts nothing.
   void note(const char* state, ClientSubscriptionHandle h, const SipMessage& notify)
   {
      frags.add(std::string(state) + ":" + firstLine(notify.getBodyData()));
      h->acceptUpdate();
   }
};

// Text for failure messages; the brackets keep entries apart, since a status line has spaces of
// its own.
std::string joinedFrags(const ReferProgress& progress)
{
   std::string text = "NOTIFYs:";
   for (const auto& f : progress.frags.items())
   {
      text += " [" + f + "]";
   }
   return text;
}

class KamailioInfoReferTest : public calls_test::KamailioCallFixture
{
protected:
   void SetUp() override { startProxy(false); }

   // Makes a registered party whose application is a PhoneApp. `raw` keeps access to the
   // application after its ownership has moved into the Party, and is valid as long as the party
   // lives. `dum` and `account` can only be set after registered() returns, because the Party
   // creates both. Tests must call this before connecting a call, so that the fields and the
   // profile are ready when requests come in.
   std::unique_ptr<Party> phone(const char* user)
   {
      auto app = std::make_unique<PhoneApp>(user);
      PhoneApp* raw = app.get();
      raw->side = user;
      auto party = registered(user, std::move(app));
      raw->dum = party->node.dum.get();
      raw->account = party->account;
      // DUM refuses requests whose method or body type the profile does not list, so without these
      // entries the INFO, REFER or NOTIFY would not reach the callbacks above. The profile is
      // changed on the DUM thread because the node is already running.
      party->node.run([&] {
         MasterProfile& profile = *party->node.profile;
         for (MethodTypes m : {INFO, REFER, NOTIFY})
         {
            profile.addSupportedMethod(m);
         }
         profile.addSupportedMimeType(INFO, Mime("application", "dtmf-relay"));
         profile.addSupportedMimeType(NOTIFY, Mime("message", "sipfrag"));
      });
      return party;
   }
};

TEST_F(KamailioInfoReferTest, DtmfInfosArriveInOrderThroughTheProxy)
{
   auto alice = phone("alice");
   auto bob = phone("bob");
   // registered() reports a failed registration with EXPECT, which does not stop the test; this
   // check does, before a call is tried.
   ASSERT_FALSE(HasFailure());
   ASSERT_TRUE(connectCall(*alice, *bob)) << alice->events() << "\n" << bob->events();

   const std::string keys = "1234#*0";
   // The seven INFOs are requested in one go, without waiting for an answer in between, so the
   // order at bob depends on the stack and the proxy and not on pauses in the test.
   alice->node.run([&] {
      for (char key : keys)
      {
         const GenericContents dtmf(Data("Signal=") + Data(std::string(1, key)) + "\r\nDuration=160\r\n",
                                    Mime("application", "dtmf-relay"));
         alice->app->current->info(dtmf);
      }
   });
   // bob records an INFO before he answers it, so after seven 200s his list is complete and can be
   // read without a further wait.
   ASSERT_TRUE(alice->waitFor("infoOk:200", keys.size())) << alice->events();
   std::vector<std::string> got;
   for (const auto& e : bob->app->events.items())
   {
      // Tests for the prefix "info:"; the colon keeps out "infoOk:" and "infoFailed:" entries, and
      // call events such as "connected" are passed over too.
      if (e.rfind("info:", 0) == 0)
      {
         got.push_back(e);
      }
   }
   std::vector<std::string> want;
   for (char key : keys)
   {
      want.push_back(std::string("info:application/dtmf-relay:Signal=") + key + "\r\nDuration=160\r\n");
   }
   // Comparing whole lists catches a lost, doubled or swapped key as well as a changed body.
   EXPECT_EQ(got, want);
   // from() counts a CSeq once, so retransmissions do not raise the number above seven.
   EXPECT_EQ(from(*alice, "INFO").size(), keys.size()) << kamailio->logText();

   alice->node.run([&] { alice->app->current->end(); });
   EXPECT_TRUE(bob->waitFor("terminated:RemoteBye")) << bob->events();
}

// A row sets both what bob asks for and what must follow from it. The size of `frags` also serves
// as the number of NOTIFYs expected at the proxy: two with a subscription, none without.
struct TransferCase
{
   const char* name;
   bool referSub;               // the REFER asks for progress NOTIFYs
   const char* referEvent;      // what alice's application is told
   std::vector<std::string> frags; // the NOTIFYs bob gets
};

void PrintTo(const TransferCase& c, std::ostream* os) { *os << c.name; }

// RFC 3515: a NOTIFY right after the 202, then the INVITE's final answer
// ends the subscription. Without one (RFC 4488) no NOTIFY comes.
const TransferCase kTransferCases[] = {
   {"WithSubscription", true, "refer:carol", {"active:SIP/2.0 100 Trying", "terminated:SIP/2.0 200 OK"}},
   {"WithoutSubscription", false, "referNoSub:carol", {}},
};

class KamailioTransferTest : public KamailioInfoReferTest, public ::testing::WithParamInterface<TransferCase>
{
};

TEST_P(KamailioTransferTest, BlindTransferBobRefersAliceToCarol)
{
   const TransferCase& c = GetParam();
   ReferProgress progress; // outlives bob's DUM thread, which calls it
   auto alice = phone("alice");
   auto bob = phone("bob");
   auto carol = phone("carol");
   // A REFER subscribes to the event "refer", so the handler is registered under that name, and
   // before the REFER is sent.
   bob->node.run([&] { bob->node.dum->addClientSubscriptionHandler("refer", &progress); });
   ASSERT_FALSE(HasFailure());
   ASSERT_TRUE(connectCall(*alice, *bob)) << alice->events() << "\n" << bob->events();

   // The flag decides which callback runs at alice: onRefer when true, onReferNoSub when false.
   bob->node.run([&] { bob->app->current->refer(Party::aor("carol", kamailio->port()), c.referSub); });
   ASSERT_TRUE(carol->waitFor("confirmed")) << alice->events() << "\n" << bob->events() << "\n"
                                            << carol->events() << "\n" << kamailio->logText();
   ASSERT_TRUE(alice->waitFor("answer:carol-answer")) << alice->events();
   // The referrer learns the transfer worked (or, without a subscription,
   // just trusts it) and hangs up.
   ASSERT_TRUE(!c.referSub || dum_test::waitFor([&] {
      for (const auto& f : progress.frags.items())
      {
         // Entries begin with the state, as in "terminated:SIP/2.0 200 OK", so the status is
         // searched for inside the text. Waiting for it keeps bob's BYE from racing the last
         // NOTIFY.
         if (f.find("SIP/2.0 200") != std::string::npos)
         {
            return true;
         }
      }
      return false;
   })) << joinedFrags(progress);
   bob->node.run([&] { bob->app->current->end(); });
   ASSERT_TRUE(alice->waitFor("terminated:RemoteBye")) << alice->events();
   // alice's call now is the one with carol.
   alice->node.run([&] {
      // ASSERT_TRUE leaves only this lambda. The test itself would go on and then fail at the wait
      // for carol's "terminated:RemoteBye".
      ASSERT_TRUE(alice->app->current.isValid());
      EXPECT_TRUE(alice->app->current->isConnected());
      alice->app->current->end();
   });
   ASSERT_TRUE(carol->waitFor("terminated:RemoteBye")) << carol->events();
   // One LocalBye is enough: the call with bob ended as RemoteBye at alice, so this entry can only
   // come from the call with carol.
   ASSERT_TRUE(alice->waitFor("terminated:LocalBye", 1)) << alice->events();
   // Compared after both calls are over, so an unwanted NOTIFY had time to show up in the case
   // without a subscription.
   EXPECT_EQ(progress.frags.items(), c.frags);

   EXPECT_EQ(bob->app->events.items(),
             (std::vector<std::string>{"newSession", "offer:alice-offer", "connected", "confirmed",
                                       "referAccepted:202", "terminated:LocalBye"}));
   // Both of alice's calls are in one list because one application serves them: the first three
   // entries are the call with bob, and the second "newSession" opens the one with carol.
   EXPECT_EQ(alice->app->events.items(),
             (std::vector<std::string>{"newSession", "connected", "answer:bob-answer", c.referEvent,
                                       "newSession", "connected", "answer:carol-answer",
                                       "terminated:RemoteBye", "terminated:LocalBye"}));
   // The offer is again "alice-offer", since the REFER callbacks build the name from `side` just
   // as connectCall builds it from the party's name.
   EXPECT_EQ(carol->app->events.items(),
             (std::vector<std::string>{"newSession", "offer:alice-offer", "connected", "confirmed",
                                       "terminated:RemoteBye"}));
   const auto refers = from(*bob, "REFER");
   ASSERT_EQ(refers.size(), 1u) << kamailio->logText();
   EXPECT_EQ(from(*alice, "NOTIFY").size(), c.frags.size()) << kamailio->logText();
   // alice's call to carol went through the proxy as a call of its own.
   const auto invites = from(*alice, "INVITE");
   // The proxy does not challenge calls in this fixture, so there is one INVITE to bob and one to
   // carol, with no repeat carrying credentials.
   ASSERT_EQ(invites.size(), 2u) << kamailio->logText();
   EXPECT_NE(invites[0].callId, invites[1].callId);
}

// The case name becomes the end of the test's name, where GoogleTest allows no spaces or
// punctuation; names in the table must keep to letters and digits.
INSTANTIATE_TEST_SUITE_P(Transfers, KamailioTransferTest, ::testing::ValuesIn(kTransferCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
