// In-dialog requests and transfers between three DUMs on loopback (alice,
// bob, carol), each with a TransferApp: every flow is a list of steps (one
// side acts, then the test waits for an event on one side). At its end each
// side's whole sequence of callbacks is compared, every handle the
// applications kept must report invalid and no DUM may hold a dialog set.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "transfer_app.h"
#include "tests/dum_invite/dialog_sets.h"
#include "tests/dum/dum_node.h"
#include "sipstack/stack/GenericContents.h"
#include "sipstack/stack/PlainContents.h"

using namespace resip;
using transfer_test::TransferApp;

namespace
{

// The values index apps, nodes, kNames and Flow::events, so they have to stay 0, 1, 2 in the order
// of those arrays.
enum Who
{
   A,
   B,
   C
};

enum Action
{
   Call,           // actor calls target
   Ring,           // 180 on the actor's last incoming call
   Accept,         // 200 on the actor's last incoming call
   End,            // end() on the actor's session number `session`
   Refer,          // the actor's session `session` refers its peer to target
   ReferNoSub,     // the same with "Refer-Sub: false"
   ReferReplaces,  // session 0 refers its peer to target, replacing session 1
   SendRequests,   // INFO 5, INFO 6, MESSAGE, INFO 7, INFO 8 on session `session`
   RefuseInfos,    // the actor answers INFOs with 488 from now on
   RefuseRefers,   // the actor answers REFERs with 603 from now on
   Wait            // nothing: only the wait (for one more of the same event)
};

// One entry of a flow's script: act() carries out the first four fields on the actor's node, and
// the test body uses the last two for the wait.
struct Step
{
   Who actor;
   Action action;
   // Turned into an address for every action, even one that has no use for it. Steps such as
   // Accept or End therefore name the actor itself as a harmless filler.
   Who target;
   // Position in the actor's list of sessions, which grows as calls are made or received. Call,
   // Ring and Accept ignore it, and ReferReplaces uses sessions 0 and 1 whatever stands here.
   int session;
   Who waitSide;
   // Compared with the whole event text. A null pointer means the flow goes straight on to the
   // next step, as after RefuseInfos, which causes no event by itself.
   const char* waitEvent;
};

struct Flow
{
   const char* name;
   std::vector<Step> steps;
   // Expected callbacks indexed by Who, without any "trying". An empty list demands that the side
   // saw nothing, as carol in a flow between alice and bob.
   std::array<std::vector<std::string>, 3> events;
};

// GoogleTest prints a parameter through this operator, so a failure shows the flow's name instead
// of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const Flow& f) { return os << f.name; }

const char* const kNames[] = {"alice", "bob", "carol"};

// Lets the expected lists be joined from shared parts. The left side is taken by value and
// extended, so the constants stay unchanged. A bare brace list cannot be an operand, hence the
// spelled-out vectors in the table.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
   a.insert(a.end(), b.begin(), b.end());
   return a;
}

// alice calls bob, bob answers.
const std::vector<Step> kAliceCallsBob = {
   {A, Call, B, 0, B, "offer:alice-offer"},
   {B, Accept, B, 0, B, "confirmed"},
};
// What alice and bob see while kAliceCallsBob runs. The flows start with these steps, so their
// expected lists start with these two sequences.
const std::vector<std::string> kCallerSide = {"newSession", "connected", "answer:bob-answer"};
const std::vector<std::string> kCalleeSide = {"newSession", "offer:alice-offer", "connected",
                                              "confirmed"};

// Joins step lists in the given order, so that a flow can mix shared scripts with its own steps.
std::vector<Step> steps(std::initializer_list<std::vector<Step>> parts)
{
   std::vector<Step> all;
   for (const std::vector<Step>& part : parts)
   {
      all.insert(all.end(), part.begin(), part.end());
   }
   return all;
}

// With two lists a flow can be written without the outer braces that the initializer_list overload
// needs.
std::vector<Step> steps(const std::vector<Step>& a, const std::vector<Step>& b) { return steps({a, b}); }

// actor sends the requests on its first session and waits until each of
// its four INFOs got infoAnswer.
std::vector<Step> sendRequests(Who actor, const char* infoAnswer)
{
   // One step sends everything, then three Wait steps follow. As the test counts equal waits, the
   // four steps wait for the first, second, third and fourth infoAnswer. The MESSAGE has no wait
   // of its own: its answer is expected between the second and third INFO answers.
   std::vector<Step> s{{actor, SendRequests, actor, 0, actor, infoAnswer}};
   s.insert(s.end(), 3, Step{actor, Wait, actor, 0, actor, infoAnswer});
   return s;
}

