#pragma once
// The invite session of one dialog our INVITE created (one per fork): the
// provisional answers, early media, the 2xx (ACKed here), CANCEL while
// early.
//
// Threads: the DUM thread only.

#include "sipstack/dum/InviteSession.h"

namespace resip
{

class ClientInviteSession : public InviteSession
{
public:
   ClientInviteSessionHandle getHandle() const { return ClientInviteSessionHandle(getHandleManager(), getId()); }
   bool isServer() const noexcept override { return false; }
   void end() override;
   // Inside onOffer for the 2xx to our offerless INVITE: the answer goes in
   // the ACK.
   void provideAnswer(const SdpContents& answer) override;

   void dispatch(const SipMessage& msg) override;
   using InviteSession::dispatch;

   // Made by the dialog set for the first dialog-creating answer of a
   // dialog; onNewSession is called here.
   static ClientInviteSession* create(DialogUsageManager& dum, Dialog& dialog,
                                      const SipMessage& response, bool weOffered);
   // Another fork answered with a 2xx: this early dialog is dropped.
   void forkDestroyed();
   // The final error of the INVITE: onFailure, then onTerminated.
   void failed(const SipMessage& response, bool cancelled);
   // Our INVITE is being cancelled by the dialog set.
   void markCancelling() { if (mState == Early) mState = Cancelling; }

private:
   ClientInviteSession(DialogUsageManager& dum, Dialog& dialog, bool weOffered);
   void handleProvisional(const SipMessage& response);
   void handle2xx(const SipMessage& response);

   bool mWeOffered;
   bool mAnswerSeen = false;
};

} // namespace resip
