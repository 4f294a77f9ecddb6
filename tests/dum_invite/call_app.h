/*
 * Serves the invite tests as one handler object for both sessions and dialog sets, so a whole call
 * can be compared as a single ordered list of strings. The label that sdpNamed puts in a body is
 * read back by nameOf on the receiving side, so an event such as "answer:callee-answer" proves
 * whose SDP arrived. New sessions pass through keep, which sets the handles a test later acts on.
 * The handles and refusal fields have no lock of their own, so they belong to the DUM's thread
 * once it runs.
 */
#pragma once
// A small application on one side of the invite tests: it records each
// callback as a short text ("newSession", "answer:callee", ...), keeps every
// handle it was given, answers offers by itself unless told to refuse
// them, and offers when asked to.
//
// Threads: the callbacks run on its DUM's thread; the test reads the
// recorded events through the Recorder (locked) and acts on sessions only
// through DumNode::run.

#include <algorithm>
#include <string>
#include <vector>

#include "tests/dum/dum_node.h"
#include "sipstack/dum/ClientInviteSession.h"
#include "sipstack/dum/DialogSetHandler.h"
#include "sipstack/dum/InviteSessionHandler.h"
#include "sipstack/dum/ServerInviteSession.h"
#include "sipstack/stack/SdpContents.h"
#include "sipstack/stack/SipMessage.h"

namespace invite_test
{

// A minimal SDP whose session name tells the tests whose it is.
inline resip::SdpContents sdpNamed(const char* name)
{
   // The origin line and the media are the same for every name, so two bodies differ only in their
   // s= line.
   return resip::SdpContents(resip::Data("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=") + name +
                             "\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio 4000 RTP/AVP 0\r\n");
}

inline std::string nameOf(const resip::SdpContents& sdp)
{
   return std::string(sdp.session().name().c_str());
}

class CallApp : public resip::InviteSessionHandler, public resip::DialogSetHandler
{
public:
   // The side is the prefix of the names this app gives its SDP: "callee" leads to "callee-offer"
   // and "callee-answer".
   explicit CallApp(const char* side) : mSide(side) {}

   dum_test::Recorder<std::string> events;
   // Refuse the next offer of a re-INVITE or UPDATE with this code (0:
   // answer it), refuseReOfferCount times in a row.
   int refuseReOfferWith = 0;
   int refuseReOfferCount = 1;

   // Ended sessions stay in the list, so a test can check at the end that their handles have
   // become invalid.
   std::vector<resip::InviteSessionHandle> sessions;
   // Set for incoming calls only; on a side that only places calls it stays an invalid handle.
   resip::ServerInviteSessionHandle lastServer;
   // The newest session of either direction. When a call forks, that is the latest fork, whichever
   // one answers.
   resip::InviteSessionHandle current;

   // Whether the event was recorded; how many recorded events start with prefix.
   bool has(const std::string& event) const
   {
      const auto ev = events.items();
      return std::find(ev.begin(), ev.end(), event) != ev.end();
   }
   int count(const std::string& prefix) const
   {
      int n = 0;
      for (const std::string& e : events.items())
      {
         // Searching backwards from position 0 can match only at the start: "offer:" counts
         // "offer:caller-hold" but not "offerRejected:488".
         n += e.rfind(prefix, 0) == 0 ? 1 : 0;
      }
      return n;
   }

   void onTrying(resip::AppDialogSetHandle, const resip::SipMessage&) override { events.add("trying"); }

