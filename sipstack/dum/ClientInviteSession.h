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
   // The offer of a reliable 1xx cannot be refused in its PRACK: the
   // INVITE is cancelled instead.
   void reject(int statusCode, WarningCategory* warning = nullptr) override;

   void dispatch(const SipMessage& msg) override;
   // The stale-call timer; the rest goes to the invite session.
   void dispatch(const DumTimeout& timeout) override;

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
   bool earlyExchangeComplete() const noexcept override { return mEarlyExchangeDone; }

   // Reliable provisionals (RFC 3262): ClientInviteSessionPrack.cpp.
   enum class Reliability
   {
      Unreliable, // told as any 1xx, no PRACK
      New,        // the next in order: told and acknowledged
      Repeat      // a retransmission or out of order: dropped
   };
   Reliability classify(const SipMessage& response, UInt32& rseq);
   void sendPrack(const SipMessage& response, UInt32 rseq, const SdpContents* answer);
   void handleReliableProvisional(const SipMessage& response, UInt32 rseq);
   void armStaleCallTimer();

   bool mWeOffered;
   bool mAnswerSeen = false;
   // The highest RSeq acknowledged in this dialog.
   UInt32 mLastRSeq = 0;
   bool mRSeqSeen = false;
   // The first offer/answer finished in a reliable 1xx or its PRACK.
   bool mEarlyExchangeDone = false;
   // A reliable 1xx with an offer, until our answer goes in its PRACK.
   std::unique_ptr<SipMessage> mOfferProvisional;
   UInt32 mOfferRSeq = 0;
   unsigned int mStaleSeq = 0;
   // The callee sent BYE in the early dialog: the INVITE is cancelled and
   // its final answer ends the session as the callee's doing.
   bool mByeInEarly = false;
};

} // namespace resip