// The order in which SendRequests issues them, with the MESSAGE in the middle. Both lists must
// follow that order, since a swapped pair fails the final comparison.
const std::vector<std::string> kRequestsSeen = {"info:Signal=5", "info:Signal=6", "message:hello",
                                                "info:Signal=7", "info:Signal=8"};
const std::vector<std::string> kRequestsAnswered = {"infoOk:200", "infoOk:200", "messageOk:200",
                                                    "infoOk:200", "infoOk:200"};

// In the blind transfer bob refers alice to carol: alice's new call becomes her session 1, and
// carol's 180 and 200 reach bob as notify:180 and notifyEnd:200. Bob then ends session 0 and alice
// session 1. In the attended one alice holds bob as session 0 and carol as session 1. Carol's side
// ends the replaced call, so alice has just session 0 left to end. The table is built from the
// constants above at start-up, so they must stay defined before it.
const Flow kFlows[] = {
   {"InfoAndMessageKeepTheirOrderBothWays",
    steps({kAliceCallsBob, sendRequests(A, "infoOk:200"), sendRequests(B, "infoOk:200"),
           {{A, End, A, 0, B, "terminated:RemoteBye"}}}),
    {kCallerSide + kRequestsAnswered + kRequestsSeen +
        std::vector<std::string>{"terminated:LocalBye"},
     kCalleeSide + kRequestsSeen + kRequestsAnswered +
        std::vector<std::string>{"terminated:RemoteBye"},
     {}}},
   {"InfoRefusedWith488KeepsTheCall",
    steps({kAliceCallsBob, {{B, RefuseInfos, B, 0, B, nullptr}}, sendRequests(A, "infoFailed:488"),
           {{B, End, B, 0, A, "terminated:RemoteBye"}}}),
    {kCallerSide + std::vector<std::string>{"infoFailed:488", "infoFailed:488", "messageOk:200",
                                            "infoFailed:488", "infoFailed:488",
                                            "terminated:RemoteBye"},
     kCalleeSide + kRequestsSeen + std::vector<std::string>{"terminated:LocalBye"},
     {}}},
   {"BlindTransferReportsTheNewCallToTheReferrer",
    steps(kAliceCallsBob, {{B, Refer, C, 0, C, "offer:referred-offer"},
                           {C, Ring, C, 0, B, "notify:180"},
                           {C, Accept, C, 0, B, "notifyEnd:200"},
                           {B, End, B, 0, A, "terminated:RemoteBye"},
                           {A, End, A, 1, C, "terminated:RemoteBye"}}),
    {kCallerSide + std::vector<std::string>{"refer", "newSession", "provisional:180", "connected",
                                            "answer:carol-answer", "terminated:RemoteBye",
                                            "terminated:LocalBye"},
     kCalleeSide + std::vector<std::string>{"referAccepted:202:sub", "notify:100", "notify:180",
                                            "notifyEnd:200", "terminated:LocalBye"},
     {"newSession", "offer:referred-offer", "connected", "confirmed", "terminated:RemoteBye"}}},
   {"AttendedTransferReplacesTheCallAtTheTarget",
    steps(kAliceCallsBob, {{A, Call, C, 0, C, "offer:alice-offer"},
                           {C, Accept, C, 0, C, "confirmed"},
                           {A, ReferReplaces, C, 0, C, "offer:referred-offer"},
                           {C, Accept, C, 0, A, "notifyEnd:200"},
                           {A, End, A, 0, B, "terminated:RemoteBye"},
                           {B, End, B, 1, C, "terminated:RemoteBye"}}),
    {kCallerSide + std::vector<std::string>{"newSession", "connected", "answer:carol-answer",
                                            "referAccepted:202:sub", "notify:100",
                                            "terminated:RemoteBye", "notifyEnd:200",
                                            "terminated:LocalBye"},
     kCalleeSide + std::vector<std::string>{"refer", "newSession", "connected",
                                            "answer:carol-answer", "terminated:RemoteBye",
                                            "terminated:LocalBye"},
     {"newSession", "offer:alice-offer", "connected", "confirmed", "newSession", "replaces:found",
      "offer:referred-offer", "terminated:LocalBye", "connected", "confirmed",
      "terminated:RemoteBye"}}},
   {"ReferWithoutSubscriptionSendsNoNotify",
    steps(kAliceCallsBob, {{B, ReferNoSub, C, 0, C, "offer:referred-offer"},
                           {C, Accept, C, 0, A, "answer:carol-answer"},
                           {A, End, A, 0, B, "terminated:RemoteBye"},
                           {A, End, A, 1, C, "terminated:RemoteBye"}}),
    {kCallerSide + std::vector<std::string>{"referNoSub", "newSession", "connected",
                                            "answer:carol-answer", "terminated:LocalBye",
                                            "terminated:LocalBye"},
     kCalleeSide + std::vector<std::string>{"referAccepted:202:nosub", "terminated:RemoteBye"},
     {"newSession", "offer:referred-offer", "connected", "confirmed", "terminated:RemoteBye"}}},
   {"ReferRefusedWith603KeepsTheCall",
    steps(kAliceCallsBob, {{A, RefuseRefers, A, 0, A, nullptr},
                           {B, Refer, C, 0, B, "referRejected:603"},
                           {B, ReferNoSub, C, 0, B, "referRejected:603"},
                           {B, End, B, 0, A, "terminated:RemoteBye"}}),
    {kCallerSide + std::vector<std::string>{"refer", "referNoSub", "terminated:RemoteBye"},
     kCalleeSide + std::vector<std::string>{"referRejected:603", "referRejected:603",
                                            "terminated:LocalBye"},
     {}}},
};

