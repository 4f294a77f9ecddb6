// Call flows between two DUMs on loopback, each with a small application:
// every flow is a list of steps (one side acts, then the test waits for
// an event on one side), and at its end each side's whole sequence of
// callbacks is compared, every handle the applications kept must report
// invalid and both DUMs must hold no dialog set.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include "call_app.h"
#include "dialog_sets.h"
#include "tests/dum/dum_node.h"
#include "sipstack/dum/AppDialogSet.h"
#include "sipstack/dum/Dialog.h"
#include "sipstack/dum/DialogSet.h"
#include "sipstack/dum/DialogSetId.h"
#include "sipstack/dum/DumShutdownHandler.h"
#include "sipstack/stack/CallId.h"

using namespace resip;
using invite_test::CallApp;
using invite_test::sdpNamed;

namespace
{

// Unscoped on purpose of printing: a failure message shows side 0 for the caller and 1 for the
// callee.
enum Side
{
   Caller,
   Callee
};

// The Refuse actions send nothing; they only set fields of the side's CallApp, which its next
// onOffer reads.
enum Action
{
   CallWithOffer,
   CallWithoutOffer,
   Ring180,
   EarlyMedia183,
   Accept,
   Reject486,
   Reject603,
   End,          // end() on the side's current session
   EndDialogSet, // the caller's AppDialogSet::end() before any session exists
   ReOffer,      // provideOffer(sdpName) on the connected session
   Refuse488,    // the side refuses the next re-offer with 488
   Redirect302,  // the callee sends the caller to carol on the same node
   UpdateOffer,  // updateOffer(sdpName) on the connected session
   Refuse491Twice, // the side refuses the next two re-offers with 491
   BothReOffer,  // both sides re-offer at once ("caller-reoffer", "callee-reoffer")
   CallWithSessionTimer, // CallWithOffer plus Session-Expires: number;refresher=sdpName
   Pause,        // the test waits number ms
   Nothing       // only the wait
};

// One action and the event that shows it has taken effect. The side that waits is often not the
// one that acts, since the proof is usually what the peer was told.
struct Step
{
   Side actor;
   Action action;
   // An SDP name for ReOffer and UpdateOffer, but the refresher for CallWithSessionTimer; null
   // where the action needs neither.
   const char* sdpName;
   Side waitSide;
   // Null means the step is finished as soon as its action returns.
   const char* waitEvent;
   // Seconds for CallWithSessionTimer, milliseconds for Pause.
   int number = 0;
};

using Setup = void (*)(dum_test::DumNode& caller, dum_test::DumNode& callee);

// The name also becomes the gtest parameter name, so it must be unique and made of letters and
// digits.
struct Flow
{
   const char* name;
   std::vector<Step> steps;
   // Written without "trying", which is filtered from the caller's record before the comparison.
   std::vector<std::string> callerEvents;
   std::vector<std::string> calleeEvents;
   // Profile settings made before the nodes start.
   Setup setup = nullptr;
};

// Both profiles need it, because the flows send UPDATE offers in both directions.
void allowUpdate(dum_test::DumNode& caller, dum_test::DumNode& callee)
{
   caller.profile->addSupportedMethod(UPDATE);
   callee.profile->addSupportedMethod(UPDATE);
}

// Session timers on one side: "timer" advertised, and intervals down to
// 1 s accepted so the test stays short.
void timersOn(dum_test::DumNode& node)
{
   node.profile->addSupportedOptionTag(Token("timer"));
   node.profile->setMinSessionExpires(1);
}

// With UPDATE allowed, a refresh can go without SDP, so neither application records an event for
// it.
void timersOnBothSides(dum_test::DumNode& caller, dum_test::DumNode& callee)
{
   allowUpdate(caller, callee);
   timersOn(caller);
   timersOn(callee);
}

// Leaving UPDATE out makes the refresh a re-INVITE, which the callee's application sees as one
// more offer.
void timersOnBothSidesWithoutUpdate(dum_test::DumNode& caller, dum_test::DumNode& callee)
{
   timersOn(caller);
   timersOn(callee);
}

// The caller asks for a session interval but does not run the timer itself, so no refresh comes
// and the callee has to end the call.
void timersOnCalleeOnly(dum_test::DumNode& caller, dum_test::DumNode& callee)
{
   allowUpdate(caller, callee);
   timersOn(callee);
}

// The second node is unnamed because only the caller's profile changes; the parameter is there to
// fit Setup.
void staleCallAfterOneSecond(dum_test::DumNode& caller, dum_test::DumNode&)
{
   caller.profile->setDefaultStaleCallTime(1);
}

// Lets gtest print a flow by its name instead of dumping the bytes of the struct.
std::ostream& operator<<(std::ostream& os, const Flow& f) { return os << f.name; }

// Steps every connected flow starts with: an offer in the INVITE, a 180
// without SDP, the 200 with the answer.
std::vector<Step> connect(std::vector<Step> rest)
{
   // The last of these steps waits for the callee's "confirmed", so the ACK has arrived before a
   // flow goes on to re-offer or end the call.
   std::vector<Step> steps = {
      {Caller, CallWithOffer, nullptr, Callee, "offer:caller-offer"},
      {Callee, Ring180, nullptr, Caller, "provisional:180"},
      {Callee, Accept, nullptr, Callee, "confirmed"},
   };
   steps.insert(steps.end(), rest.begin(), rest.end());
   return steps;
}

// These two lists must stay above kFlows: globals of one source file are initialized in the order
// they are defined, and kFlows copies them.
const std::vector<std::string> kCallerConnected = {"newSession", "provisional:180", "connected",
                                                   "answer:callee-answer"};
// Only this side has "confirmed", as it is the side that receives the ACK of the first INVITE.
const std::vector<std::string> kCalleeConnected = {"newSession", "offer:caller-offer", "connected",
                                                   "confirmed"};

// The first list is taken by value, so the shared constants stay as they are.
std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b)
{
   a.insert(a.end(), b.begin(), b.end());
   return a;
}

