#pragma once
// An invite session: the dialog usage of one INVITE dialog, from its first
// dialog-creating answer (ours or the peer's) to the end of its BYE, CANCEL
// or rejection. It runs the offer/answer exchange of the initial INVITE and
// of re-INVITEs both ways, retransmits the 2xx it sends until the ACK, and
// makes the ACK of the 2xx it receives. ClientInviteSession and
// ServerInviteSession add what happens before the dialog is confirmed.
//
// Threads: the DUM thread only.

#include <memory>

#include "sipstack/dum/DialogUsage.h"
#include "sipstack/dum/InviteSessionHandler.h"
#include "sipstack/stack/NameAddr.h"

namespace resip
{

class SdpContents;
class WarningCategory;

class InviteSession : public DialogUsage
{
public:
   // A new offer: before the answer of a server session, in the 18x or 200;
   // on a connected session, a re-INVITE.
   virtual void provideOffer(const SdpContents& offer);
   // The answer to the offer last received.
   virtual void provideAnswer(const SdpContents& answer);
   // Sends BYE, CANCEL or a rejection as the state asks.
   void end() override;
   // Refuses the offer of a pending re-INVITE; the dialog stays.
   virtual void reject(int statusCode, WarningCategory* warning = nullptr);

   bool isConnected() const noexcept { return mState == Connected || mState == ReInviteSent || mState == ReInviteReceived; }
   bool isAccepted() const noexcept { return mAccepted; }
   bool isTerminated() const noexcept { return mState == Terminated; }
   virtual bool isServer() const noexcept = 0;
   bool isClient() const noexcept { return !isServer(); }

   InviteSessionHandle getSessionHandle() const { return InviteSessionHandle(getHandleManager(), getId()); }
   const NameAddr& peerAddr() const;
   // Empty pointers until an SDP was sent or received.
   const SdpContents* getLocalSdp() const noexcept { return mLocalSdp.get(); }
   const SdpContents* getRemoteSdp() const noexcept { return mRemoteSdp.get(); }

   void dispatch(const SipMessage& msg) override;
   void dispatch(const DumTimeout& timeout) override;

   // ---- In-dialog requests other than INVITE and BYE (INFO, MESSAGE,
   // REFER): InviteSessionNit.cpp ----

protected:
   enum State
   {
      Early,          // before the 2xx (ours or theirs)
      WaitingForAck,  // a server session's 2xx sent, no ACK yet
      Connected,
      ReInviteSent,
      ReInviteReceived,
      Cancelling,     // our CANCEL out, waiting for the INVITE's answer
      ByeSent,
      Terminated
   };

   InviteSession(DialogUsageManager& dum, Dialog& dialog);
   ~InviteSession() override;

   InviteSessionHandler& handler() const;
   // Tells onTerminated once, then the session goes.
   void terminate(InviteSessionHandler::TerminatedReason reason, const SipMessage* msg);
   void sendBye();
   // Sends a 2xx to invite and retransmits it until the ACK.
   void sendInvite2xx(const SipMessage& invite, int code, const SdpContents* body);
   void sendAck(const SipMessage& response, const SdpContents* body = nullptr);
   static std::unique_ptr<SdpContents> sdpOf(const SipMessage& msg);

   void dispatchConnected(const SipMessage& msg);
   void dispatchReInviteResponse(const SipMessage& response);
   void dispatchReInvite(const SipMessage& invite);
   void dispatchBye(const SipMessage& bye);
   void dispatchAck(const SipMessage& ack);
   // INFO and MESSAGE from the peer, and the answers to ours.
   void dispatchNitRequest(const SipMessage& request);
   void dispatchNitResponse(const SipMessage& response);

   State mState = Early;
   bool mAccepted = false;
   bool mEndAfterAck = false;
   std::unique_ptr<SdpContents> mLocalSdp;
   std::unique_ptr<SdpContents> mRemoteSdp;
   std::unique_ptr<SdpContents> mProposedLocalSdp;
   // The INVITE (initial or re-) we answer, and the 2xx sent to it.
   std::unique_ptr<SipMessage> mPendingInvite;
   std::unique_ptr<SipMessage> mLast2xx;
   bool mOfferIn2xx = false;
   // Our re-INVITE in flight.
   UInt32 mReInviteCSeq = 0;
   unsigned int mTimerSeq = 0;
   unsigned long mRetransmitMs = 0;
};

} // namespace resip