// No expected list mentions "trying", so it is taken out of a copy before comparing or printing.
// The waits look at the unfiltered events.
std::vector<std::string> withoutTrying(std::vector<std::string> events)
{
   events.erase(std::remove(events.begin(), events.end(), "trying"), events.end());
   return events;
}

class TransferFlowTest : public ::testing::TestWithParam<Flow>
{
protected:
   // Each node gets its handlers and profile before start(), because callbacks can arrive from its
   // thread once it runs.
   void SetUp() override
   {
      for (int i = 0; i < 3; ++i)
      {
         apps[i].dum = nodes[i].dum.get();
         nodes[i].dum->setInviteSessionHandler(&apps[i]);
         nodes[i].dum->setDialogSetHandler(&apps[i]);
         // Progress of a transfer comes back in NOTIFYs for the event "refer". Without this
         // handler the referring side could not record notify and notifyEnd events.
         nodes[i].dum->addClientSubscriptionHandler("refer", &apps[i]);
         nodes[i].profile->setDefaultFrom(nodes[i].aor(kNames[i]));
         // These methods have to be listed in the profile for the DUM to accept them as incoming
         // requests. Every side gets the same set, since each may be sender or receiver in some
         // flow.
         for (MethodTypes m : {INFO, MESSAGE, REFER, NOTIFY})
         {
            nodes[i].profile->addSupportedMethod(m);
         }
         // Accepted body types are kept per method: sipfrag carries the transfer's status in a
         // NOTIFY, while the INFO and MESSAGE types match the bodies built by SendRequests.
         nodes[i].profile->addSupportedMimeType(NOTIFY, SipFrag::getStaticType());
         nodes[i].profile->addSupportedMimeType(INFO, Mime("application", "dtmf-relay"));
         nodes[i].profile->addSupportedMimeType(MESSAGE, Mime("text", "plain"));
         nodes[i].start();
      }
   }

   // Performs the step's action within the actor node's run(). The lambda refers to local
   // variables, so run() must have finished it before act() returns. It does not wait for the
   // effect on any side, which is left to the test body.
   void act(const Step& step)
   {
      TransferApp& a = apps[step.actor];
      dum_test::DumNode& n = nodes[step.actor];
      const NameAddr target = nodes[step.target].aor(kNames[step.target]);
      n.run([&] {
         switch (step.action)
         {
         case Call:
         {
            // The name shows up at the called side as "offer:alice-offer". Calls made because of a
            // REFER carry "referred-offer" instead, which is how the expected lists tell them
            // apart.
            const SdpContents offer = invite_test::sdpNamed("alice-offer");
            n.dum->send(n.dum->makeInviteSession(target, SharedPtr<UserProfile>(), &offer));
            break;
         }
         case Ring:
            a.lastServer->provisional(180, false);
            break;
         case Accept:
            a.lastServer->accept();
            break;
         case End:
            // at() throws for a session number that does not exist, so a mistake in a flow's
            // script cannot read past the list.
            a.sessions.at(step.session)->end();
            break;
         // The two actions differ in the flag alone: true asks for the subscription and gives
         // "referAccepted:202:sub", false gives "referAccepted:202:nosub" and no NOTIFYs.
         case Refer:
         case ReferNoSub:
            a.sessions.at(step.session)->refer(target, step.action == Refer);
            break;
         case ReferReplaces:
            // The second handle names the call to be replaced. In the attended flow that is
            // alice's call to carol, so the target must be the peer of session 1, and carol
            // reports "replaces:found".
            a.sessions.at(0)->refer(target, a.sessions.at(1));
            break;
         case SendRequests:
         {
            InviteSessionHandle s = a.sessions.at(step.session);
            const Mime dtmf("application", "dtmf-relay");
            // All five requests are issued back to back without waiting for answers, which is what
            // puts their order to the test. The entry between 6 and 7 stands for the MESSAGE.
            for (const char* key : {"5", "6", "", "7", "8"})
            {
               if (*key == '\0')
               {
                  s->message(PlainContents(Data("hello")));
                  continue;
               }
               // For key 5 the body is "Signal=5" and "Duration=160" on two lines. The receiver's
               // event shows the first of them, "info:Signal=5".
               s->info(GenericContents(Data("Signal=") + key + "\r\nDuration=160\r\n", dtmf));
            }
            break;
         }
         case RefuseInfos:
            a.infoAnswer = 488;
            break;
         case RefuseRefers:
            a.referAnswer = TransferApp::ReferAnswer::Reject603;
            break;
         case Wait:
            break;
         }
      });
   }