// Each entry gives the steps, then the complete callback lists of caller and callee, then an
// optional setup. An automatic retry or refresh has no step of its own and shows only in these
// lists: in GlareAgainOnTheRetryIsRejected one ReOffer step makes the callee record
// "offer:caller-hold" twice, while the caller records a single "offerRejected:491". Steps that arm
// a refusal have a null event, because nothing is sent until the next offer.
const Flow kFlows[] = {
   {"OfferInInviteAnswerIn200CallerEnds",
    connect({{Caller, End, nullptr, Callee, "terminated:RemoteBye"}}),
    plus(kCallerConnected, {"terminated:LocalBye"}),
    plus(kCalleeConnected, {"terminated:RemoteBye"})},
   {"OfferlessInviteOfferIn200AnswerInAckCalleeEnds",
    {{Caller, CallWithoutOffer, nullptr, Callee, "offerRequired"},
     {Callee, Accept, nullptr, Callee, "answer:caller-answer"},
     {Callee, End, nullptr, Caller, "terminated:RemoteBye"}},
    {"newSession", "offer:callee-offer", "connected", "terminated:RemoteBye"},
    {"newSession", "offerRequired", "connected", "confirmed", "answer:caller-answer",
     "terminated:LocalBye"}},
   {"EarlyMediaIn183",
    {{Caller, CallWithOffer, nullptr, Callee, "offer:caller-offer"},
     {Callee, EarlyMedia183, nullptr, Caller, "earlyMedia:callee-answer"},
     {Callee, Accept, nullptr, Callee, "confirmed"},
     {Callee, End, nullptr, Caller, "terminated:RemoteBye"}},
    {"newSession", "provisional:183", "earlyMedia:callee-answer", "connected",
     "terminated:RemoteBye"},
    plus(kCalleeConnected, {"terminated:LocalBye"})},
   {"HoldAndResumeByCaller",
    connect({{Caller, ReOffer, "caller-hold", Caller, "answer:callee-answer"},
             {Caller, ReOffer, "caller-resume", Caller, "answer:callee-answer"},
             {Caller, End, nullptr, Callee, "terminated:RemoteBye"}}),
    plus(kCallerConnected, {"answer:callee-answer", "answer:callee-answer", "terminated:LocalBye"}),
    plus(kCalleeConnected, {"offer:caller-hold", "offer:caller-resume", "terminated:RemoteBye"})},
   {"HoldAndResumeByCallee",
    connect({{Callee, ReOffer, "callee-hold", Callee, "answer:caller-answer"},
             {Callee, ReOffer, "callee-resume", Callee, "answer:caller-answer"},
             {Callee, End, nullptr, Caller, "terminated:RemoteBye"}}),
    plus(kCallerConnected, {"offer:callee-hold", "offer:callee-resume", "terminated:RemoteBye"}),
    plus(kCalleeConnected, {"answer:caller-answer", "answer:caller-answer", "terminated:LocalBye"})},
   {"ReInviteRefusedWith488KeepsTheCall",
    connect({{Callee, Refuse488, nullptr, Callee, nullptr},
             {Caller, ReOffer, "caller-hold", Caller, "offerRejected:488"},
             {Caller, ReOffer, "caller-resume", Caller, "answer:callee-answer"},
             {Callee, End, nullptr, Caller, "terminated:RemoteBye"}}),
    plus(kCallerConnected, {"offerRejected:488", "answer:callee-answer", "terminated:RemoteBye"}),
    plus(kCalleeConnected, {"offer:caller-hold", "offer:caller-resume", "terminated:LocalBye"})},
   {"CancelAfterProvisional",
    {{Caller, CallWithOffer, nullptr, Callee, "offer:caller-offer"},
     {Callee, Ring180, nullptr, Caller, "provisional:180"},
     {Caller, End, nullptr, Caller, "terminated:LocalCancel"}},
    {"newSession", "provisional:180", "terminated:LocalCancel"},
    {"newSession", "offer:caller-offer", "terminated:RemoteCancel"}},
   {"CancelBeforeProvisional",
    {{Caller, CallWithOffer, nullptr, Callee, "offer:caller-offer"},
     {Caller, EndDialogSet, nullptr, Callee, "terminated:RemoteCancel"}},
    {"newSession", "terminated:LocalCancel"},
    {"newSession", "offer:caller-offer", "terminated:RemoteCancel"}},
   {"Busy486",
    {{Caller, CallWithOffer, nullptr, Callee, "offer:caller-offer"},
     {Callee, Reject486, nullptr, Caller, "terminated:Rejected"}},
    {"newSession", "failure:486", "terminated:Rejected"},
    {"newSession", "offer:caller-offer", "terminated:Rejected"}},
   {"Decline603",
    {{Caller, CallWithOffer, nullptr, Callee, "offer:caller-offer"},
     {Callee, Reject603, nullptr, Caller, "terminated:Rejected"}},
    {"newSession", "failure:603", "terminated:Rejected"},
    {"newSession", "offer:caller-offer", "terminated:Rejected"}},
   {"RedirectFollowedInTheSameDialogSet",
    {{Caller, CallWithOffer, nullptr, Callee, "offer:caller-offer"},
     {Callee, Redirect302, nullptr, Callee, "offer:caller-offer"},
     {Callee, Accept, nullptr, Callee, "confirmed"},
     {Caller, End, nullptr, Callee, "terminated:RemoteBye"}},
    {"newSession", "connected", "answer:callee-answer", "terminated:LocalBye"},
    {"newSession", "offer:caller-offer", "terminated:Rejected", "newSession",
     "offer:caller-offer", "connected", "confirmed", "terminated:RemoteBye"}},
   {"CalleeEndsUnansweredWith480",
    {{Caller, CallWithOffer, nullptr, Callee, "offer:caller-offer"},
     {Callee, End, nullptr, Caller, "terminated:Rejected"}},
    {"newSession", "failure:480", "terminated:Rejected"},
    {"newSession", "offer:caller-offer", "terminated:Rejected"}},
   {"UpdateOffersBothWaysAnswerIn200",
    connect({{Caller, UpdateOffer, "caller-update", Caller, "answer:callee-answer"},
             {Callee, UpdateOffer, "callee-update", Callee, "answer:caller-answer"},
             {Caller, End, nullptr, Callee, "terminated:RemoteBye"}}),
    plus(kCallerConnected, {"answer:callee-answer", "offer:callee-update", "terminated:LocalBye"}),
    plus(kCalleeConnected, {"offer:caller-update", "answer:caller-answer", "terminated:RemoteBye"}),
    allowUpdate},
   {"UpdateRefusedWith488KeepsTheCall",
    connect({{Callee, Refuse488, nullptr, Callee, nullptr},
             {Caller, UpdateOffer, "caller-hold", Caller, "offerRejected:488"},
             {Caller, UpdateOffer, "caller-resume", Caller, "answer:callee-answer"},
             {Callee, End, nullptr, Caller, "terminated:RemoteBye"}}),
    plus(kCallerConnected, {"offerRejected:488", "answer:callee-answer", "terminated:RemoteBye"}),
    plus(kCalleeConnected, {"offer:caller-hold", "offer:caller-resume", "terminated:LocalBye"}),
    allowUpdate},
   // Each side gets a 491; the callee (which did not choose the Call-ID)
   // waits less and goes first, then the caller's offer follows.
   {"GlareEachSideRetriesOnce",
    connect({{Caller, BothReOffer, nullptr, Caller, "answer:callee-answer"},
             {Caller, End, nullptr, Callee, "terminated:RemoteBye"}}),
    plus(kCallerConnected, {"offer:callee-reoffer", "answer:callee-answer", "terminated:LocalBye"}),
    plus(kCalleeConnected, {"answer:caller-answer", "offer:caller-reoffer", "terminated:RemoteBye"})},
   {"GlareAgainOnTheRetryIsRejected",
    connect({{Callee, Refuse491Twice, nullptr, Callee, nullptr},
             {Caller, ReOffer, "caller-hold", Caller, "offerRejected:491"},
             {Caller, ReOffer, "caller-resume", Caller, "answer:callee-answer"},
             {Callee, End, nullptr, Caller, "terminated:RemoteBye"}}),
    plus(kCallerConnected, {"offerRejected:491", "answer:callee-answer", "terminated:RemoteBye"}),
    plus(kCalleeConnected,
         {"offer:caller-hold", "offer:caller-hold", "offer:caller-resume", "terminated:LocalBye"})},
   // A 6 s interval with the caller as refresher: without its refresh
   // (an UPDATE without SDP at 3 s, the callee allows UPDATE) the callee
   // would end the call after 4 s.
   {"SessionTimerRefreshedByCallerKeepsTheCall",
    {{Caller, CallWithSessionTimer, nullptr, Callee, "offer:caller-offer", 6},
     {Callee, Ring180, nullptr, Caller, "provisional:180"},
     {Callee, Accept, nullptr, Callee, "confirmed"},
     {Caller, Pause, nullptr, Caller, nullptr, 5000},
     {Caller, End, nullptr, Callee, "terminated:RemoteBye"}},
    plus(kCallerConnected, {"terminated:LocalBye"}),
    plus(kCalleeConnected, {"terminated:RemoteBye"}),
    timersOnBothSides},
   // Without UPDATE at the callee the refresh is a re-INVITE with the
   // caller's SDP: the callee answers it as an offer, the caller's
   // application is not told of the answer.
   {"SessionRefreshByReInviteWithoutUpdate",
    {{Caller, CallWithSessionTimer, nullptr, Callee, "offer:caller-offer", 6},
     {Callee, Ring180, nullptr, Caller, "provisional:180"},
     {Callee, Accept, nullptr, Callee, "confirmed"},
     {Caller, Nothing, nullptr, Callee, "offer:caller-offer"},
     {Caller, Pause, nullptr, Caller, nullptr, 1500},
     {Caller, End, nullptr, Callee, "terminated:RemoteBye"}},
    plus(kCallerConnected, {"terminated:LocalBye"}),
    plus(kCalleeConnected, {"offer:caller-offer", "terminated:RemoteBye"}),
    timersOnBothSidesWithoutUpdate},
   {"SessionNobodyRefreshesEndsWithBye",
    {{Caller, CallWithSessionTimer, "uac", Callee, "offer:caller-offer", 2},
     {Callee, Ring180, nullptr, Caller, "provisional:180"},
     {Callee, Accept, nullptr, Callee, "confirmed"},
     {Callee, Nothing, nullptr, Callee, "terminated:LocalBye"}},
    plus(kCallerConnected, {"terminated:RemoteBye"}),
    plus(kCalleeConnected, {"terminated:LocalBye"}),
    timersOnCalleeOnly},
   {"StaleCallIsCancelled",
    {{Caller, CallWithOffer, nullptr, Callee, "offer:caller-offer"},
     {Callee, Ring180, nullptr, Caller, "provisional:180"},
     {Caller, Nothing, nullptr, Caller, "terminated:LocalCancel"}},
    {"newSession", "provisional:180", "staleCall", "terminated:LocalCancel"},
    {"newSession", "offer:caller-offer", "terminated:RemoteCancel"},
    staleCallAfterOneSecond},
};

