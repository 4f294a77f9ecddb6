#pragma once
// One subscription we hold (RFC 6665): made in its dialog by the 2xx to our
// SUBSCRIBE or by a NOTIFY that arrives first (each forked NOTIFY from
// another To tag makes one more, in its own dialog). It hands each NOTIFY
// to the ClientSubscriptionHandler of its event and answers it when the
// application calls acceptUpdate / rejectUpdate; it refreshes before
// expiry, subscribes again when the handler asks for a retry, and ends with
// an unSUBSCRIBE (Expires 0) followed by onTerminated.
//
// A subscription with no SUBSCRIBE of ours (the implicit "refer"
// subscription of a REFER we send) is made by its first NOTIFY alone and
// never refreshes; end() then only stops it.
//
// Its Event id tells it apart from the others of its event in the dialog:
// the id of our SUBSCRIBE's Event, or for a "refer" subscription the CSeq
// of the REFER that was accepted (several REFERs in a call each have one).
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
#include "sipstack/rutil/Tuple.h"

namespace resip
{

class ClientSubscriptionHandler;
class Dialog;
class DumTimeout;
class SipMessage;

class ClientSubscription : public DialogUsage
{
public:
   ClientSubscriptionHandle getHandle();

   const Data& getEventType() const noexcept { return mEventType; }
   // The id parameter of the Event it answers to (empty: none).
   const Data& getEventId() const noexcept { return mEventId; }
   // The state of the last NOTIFY handed to the application.
   SubscriptionState getState() const noexcept { return mState; }
   bool isEnding() const noexcept { return mEnding; }
   // Seconds until the subscription runs out (0 when unknown or over).
   UInt32 getTimeLeft() const;

   // Answers the NOTIFY being handled (the oldest one not yet answered).
   void acceptUpdate(int statusCode = 200, const char* reason = nullptr);
   void rejectUpdate(int statusCode = 400, const Data& reasonPhrase = Data::Empty);

   // A refreshing SUBSCRIBE in the dialog; expires 0 keeps the last time.
   void requestRefresh(UInt32 expires = 0);
   // A new SUBSCRIBE in the dialog with the last time (after a lost flow).
   void reSubscribe();
   // unSUBSCRIBE (Expires 0); onTerminated follows with the final NOTIFY or
   // after a time-out.
   void end() override;

   void dispatch(const SipMessage& msg) override;
   void dispatch(const DumTimeout& timeout) override;
   EncodeStream& dump(EncodeStream& str) const override;

   // Made by the dialog; request is the SUBSCRIBE that started it (null for
   // a subscription a NOTIFY alone made), whose Event names the id; without
   // a request the id is eventId.
   static ClientSubscription* create(DialogUsageManager& dum, Dialog& dialog,
                                     const SharedPtr<SipMessage>& request, const Data& eventType,
                                     const Data& eventId = Data::Empty);

   // Whether an answer with this CSeq is to one of our SUBSCRIBEs.
   bool isAnswerTo(UInt32 cseq) const;
   // The connection flow went away; the handler decides (default: subscribe
   // again) when the subscription's messages came over it.
   void flowTerminated(const Tuple& flow);

protected:
   ~ClientSubscription() override;

private:
   friend class DialogSet;
   // The 2xx to a REFER an invite session sent makes its subscription too.
   friend class InviteSession;
   // The dialog finds (or makes) the subscription of each REFER we send.
   friend class Dialog;
   // A "refer" subscription made by the 2xx to our REFER: the first NOTIFY
   // must come within 64*T1.
   void startNotifyWait();

   ClientSubscription(DialogUsageManager& dum, Dialog& dialog,
                      const SharedPtr<SipMessage>& request, const Data& eventType,
                      const Data& eventId);

   ClientSubscriptionHandler* handler() const;
   void processNotify(const SipMessage& notify);
   void processResponse(const SipMessage& response);
   void answerNotify(const SipMessage& notify, int code, const Data& reason);
   void sendSubscribe(UInt32 expires);
   void scheduleRefresh(UInt32 expires);
   void armEndTimer(UInt64 ms);
   void terminate(const SipMessage* msg);
   void retryLater(int seconds);
   void sendRetry();
   // Destroys the usage now, or when the outermost dispatch returns.
   void finish();
   void noteFlow(const SipMessage& msg);

   Data mEventType;
   Data mEventId;
   // The SUBSCRIBE sent last (the first one until a refresh); null for a
   // subscription a NOTIFY alone made.
   SharedPtr<SipMessage> mLastRequest;
   // NOTIFYs handed to the application and not yet answered.
   std::deque<SharedPtr<SipMessage>> mQueuedNotifies;
   SubscriptionState mState = Pending;
   UInt32 mExpires = 0;
   UInt64 mExpiresAtMs = 0;
   UInt32 mLastNotifyCSeq = 0;
   bool mHaveNotify = false;
   bool mNewSubscriptionCalled = false;
   bool mEnding = false;
   bool mTerminated = false;
   bool mRetrying = false;
   bool mSubscribeInFlight = false;
   bool mRefreshPending = false;
   UInt32 mRefreshExpires = 0;
   Tuple mFlow;
   unsigned int mRefreshSeq = 0;
   unsigned int mWaitSeq = 0;
   unsigned int mRetrySeq = 0;
   DispatchDepth mDispatch;
};

} // namespace resip
