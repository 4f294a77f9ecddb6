#pragma once
// The call test application with in-dialog requests and transfers: it
// records INFO, MESSAGE and REFER callbacks and the "refer" subscription's
// NOTIFYs as short texts ("info:Signal=5", "notify:180", ...), answers the
// peer's requests as the test sets it up, and follows a REFER it accepts by
// making the INVITE from it, as the SDK does.
//
// Threads: the callbacks run on its DUM's thread; the test reads the events
// through the Recorder and acts on handles only through DumNode::run.

#include <string>
#include <vector>

#include "tests/dum_invite/call_app.h"
#include "sipstack/dum/ClientSubscription.h"
#include "sipstack/dum/ClientSubscriptionHandler.h"
#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/InviteSession.h"
#include "sipstack/dum/ServerSubscription.h"
#include "sipstack/stack/CallId.h"
#include "sipstack/stack/SipFrag.h"

namespace transfer_test
{

inline std::string bodyText(const resip::SipMessage& msg)
{
   std::string text = msg.getBodyData().c_str();
   // The first line is enough to tell bodies apart.
   return text.substr(0, text.find("\r\n"));
}

inline int codeOf(const resip::SipMessage& msg) { return msg.header(resip::h_StatusLine).statusCode(); }

// The status a refer NOTIFY reports, 0 for a body that is no readable
// sipfrag.
inline int sipfragStatus(const resip::SipMessage& notify)
{
   auto* frag = dynamic_cast<resip::SipFrag*>(notify.getContents());
   if (frag == nullptr)
   {
      return 0;
   }
   try
   {
      return frag->message().header(resip::h_StatusLine).statusCode();
   }
   catch (const resip::BaseException&)
   {
      return 0;
   }
}

class TransferApp : public invite_test::CallApp, public resip::ClientSubscriptionHandler
{
public:
   enum class ReferAnswer
   {
      Follow, // accept and make the INVITE from the REFER
      Reject603,
      Hold    // leave it to the test
   };

   explicit TransferApp(const char* side) : CallApp(side) {}

   // The DUM the application runs in (set before its node starts).
   resip::DialogUsageManager* dum = nullptr;

   // What the application does with the peer's requests.
   int infoAnswer = 200; // 0: hold it, the test answers later
   // How many INFOs get infoAnswer before the rest are held (-1: all).
   int infoAnswersLeft = -1;
   ReferAnswer referAnswer = ReferAnswer::Follow;

   std::vector<resip::ServerSubscriptionHandle> serverSubs;
   std::vector<resip::ClientSubscriptionHandle> clientSubs;
   resip::SharedPtr<resip::SipMessage> lastInviteFromRefer;
   // An incoming INVITE with Replaces: what findInviteSession said.
   std::pair<resip::InviteSessionHandle, int> replacesFound{resip::InviteSessionHandle(), -1};

   void onNewSession(resip::ServerInviteSessionHandle h, OfferAnswerType oa,
                     const resip::SipMessage& invite) override
   {
      CallApp::onNewSession(h, oa, invite);
      if (!invite.exists(resip::h_Replaces))
      {
         return;
      }
      replacesFound = dum->findInviteSession(invite.header(resip::h_Replaces));
      events.add(replacesFound.first.isValid() ? "replaces:found"
                                                : "replaces:" + std::to_string(replacesFound.second));
      if (replacesFound.first.isValid())
      {
         // The SDK ends the call the new one replaces.
         replacesFound.first->end();
      }
   }