// Only the caller has a DialogSetHandler, so only its record can hold "trying". Dropping it keeps
// the comparison independent of whether and when a 100 arrives.
std::vector<std::string> withoutTrying(std::vector<std::string> events)
{
   events.erase(std::remove(events.begin(), events.end(), "trying"), events.end());
   return events;
}

// Holds a caller and a callee node with their applications. The flow, lookup and shutdown tests
// all build on it, and act() is their common way to drive a side.
class TwoSides : public ::testing::Test
{
protected:
   // Handlers and default From addresses are set before start(), while no DUM thread is running
   // yet.
   void SetUp() override
   {
      caller.dum->setInviteSessionHandler(&callerApp);
      caller.dum->setDialogSetHandler(&callerApp);
      callee.dum->setInviteSessionHandler(&calleeApp);
      caller.profile->setDefaultFrom(caller.aor("alice"));
      callee.profile->setDefaultFrom(callee.aor("bob"));
      caller.start();
      callee.start();
   }

   dum_test::DumNode& node(Side s) { return s == Caller ? caller : callee; }
   CallApp& app(Side s) { return s == Caller ? callerApp : calleeApp; }

   // Runs the step's action on the acting side's DUM thread, where its handles may be used. It
   // does not wait for the step's event; that is left to the loops that call it.
   void act(const Step& step)
   {
      CallApp& a = app(step.actor);
      dum_test::DumNode& n = node(step.actor);
      // The sleep stays on the test's thread. Inside run() it would hold the DUM thread, and with
      // it the session refresh that the pause is meant to leave time for.
      if (step.action == Pause)
      {
         std::this_thread::sleep_for(std::chrono::milliseconds(step.number));
         return;
      }
      // Handled outside run() because it involves both DUM threads and has to block until both
      // offers are made.
      if (step.action == BothReOffer)
      {
         bothReOffer();
         return;
      }
      n.run([&] {
         switch (step.action)
         {
         case CallWithOffer:
         case CallWithoutOffer:
         case CallWithSessionTimer:
         {
            const SdpContents offer = sdpNamed("caller-offer");
            // The target is bob on the callee node whoever acts, so the call actions belong to the
            // Caller. A null offer sends the INVITE without SDP, and the callee is then asked for
            // an offer.
            auto invite = n.dum->makeInviteSession(callee.aor("bob"), SharedPtr<UserProfile>(),
                                                   step.action == CallWithoutOffer ? nullptr : &offer);
            if (step.action == CallWithSessionTimer)
            {
               // Written straight into the request, so the interval is asked for even when the
               // caller's profile has no timer support, as in SessionNobodyRefreshesEndsWithBye.
               invite->header(h_SessionExpires).value() = static_cast<UInt32>(step.number);
               if (step.sdpName != nullptr)
               {
                  // "uac" names the caller as refresher, so the callee does not refresh and waits
                  // for the caller to do it.
                  invite->header(h_SessionExpires).param(p_refresher) = step.sdpName;
               }
            }
            // The dialog set already exists once the INVITE is made, and its id comes from that
            // message. Taking the handle now lets EndDialogSet cancel a call that has no session
            // to end yet.
            callerSet = n.dum->findDialogSet(DialogSetId(*invite))->getAppDialogSet()->getHandle();
            n.dum->send(invite);
            break;
         }
         case Ring180:
            // With false the answer stays out of the 180, so the caller records only
            // "provisional:180"; true in the next case sends it and adds an "earlyMedia" event.
            a.lastServer->provisional(180, false);
            break;
         case EarlyMedia183:
            a.lastServer->provisional(183, true);
            break;
         case Accept:
            // Takes no SDP: the application already gave its answer in onOffer, or its offer in
            // onOfferRequired.
            a.lastServer->accept();
            break;
         case Reject486:
            a.lastServer->reject(486);
            break;
         case Reject603:
            a.lastServer->reject(603);
            break;
         case End:
            // What goes out depends on the state of the call: a BYE once connected, a CANCEL from
            // a caller that has only heard ringing, a 480 from a callee that has not answered.
            a.current->end();
            break;
         case EndDialogSet:
            callerSet->end();
            break;
         case ReOffer:
            // On a connected session this sends a re-INVITE; the peer's answer comes back as
            // "answer:" plus its SDP name.
            a.current->provideOffer(sdpNamed(step.sdpName));
            break;
         case Refuse488:
            // Set on the callee's DUM thread, the same one that reads it in onOffer, so no lock is
            // needed. The count is left at 1, so one offer is refused.
            a.refuseReOfferWith = 488;
            break;
         case Refuse491Twice:
            a.refuseReOfferWith = 491;
            // Two are needed because the caller's DUM retries by itself after the first 491; the
            // second one is what its application hears of.
            a.refuseReOfferCount = 2;
            break;
         case UpdateOffer:
            // Sent as an UPDATE, so flows with this action need allowUpdate as their setup.
            a.current->updateOffer(sdpNamed(step.sdpName));
            break;
         // Pause and BothReOffer have returned before run(); they are listed so that the switch
         // names every Action. Only Nothing gets here.
         case Pause:
         case BothReOffer:
         case Nothing:
            break;
         case Redirect302:
         {
            // Carol is on the callee's own node, so the caller's second INVITE reaches the same
            // application. That replaces lastServer, and a following Accept answers the new
            // session, not the redirected one.
            NameAddrs contacts;
            contacts.push_back(callee.aor("carol"));
            a.lastServer->redirect(contacts);
            break;
         }
         }
      });
   }