   void onNewSession(resip::ClientInviteSessionHandle h, OfferAnswerType, const resip::SipMessage&) override
   {
      // Kept before the event is recorded, so a test that waits for "newSession" finds the handles
      // already set.
      keep(h);
      events.add("newSession");
   }
   void onNewSession(resip::ServerInviteSessionHandle h, OfferAnswerType, const resip::SipMessage&) override
   {
      keep(h);
      lastServer = h;
      events.add("newSession");
   }
   void onFailure(resip::ClientInviteSessionHandle, const resip::SipMessage& msg) override
   {
      events.add("failure:" + std::to_string(msg.header(resip::h_StatusLine).statusCode()));
   }
   void onEarlyMedia(resip::ClientInviteSessionHandle, const resip::SipMessage&,
                     const resip::SdpContents& sdp) override
   {
      events.add("earlyMedia:" + nameOf(sdp));
   }
   void onProvisional(resip::ClientInviteSessionHandle, const resip::SipMessage& msg) override
   {
      events.add("provisional:" + std::to_string(msg.header(resip::h_StatusLine).statusCode()));
   }
   void onConnected(resip::ClientInviteSessionHandle, const resip::SipMessage&) override
   {
      events.add("connected");
   }
   void onConnected(resip::InviteSessionHandle, const resip::SipMessage&) override { events.add("connected"); }
   void onConnectedConfirmed(resip::InviteSessionHandle, const resip::SipMessage&) override
   {
      events.add("confirmed");
   }
   void onStaleCallTimeout(resip::ClientInviteSessionHandle) override { events.add("staleCall"); }
   void onTerminated(resip::InviteSessionHandle, TerminatedReason reason, const resip::SipMessage*) override
   {
      // Indexed by the numeric value of reason, so the order must follow TerminatedReason and a
      // new reason needs its entry here.
      static const char* names[] = {"Error",      "Timeout",      "Replaced",
                                    "LocalBye",   "RemoteBye",    "LocalCancel",
                                    "RemoteCancel", "Rejected",   "Referred"};
      events.add(std::string("terminated:") + names[reason]);
   }
   void onForkDestroyed(resip::ClientInviteSessionHandle) override { events.add("forkDestroyed"); }
   void onRedirected(resip::ClientInviteSessionHandle, const resip::SipMessage&) override
   {
      events.add("redirected");
   }
   void onAnswer(resip::InviteSessionHandle, const resip::SipMessage&, const resip::SdpContents& sdp) override
   {
      events.add("answer:" + nameOf(sdp));
   }
   void onOffer(resip::InviteSessionHandle h, const resip::SipMessage&, const resip::SdpContents& sdp) override
   {
      events.add("offer:" + nameOf(sdp));
      // The offer of the first INVITE comes before the session is connected, so it is answered
      // even while a refusal is set.
      if (refuseReOfferWith != 0 && h->isConnected())
      {
         // Copied first, because the field may be cleared before reject() uses the code.
         const int code = refuseReOfferWith;
         // With 491 and a count of 2, the first re-offer leaves 1 and the second reaches 0; both
         // are refused, and the third is answered.
         if (--refuseReOfferCount <= 0)
         {
            refuseReOfferWith = 0;
            refuseReOfferCount = 1;
         }
         h->reject(code);
         return;
      }
      h->provideAnswer(sdpNamed((mSide + "-answer").c_str()));
   }
   void onRemoteSdpChanged(resip::InviteSessionHandle, const resip::SipMessage&, const resip::SdpContents& sdp) override
   {
      events.add("sdpChanged:" + nameOf(sdp));
   }
   void onOfferRequestRejected(resip::InviteSessionHandle, const resip::SipMessage&) override
   {
      events.add("offerRequestRejected");
   }
   void onOfferRequired(resip::InviteSessionHandle h, const resip::SipMessage&) override
   {
      events.add("offerRequired");
      h->provideOffer(sdpNamed((mSide + "-offer").c_str()));
   }
   void onOfferRejected(resip::InviteSessionHandle, const resip::SipMessage* msg) override
   {
      // Without a response message the event is "offerRejected:0".
      events.add("offerRejected:" +
                 std::to_string(msg ? msg->header(resip::h_StatusLine).statusCode() : 0));
   }
   // The callbacks from here on record nothing, so INFO, MESSAGE and REFER traffic never shows in
   // a compared sequence.
   void onInfo(resip::InviteSessionHandle, const resip::SipMessage&) override {}
   void onInfoSuccess(resip::InviteSessionHandle, const resip::SipMessage&) override {}
   void onInfoFailure(resip::InviteSessionHandle, const resip::SipMessage&) override {}
   void onMessage(resip::InviteSessionHandle, const resip::SipMessage&) override {}
   void onMessageSuccess(resip::InviteSessionHandle, const resip::SipMessage&) override {}
   void onMessageFailure(resip::InviteSessionHandle, const resip::SipMessage&) override {}
   void onRefer(resip::InviteSessionHandle, resip::ServerSubscriptionHandle, const resip::SipMessage&) override {}
   void onReferNoSub(resip::InviteSessionHandle, const resip::SipMessage&) override {}
   void onReferRejected(resip::InviteSessionHandle, const resip::SipMessage&) override {}
   void onReferAccepted(resip::InviteSessionHandle, resip::ClientSubscriptionHandle, const resip::SipMessage&) override {}

private:
   // Client and server handles both convert to the common type, so current works for either
   // direction of call.
   void keep(resip::InviteSessionHandle h)
   {
      sessions.push_back(h);
      current = h;
   }
   std::string mSide;
};

} // namespace invite_test