   void onInfo(resip::InviteSessionHandle h, const resip::SipMessage& info) override
   {
      events.add("info:" + bodyText(info));
      if (infoAnswersLeft == 0)
      {
         return;
      }
      if (infoAnswersLeft > 0)
      {
         --infoAnswersLeft;
      }
      if (infoAnswer >= 300)
      {
         h->rejectNIT(infoAnswer);
      }
      else if (infoAnswer != 0)
      {
         h->acceptNIT(infoAnswer);
      }
   }
   void onInfoSuccess(resip::InviteSessionHandle, const resip::SipMessage& r) override
   {
      events.add("infoOk:" + std::to_string(codeOf(r)));
   }
   void onInfoFailure(resip::InviteSessionHandle, const resip::SipMessage& r) override
   {
      events.add("infoFailed:" + std::to_string(codeOf(r)));
   }
   void onMessage(resip::InviteSessionHandle h, const resip::SipMessage& msg) override
   {
      events.add("message:" + bodyText(msg));
      h->acceptNIT();
   }
   void onMessageSuccess(resip::InviteSessionHandle, const resip::SipMessage& r) override
   {
      events.add("messageOk:" + std::to_string(codeOf(r)));
   }
   void onMessageFailure(resip::InviteSessionHandle, const resip::SipMessage& r) override
   {
      events.add("messageFailed:" + std::to_string(codeOf(r)));
   }

   void onRefer(resip::InviteSessionHandle, resip::ServerSubscriptionHandle sub,
                const resip::SipMessage& refer) override
   {
      events.add("refer");
      serverSubs.push_back(sub);
      switch (referAnswer)
      {
      case ReferAnswer::Follow:
      {
         sub->send(sub->accept(202));
         const resip::SdpContents offer = invite_test::sdpNamed("referred-offer");
         lastInviteFromRefer = dum->makeInviteSessionFromRefer(
            refer, resip::SharedPtr<resip::UserProfile>(), sub, &offer);
         dum->send(lastInviteFromRefer);
         break;
      }
      case ReferAnswer::Reject603:
         sub->send(sub->reject(603));
         break;
      case ReferAnswer::Hold:
         break;
      }
   }
   void onReferNoSub(resip::InviteSessionHandle h, const resip::SipMessage& refer) override
   {
      events.add("referNoSub");
      if (referAnswer == ReferAnswer::Reject603)
      {
         h->rejectNIT(603);
         return;
      }
      h->acceptReferNoSub();
      const resip::SdpContents offer = invite_test::sdpNamed("referred-offer");
      lastInviteFromRefer =
         dum->makeInviteSessionFromRefer(refer, resip::SharedPtr<resip::UserProfile>(), &offer);
      dum->send(lastInviteFromRefer);
   }
   void onReferAccepted(resip::InviteSessionHandle, resip::ClientSubscriptionHandle sub,
                        const resip::SipMessage& r) override
   {
      events.add("referAccepted:" + std::to_string(codeOf(r)) + (sub.isValid() ? ":sub" : ":nosub"));
      if (sub.isValid())
      {
         clientSubs.push_back(sub);
      }
   }
   void onReferRejected(resip::InviteSessionHandle, const resip::SipMessage& r) override
   {
      events.add("referRejected:" + std::to_string(codeOf(r)));
   }

   // The "refer" subscription's NOTIFYs.
   void onUpdatePending(resip::ClientSubscriptionHandle h, const resip::SipMessage& n, bool) override
   {
      update(h, n);
   }
   void onUpdateActive(resip::ClientSubscriptionHandle h, const resip::SipMessage& n, bool) override
   {
      update(h, n);
   }
   void onUpdateExtension(resip::ClientSubscriptionHandle h, const resip::SipMessage& n, bool) override
   {
      update(h, n);
   }
   int onRequestRetry(resip::ClientSubscriptionHandle, int, const resip::SipMessage&) override
   {
      return -1;
   }
   void onTerminated(resip::ClientSubscriptionHandle, const resip::SipMessage* msg) override
   {
      events.add("notifyEnd:" + std::to_string(msg != nullptr && msg->isRequest() ? sipfragStatus(*msg) : -1));
   }
   void onNewSubscription(resip::ClientSubscriptionHandle h, const resip::SipMessage&) override
   {
      clientSubs.push_back(h);
   }
   using CallApp::onTerminated;

private:
   void update(resip::ClientSubscriptionHandle h, const resip::SipMessage& notify)
   {
      events.add("notify:" + std::to_string(sipfragStatus(notify)));
      h->acceptUpdate();
   }
};

} // namespace transfer_test