   // Both sides offer before either sees the other's re-INVITE: the
   // callee's DUM thread is held until the caller's offer is out, so the
   // caller's re-INVITE waits in its queue behind the callee's own offer.
   void bothReOffer()
   {
      std::promise<void> callerSent;
      // A shared_future can be copied, so the posted command holds its own.
      std::shared_future<void> sent = callerSent.get_future().share();
      std::promise<void> calleeDone;
      std::future<void> done = calleeDone.get_future();
      // Posted rather than run, because the test's thread must go on and make the caller's offer
      // while this command blocks the callee.
      callee.dum->post(new dum_test::FunctionCommand([&, sent] {
         sent.wait();
         // Gives the caller's re-INVITE time to cross the loopback while the callee's thread is
         // still held.
         std::this_thread::sleep_for(std::chrono::milliseconds(100));
         calleeApp.current->provideOffer(sdpNamed("callee-reoffer"));
         calleeDone.set_value();
      }));
      caller.run([&] { callerApp.current->provideOffer(sdpNamed("caller-reoffer")); });
      // Released only after the caller's offer has been made; earlier, the callee might offer
      // first and there would be no glare.
      callerSent.set_value();
      // The command refers to locals of this method, so the method waits for it to finish before
      // returning.
      ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
   }

   // The applications outlive the nodes, whose threads call them.
   CallApp callerApp{"caller"};
   CallApp calleeApp{"callee"};
   dum_test::DumNode caller;
   dum_test::DumNode callee;
   // Filled in by the call actions, used by EndDialogSet, and expected to be invalid at the end of
   // a flow.
   AppDialogSetHandle callerSet;

