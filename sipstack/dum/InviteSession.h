#pragma once
// An invite session: the dialog usage of one INVITE dialog, from its first
// dialog-creating answer (ours or the peer's) to the end of its BYE, CANCEL
// or rejection. It runs the offer/answer exchange of the initial INVITE and
// of re-INVITEs both ways, retransmits the 2xx it sends until the ACK, and
// makes the ACK of the 2xx it receives. ClientInviteSession and
// ServerInviteSession add what happens before the dialog is confirmed.
//
// Threads: the DUM thread only.

#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "sipstack/dum/DialogUsage.h"
#include "sipstack/dum/InviteSessionHandler.h"
#include "sipstack/rutil/SharedPtr.h"
#include "sipstack/stack/MethodTypes.h"
#include "sipstack/stack/NameAddr.h"

namespace resip
{

class Contents;
class SdpContents;
class SipMessage;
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
   //
   // Our INFOs and MESSAGEs wait in one queue and go out one at a time, the
   // next once the previous got its final answer, so DTMF keys keep their
   // order. The final answer goes to onInfoSuccess / onInfoFailure or
   // onMessageSuccess / onMessageFailure (2xx or not); a challenge is
   // answered by the DUM and only the answer after it is told. A 481 or 408
   // means the dialog is gone at the peer: the failure is told, then BYE.
   // At most kMaxQueuedNits wait; beyond that a request is refused (logged,
   // not sent).
   static constexpr std::size_t kMaxQueuedNits = 100;
   void info(const Contents& contents);
   void message(const Contents& contents);
   // The INFO or MESSAGE we sent last (null before the first).
   const SharedPtr<SipMessage>& getLastSentNITRequest() const noexcept { return mLastSentNit; }

   // Answers the peer's INFO, MESSAGE or REFER without subscription being
   // handled (the oldest unanswered one). Further ones that came meanwhile
   // are held and given to the handler after this answer, in order.
   void acceptNIT(int statusCode = 200, const Contents* contents = nullptr);
   void rejectNIT(int statusCode = 488);
   // 202 to a REFER with "Refer-Sub: false" (onReferNoSub): no NOTIFYs follow.
   void acceptReferNoSub(int statusCode = 202);

   // REFER to referTo. With referSub false it carries "Refer-Sub: false"
   // and Supported: norefersub. A 2xx goes to onReferAccepted with the
   // "refer" client subscription that waits for the NOTIFYs (invalid when
   // no subscription was asked for or no ClientSubscriptionHandler is
   // registered for "refer"); a failure goes to onReferRejected.
   void refer(const NameAddr& referTo, bool referSub = true);
   // The same, asking the target to replace sessionToReplace: its dialog is
   // named in an embedded Replaces header of the Refer-To URI, with the tags
   // as the target sees them (to-tag = our peer's tag in that dialog).
   void refer(const NameAddr& referTo, InviteSessionHandle sessionToReplace, bool referSub = true);

   // Called by the dialog for a REFER inside it.
   void dispatchReferRequest(const SipMessage& refer);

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
   // Null also for an SDP body that does not parse (logged).
   static std::unique_ptr<SdpContents> sdpOf(const SipMessage& msg);
   // Whether msg carries an SDP body that does not parse; such a request
   // gets 400 (answerMalformedSdp) instead of being taken as offerless.
   static bool hasMalformedSdp(const SipMessage& msg);
   bool answerMalformedSdp(const SipMessage& request);

   void dispatchConnected(const SipMessage& msg);
   void dispatchReInviteResponse(const SipMessage& response);
   void staleReInvite();
   // A final error to our re-INVITE or UPDATE: the glare retry, the 422
   // retry, the end of a dead dialog, or the application is told.
   void ourOfferFailed(const SipMessage& response, std::unique_ptr<SdpContents>& proposed,
                       bool byUpdate, bool refresh);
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
   // Our re-INVITE in flight. The request itself is kept because a
   // challenge resends that very object with a new CSeq.
   UInt32 mReInviteCSeq = 0;
   SharedPtr<SipMessage> mReInviteSent;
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
   SharedPtr<SipMessage> mUpdateSent;
   std::unique_ptr<SdpContents> mProposedUpdateSdp;

   // The offer that met a 491, waiting to go again.
   std::unique_ptr<SdpContents> mGlareOffer;
   bool mGlareWaiting = false;
   bool mGlareByUpdate = false;
   bool mGlareRefresh = false;
   unsigned int mGlareSeq = 0;
   // Our re-INVITE that got a provisional answer and then nothing: its
   // transaction would wait for ever, so it is cancelled after a while.
   unsigned int mStaleReInviteSeq = 0;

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

   // ---- In-dialog requests other than INVITE and BYE (InviteSessionNit.cpp) ----
private:
   void queueNit(MethodTypes method, const Contents& contents);
   void sendNextNit();
   void dispatchReferResponse(const SipMessage& response);
   // Hands the held requests of the peer to the handler, oldest first, until
   // one is left waiting for the application's answer.
   void deliverReceivedNits();
   void answerReceivedNit(int statusCode, const Contents* contents);
   // The session ends: requests of the peer still unanswered get 487, a
   // REFER never accepted is refused.
   void answerPendingNits();

   // Ours not yet sent: each is made when it goes, so its CSeq follows
   // whatever the dialog sent in between.
   std::deque<std::pair<MethodTypes, std::shared_ptr<Contents>>> mNitQueue;
   SharedPtr<SipMessage> mNitInFlight;
   SharedPtr<SipMessage> mLastSentNit;
   // Our REFERs waiting for their final answer (CSeq read live: a challenge
   // answered by the DUM changes it).
   std::vector<SharedPtr<SipMessage>> mRefersInFlight;
   // The peer's INFO / MESSAGE / REFER without subscription, oldest first;
   // the front one is with the application once mReceivedNitDelivered.
   std::deque<SharedPtr<SipMessage>> mReceivedNits;
   bool mReceivedNitDelivered = false;
   bool mDeliveringNits = false;
};

} // namespace resip