   // The applications outlive the nodes, whose threads call them.
   TransferApp apps[3] = {TransferApp("alice"), TransferApp("bob"), TransferApp("carol")};
   // Must stay declared after apps: members are destroyed in reverse order, so the nodes go first.
   dum_test::DumNode nodes[3];
};

TEST_P(TransferFlowTest, RunsToTheEndWithTheExpectedCallbacks)
{
   const Flow& flow = GetParam();
   // Every wait made so far, with its side and event. It turns a repeated wait into a wait for one
   // more occurrence.
   std::vector<std::pair<Who, std::string>> waited;
   auto seenBy = [&](Who w) { return withoutTrying(apps[w].events.items()); };
   for (const Step& step : flow.steps)
   {
      act(step);
      if (step.waitEvent == nullptr)
      {
         continue;
      }
      waited.emplace_back(step.waitSide, step.waitEvent);
      // The current wait is already in the list, so the count is at least 1. In the 603 flow bob
      // waits twice for "referRejected:603": the second time the count is 2, and the first refusal
      // cannot satisfy it.
      const auto times = std::count(waited.begin(), waited.end(), waited.back());
      const bool seen = dum_test::waitFor([&] {
         auto ev = apps[step.waitSide].events.items();
         // More than the needed number is fine, since several answers may have arrived before the
         // first wait looks.
         return std::count(ev.begin(), ev.end(), std::string(step.waitEvent)) >= times;
      });
      // Later steps build on this one, so the flow stops here and prints what all three sides saw.
      ASSERT_TRUE(seen) << "waiting for " << step.waitEvent << " at " << kNames[step.waitSide]
                        << "; alice saw " << ::testing::PrintToString(seenBy(A)) << ", bob saw "
                        << ::testing::PrintToString(seenBy(B)) << ", carol saw "
                        << ::testing::PrintToString(seenBy(C));
      // Answers and ACKs on their way when the event is told.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
   }
   // The last step waits for one side's event, so all three sides are checked here for leftovers.
   // EXPECT lets every side report its own.
   for (int i = 0; i < 3; ++i)
   {
      EXPECT_EQ(invite_test::settledDialogSetCount(nodes[i]), 0u) << "dialog sets left at " << kNames[i];
      EXPECT_TRUE(invite_test::noneValid(nodes[i], apps[i].sessions)) << kNames[i];
      EXPECT_TRUE(invite_test::noneValid(nodes[i], apps[i].serverSubs)) << kNames[i];
      EXPECT_TRUE(invite_test::noneValid(nodes[i], apps[i].clientSubs)) << kNames[i];
      nodes[i].run([&] {
         // Set on a side that made a call because of a REFER. Elsewhere it is empty and there is
         // nothing to check.
         if (apps[i].lastInviteFromRefer)
         {
            // The target's embedded headers went into the INVITE, not its URI.
            EXPECT_FALSE(apps[i].lastInviteFromRefer->header(h_RequestLine).uri().hasEmbedded());
            EXPECT_FALSE(apps[i].lastInviteFromRefer->header(h_To).uri().hasEmbedded());
         }
      });
   }
   for (Who w : {A, B, C})
   {
      // Compared last and as whole sequences, so an extra, missing or swapped callback fails even
      // if every wait succeeded.
      EXPECT_EQ(seenBy(w), flow.events[w]) << kNames[w];
   }
}

// The flow's name becomes part of the test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Flows, TransferFlowTest, ::testing::ValuesIn(kFlows),
                         [](const ::testing::TestParamInfo<Flow>& info) { return std::string(info.param.name); });

} // namespace