   // Runs the three connect() steps on a fresh fixture. Their events occur once each, so it is
   // enough to look for presence, without the counting that the flow test needs.
   void connectCall()
   {
      for (const Step& step : connect({}))
      {
         act(step);
         CallApp& a = app(step.waitSide);
         ASSERT_TRUE(dum_test::waitFor([&] {
            auto ev = a.events.items();
            return std::find(ev.begin(), ev.end(), std::string(step.waitEvent)) != ev.end();
         })) << step.waitEvent;
      }
   }
};

class CallFlowTest : public TwoSides, public ::testing::WithParamInterface<Flow>
{
protected:
   void SetUp() override
   {
      // The base SetUp starts the nodes, so a flow's profile settings have to come before it.
      if (GetParam().setup != nullptr)
      {
         GetParam().setup(caller, callee);
      }
      TwoSides::SetUp();
   }
};

// Plays the steps in order, each one starting only after the event of the step before it. A failed
// wait prints what both sides saw, which usually shows where the flow stopped.
TEST_P(CallFlowTest, RunsToTheEndWithTheExpectedCallbacks)
{
   const Flow& flow = GetParam();
   for (const Step& step : flow.steps)
   {
      // A step waits for one more of its event than there was before it
      // acted (an answer may have the same name as an earlier one).
      CallApp& a = app(step.waitSide);
      // The null check comes first because a std::string must not be built from a null pointer.
      const auto countNow = [&] {
         auto ev = a.events.items();
         return step.waitEvent == nullptr
                   ? 0
                   : std::count(ev.begin(), ev.end(), std::string(step.waitEvent));
      };
      // Counted before the action, so an event that arrives at once is not missed. In
      // HoldAndResumeByCaller the connected caller already has one "answer:callee-answer", so the
      // hold step waits for 2 and the resume step for 3.
      const auto times = countNow() + 1;
      act(step);
      if (step.waitEvent == nullptr)
      {
         continue;
      }
      const bool seen = dum_test::waitFor([&] { return countNow() >= times; });
      ASSERT_TRUE(seen) << "waiting for " << step.waitEvent << "; caller saw "
                        << ::testing::PrintToString(callerApp.events.items()) << ", callee saw "
                        << ::testing::PrintToString(calleeApp.events.items());
      // The ACK of a re-INVITE's 2xx is on its way when the answer is told.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
   }
   for (Side s : {Caller, Callee})
   {
      // Checked before the handles, since sessions and their handles go away with their dialog
      // set.
      ASSERT_EQ(invite_test::settledDialogSetCount(node(s)), 0u) << "dialog sets left on side " << s;
      EXPECT_TRUE(invite_test::noneValid(node(s), app(s).sessions)) << "side " << s;
      // On the caller this handle was never set; on the callee it is the last incoming session,
      // which must be gone.
      node(s).run([&] { EXPECT_FALSE(app(s).lastServer.isValid()); });
   }
   caller.run([&] { EXPECT_FALSE(callerSet.isValid()); });
   // The lists are compared whole, so a missing, extra or reordered callback fails the flow.
   EXPECT_EQ(withoutTrying(callerApp.events.items()), flow.callerEvents);
   EXPECT_EQ(calleeApp.events.items(), flow.calleeEvents);
}

