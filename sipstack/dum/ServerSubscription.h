#pragma once
// One subscription to us: made by a SUBSCRIBE to an event that has a
// ServerSubscriptionHandler, or by an out-of-dialog REFER (the implicit
// "refer" subscription). The application answers the request (accept or
// reject, then send) and sends the state through update(); refreshes are
// answered by the usage; it ends with a terminated NOTIFY, when the
// application ends it, when the subscriber sends Expires 0, or when it runs
// out (the subscriber's Expires, or the handler's default).
//
// Threads: the DUM thread only; the application calls it from handler
// callbacks or DUM commands.

#include <deque>

#include "sipstack/dum/DispatchDepth.h"
#include "sipstack/dum/DialogUsage.h"
#include "sipstack/dum/Handles.h"
#include "sipstack/dum/SubscriptionState.h"
#include "sipstack/rutil/Data.h"
#include "sipstack/rutil/SharedPtr.h"

namespace resip
{

class Contents;
class Dialog;
class DumTimeout;
class NameAddr;
class ServerSubscriptionHandler;
class SipMessage;

class ServerSubscription : public DialogUsage
{
public:
   ServerSubscriptionHandle getHandle();

   const Data& getEventType() const noexcept { return mEventType; }
   // The subscriber's address (From of its request).
   const NameAddr& getSubscriber() const;
   SubscriptionState getState() const noexcept { return mState; }
   // Seconds until the subscription runs out (0 when over).
   UInt32 getTimeLeft() const;
   // The SUBSCRIBE (or REFER) handled last.
   const SipMessage& getLastRequest() const { return *mLastRequest; }

   // The answer to the request being handled. Once an accept is sent the
   // NOTIFYs report active (setSubscriptionState(Pending) before update
   // reports pending). Each accepted SUBSCRIBE or refresh wants a NOTIFY
   // from the application right away (update).
   SharedPtr<SipMessage> accept(int statusCode = 202);
   SharedPtr<SipMessage> reject(int statusCode);
   // Sends an answer from accept/reject, or a NOTIFY.
   void send(SharedPtr<SipMessage> msg);

   // The state the next NOTIFYs report (pending or active).
   void setSubscriptionState(SubscriptionState state);
   // A NOTIFY with the document (null: no body), not yet sent.
   SharedPtr<SipMessage> makeNotify(const Contents* document);
   // Sends a NOTIFY of the current state with the document.
   void update(const Contents* document);
   // Sends a terminated NOTIFY (with the document, if any) and ends.
   void end(TerminateReason reason, const Contents* document = nullptr, int retryAfter = 0);
   // end(NoResource).
   void end() override;

   void dispatch(const SipMessage& msg) override;
   void dispatch(const DumTimeout& timeout) override;
   EncodeStream& dump(EncodeStream& str) const override;

   // Made by the DUM for a SUBSCRIBE or REFER from the wire.
   static ServerSubscription* create(DialogUsageManager& dum, Dialog& dialog,
                                     const SipMessage& request, const Data& eventType);

   // Whether a NOTIFY answer with this CSeq is to our NOTIFY in flight.
   bool isAnswerTo(UInt32 cseq) const;

   // The implicit subscription of a REFER inside an invite session. The
   // session tells the application (onRefer); the REFER waits for
   // accept/reject + send. The 202 is followed at once by the NOTIFY
   // "SIP/2.0 100 Trying", so that report always comes before any progress
   // of the INVITE the REFER asks for. Its NOTIFYs name the REFER's CSeq
   // as the Event id, since one dialog may carry several REFERs.
   static ServerSubscription* createInDialogRefer(DialogUsageManager& dum, Dialog& dialog,
                                                  const SipMessage& refer);
   // The request was accepted (a 2xx was sent).
   bool isAccepted() const noexcept { return mAccepted; }

protected:
   ~ServerSubscription() override;

private:
   ServerSubscription(DialogUsageManager& dum, Dialog& dialog, const SipMessage& request,
                      const Data& eventType);

   ServerSubscriptionHandler* handler() const;
   void processRequest(const SipMessage& request);
   void processResponse(const SipMessage& response);
   UInt32 requestedExpires(const SipMessage& request) const;
   void startExpiry(UInt32 seconds);
   void sendNotify(SharedPtr<SipMessage> notify);
   void sendNextQueued();
   SharedPtr<SipMessage> makeFinalNotify(TerminateReason reason, const Contents* document,
                                         int retryAfter);
   void terminated();
   void finish();

   Data mEventType;
   SharedPtr<SipMessage> mLastRequest;
   // The SUBSCRIBE / REFER waiting for the application's answer.
   bool mRequestPending = false;
   bool mIsRefer = false;
   SubscriptionState mState = Pending;
   UInt32 mExpires = 0;
   UInt64 mExpiresAtMs = 0;
   bool mAccepted = false;
   // The application asked for pending before accepting.
   bool mPendingByApp = false;
   bool mEnded = false;
   bool mTerminatedCalled = false;
   // NOTIFYs waiting for the one in flight to be answered.
   std::deque<SharedPtr<SipMessage>> mQueuedNotifies;
   UInt32 mNotifyInFlightCSeq = 0;
   bool mNotifyInFlight = false;
   // The terminated NOTIFY went out; the usage goes once it is answered.
   bool mFinalNotifySent = false;
   unsigned int mTimerSeq = 0;
   DispatchDepth mDispatch;
   // A REFER inside an invite session (createInDialogRefer).
   bool mInDialogRefer = false;
};

} // namespace resip
