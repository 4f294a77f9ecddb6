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
   // Refuses the offer of a pending re-INVITE or UPDATE; the dialog stays.
   virtual void reject(int statusCode, WarningCategory* warning = nullptr);
   // An offer in an UPDATE instead of a re-INVITE: on a connected session,
   // or an early one whose first offer/answer is complete. The answer comes
   // in its 200 (onAnswer); a refusal is onOfferRejected.
   virtual void updateOffer(const SdpContents& offer);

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
   // UPDATE both ways: InviteSessionUpdate.cpp.
   void dispatchUpdate(const SipMessage& update);
   void dispatchUpdateResponse(const SipMessage& response);
   void sendUpdate(const SdpContents* offer, bool refresh);
   // The pending UPDATE of the peer gets our answer, or our refusal; false
   // when there is none.
   bool answerPendingUpdate(const SdpContents& answer);
   bool rejectPendingUpdate(int statusCode, WarningCategory* warning);
   // Offers in flight: ours awaiting its answer, theirs awaiting ours.
   bool ourOfferOutstanding() const noexcept;
   bool theirOfferPending() const noexcept;
   // Whether the early dialog finished its first offer/answer (only a
   // client session that got a reliable provisional can).
   virtual bool earlyExchangeComplete() const noexcept { return false; }
   // A re-INVITE of ours (an offer, or a session refresh with our SDP).
   void sendReInvite(const SdpContents& offer, bool refresh);

   // Glare: a 491 to our offer; it goes again once after the wait.
   void waitAfterGlare(const SdpContents* offer, bool byUpdate, bool refresh);
   void retryAfterGlare();

   // Session timers: InviteSessionTimers.cpp. refuseSessionTimerRequest
   // answers 422 or 400 itself (true) or notes what our 2xx will say.
   bool refuseSessionTimerRequest(const SipMessage& request);
   void addSessionTimerTo2xx(SipMessage& response);
   void addSessionTimerToRequest(SipMessage& request);
   // The 2xx of a target refresh (re-INVITE or UPDATE) settled the timers.
   void sessionTimerAfter2xxSent();
   void sessionTimerAfter2xxReceived(const SipMessage& response);
   void startSessionTimer(UInt32 interval, bool weRefresh);
   void stopSessionTimer();
   void sessionRefreshDue();
   void notePeerAllow(const SipMessage& msg);
   // A 422 to our refresh or re-offer: true when it went again with the
   // peer's Min-SE.
   bool retryAfter422(const SipMessage& response, bool byUpdate, bool refresh);
   // Our refresh was refused: the session ends at its expiry unless the
   // peer refreshes it.
   void refreshFailed();
   bool sessionTimersEnabled() const;
   // The stack's T1 scaled against the 500 ms of RFC 3261, so waits given
   // in RFC seconds shrink with a test's short timers.
   UInt64 scaledByT1(UInt64 rfcMs) const;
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
   // Whether our re-INVITE or UPDATE in flight is a session refresh (its
   // answer is not the application's), or already the retry after a 491
   // or a 422.
   bool mReInviteIsRefresh = false;
   bool mUpdateIsRefresh = false;
   bool mGlareRetried = false;
   bool m422Retried = false;

   // UPDATE: the peer's, waiting for our answer; ours in flight.
   std::unique_ptr<SipMessage> mPendingUpdate;
   UInt32 mUpdateCSeq = 0;
   std::unique_ptr<SdpContents> mProposedUpdateSdp;

   // The offer that met a 491, waiting to go again.
   std::unique_ptr<SdpContents> mGlareOffer;
   bool mGlareWaiting = false;
   bool mGlareByUpdate = false;
   bool mGlareRefresh = false;
   unsigned int mGlareSeq = 0;

   // Session timer: interval 0 = none. What our next 2xx to a refresh
   // says is noted when its request arrives.
   UInt32 mSessionInterval = 0;
   bool mWeRefresh = false;
   unsigned int mSessionTimerSeq = 0;
   bool mPeerAllowsUpdate = false;
   bool mAnswerHasTimer = false;
   UInt32 mAnswerInterval = 0;
   bool mAnswerUasRefreshes = false;
   bool mAnswerRequireTimer = false;
};

} // namespace resip