INSTANTIATE_TEST_SUITE_P(Flows, CallFlowTest, ::testing::ValuesIn(kFlows),
                         [](const ::testing::TestParamInfo<Flow>& info) { return std::string(info.param.name); });

// A Replaces or Target-Dialog value finds the connected session by its
// Call-ID and, when given, to-tag = the finder's tag, from-tag = the peer's.
using FindSessionTest = TwoSides;

// Looks up six references on each side of one connected call, then repeats a lookup after the call
// has ended.
TEST_F(FindSessionTest, MatchesCallIdAndBothTags)
{
   connectCall();
   struct Case
   {
      const char* name;
      bool rightCallId;
      int toTag;   // 0 absent, 1 right, 2 wrong
      int fromTag; // likewise
      bool earlyOnly;
      bool found;
      // The second value of the lookup: 0 with a session, 481 when nothing matches, 486 when
      // early-only meets a dialog that is already confirmed.
      int code;
   };
   const Case cases[] = {
      {"call-id only", true, 0, 0, false, true, 0},
      {"both tags", true, 1, 1, false, true, 0},
      {"tags swapped wrong", true, 2, 1, false, false, 481},
      {"wrong from-tag", true, 1, 2, false, false, 481},
      {"other call-id", false, 1, 1, false, false, 481},
      {"early-only on a confirmed call", true, 1, 1, true, false, 486},
   };
   DialogId calleeId;
   for (Side s : {Caller, Callee})
   {
      node(s).run([&] {
         InviteSessionHandle mine = app(s).current;
         ASSERT_TRUE(mine.isValid());
         const DialogId id = mine->getDialog().getId();
         // Overwritten on each pass. The callee comes last, so its id is the one left for the
         // lookup after the call.
         calleeId = id;
         for (const Case& c : cases)
         {
            CallId ref;
            ref.value() = c.rightCallId ? id.getCallId() : Data("elsewhere");
            if (c.toTag != 0)
            {
               // The wrong value is the peer's real tag, so a lookup that ignored which tag
               // belongs to which end would wrongly match.
               ref.param(p_toTag) = c.toTag == 1 ? id.getLocalTag() : id.getRemoteTag();
            }
            if (c.fromTag != 0)
            {
               ref.param(p_fromTag) = c.fromTag == 1 ? id.getRemoteTag() : Data("nobody");
            }
            if (c.earlyOnly)
            {
               // Naming the parameter on a non-const header is enough to add it; it is a flag
               // without a value.
               ref.param(p_earlyOnly);
            }
            auto found = node(s).dum->findInviteSession(ref);
            EXPECT_EQ(found.first.isValid(), c.found) << c.name << " side " << s;
            EXPECT_EQ(found.second, c.code) << c.name << " side " << s;
            // Comparing the pointers proves that the lookup returned this very session and not
            // merely some valid one.
            if (c.found && found.first.isValid())
            {
               EXPECT_EQ(found.first.get(), mine.get()) << c.name;
            }
         }
      });
   }
   // The event is null because act() does not look at it; the waits below do that work.
   act({Caller, End, nullptr, Callee, nullptr});
   // Four events from the connected call plus the termination make 5 on each side. Both are
   // awaited so that the lookup runs after the end of the call.
   ASSERT_TRUE(calleeApp.events.waitForSize(kCalleeConnected.size() + 1));
   ASSERT_TRUE(callerApp.events.waitForSize(kCallerConnected.size() + 1));
   // Once ended, the same reference finds nothing.
   callee.run([&] {
      CallId ref;
      ref.value() = calleeId.getCallId();
      // From the callee's point of view its own tag is the to-tag, as in the "both tags" case
      // above.
      ref.param(p_toTag) = calleeId.getLocalTag();
      const auto found = callee.dum->findInviteSession(ref);
      EXPECT_FALSE(found.first.isValid());
      EXPECT_EQ(found.second, 481);
   });
}

// Shutting down right after ending a call: the DUM can be deleted only
// once the BYE is answered, never with the call's dialog set still there.
class RecordingShutdown : public DumShutdownHandler
{
public:
   explicit RecordingShutdown(CallApp& app) : mApp(app) {}
   // The events are copied before done is set. The test reads the copy only after it sees done,
   // and the atomic flag makes the finished copy visible to its thread.
   void onDumCanBeDeleted() override { eventsAtDeletion = mApp.events.items(); done = true; }
   std::vector<std::string> eventsAtDeletion;
   std::atomic<bool> done{false};

private:
   CallApp& mApp;
};

// Checks the order of events at the moment of deletion, not just that the shutdown finishes.
TEST_F(TwoSides, ShutdownWaitsForTheByeAnswer)
{
   connectCall();
   RecordingShutdown shutdown(callerApp);
   // Both calls are made in one command, so the answer to the BYE cannot be handled between them
   // and the shutdown starts with the call still ending.
   caller.run([&] {
      callerApp.current->end();
      caller.dum->shutdown(&shutdown);
   });
   // The handler is a local that the DUM holds by pointer, so the test must see it called before
   // leaving.
   ASSERT_TRUE(dum_test::waitFor([&] { return shutdown.done.load(); }));
   // back() on an empty vector is undefined, so an empty record has to stop the test here.
   ASSERT_FALSE(shutdown.eventsAtDeletion.empty());
   EXPECT_EQ(shutdown.eventsAtDeletion.back(), "terminated:LocalBye");
   // The callback only reports that deletion is possible; the node still owns a running DUM that
   // can be asked for its count.
   caller.run([&] { EXPECT_EQ(caller.dum->dialogSetCount(), 0u); });
   // The callee's four events of a connected call plus its "terminated:RemoteBye".
   ASSERT_TRUE(calleeApp.events.waitForSize(kCalleeConnected.size() + 1));
   EXPECT_EQ(calleeApp.events.items().back(), "terminated:RemoteBye");
}

} // namespace
