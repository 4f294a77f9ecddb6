/*
 * Runs the subscriber side of one event subscription, from the first NOTIFY or 2xx until the usage
 * destroys itself. Requests and responses enter through dispatch, NOTIFYs wait in a queue until
 * the application answers them, and mLastRequest is the template for each refresh and for the
 * unSUBSCRIBE. Timers are not cancelled: each carries a sequence number, and raising the matching
 * counter makes the older ones stale. Handler callbacks may call back into the object, so the
 * entry points that run them hold a dispatch guard and flags are checked again after callbacks
 * that may have ended it.
 */
#include "sipstack/dum/ClientSubscription.h"

#include <algorithm>

#include "sipstack/dum/ClientSubscriptionHandler.h"
#include "sipstack/dum/Dialog.h"
#include "sipstack/dum/DialogSet.h"
#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/DumTimeout.h"
#include "sipstack/dum/HandlerCall.h"
#include "sipstack/rutil/Time.h"
#include "sipstack/stack/CSeqCategory.h"
#include "sipstack/stack/Helper.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/SipStack.h"
#include "sipstack/stack/StatusLine.h"
#include "sipstack/stack/Token.h"
#include "sipstack/stack/TransactionController.h"
#include "sipstack/stack/UInt32Category.h"
#include "stackext/Log.h"

namespace resip
{

namespace
{

const char* const kUsage = "ClientSubscription";

// The delay offered to onRequestRetry when the notifier ended the
// subscription for a reason that allows a new one but named no time:
// at once after a deactivation or a time-out, a while otherwise.
const int kRetryLaterSeconds = 30;

// A refresh goes out this long before the subscription expires: a tenth of
// the time, at least 5 s, never more than half of it, and never in less
// than a second.
UInt64 refreshDelayMs(UInt32 expiresSeconds)
{
   const UInt64 expiresMs = static_cast<UInt64>(expiresSeconds) * 1000;
   UInt64 margin = std::max<UInt64>(5000, expiresMs / 10);
   margin = std::min(margin, expiresMs / 2);
   return std::max<UInt64>(1000, expiresMs - margin);
}

// The stack's own transaction timeout, so the waits for a NOTIFY and for the end of an unSUBSCRIBE
// follow its timer settings.
UInt64 transactionTimeoutMs(DialogUsageManager& dum)
{
   return dum.getSipStack().getTransactionController().transactions().timers().timeout();
}

int statusCode(const SipMessage& response) { return response.header(h_StatusLine).statusCode(); }

} // namespace

ClientSubscription* ClientSubscription::create(DialogUsageManager& dum, Dialog& dialog,
                                               const SharedPtr<SipMessage>& request,
                                               const Data& eventType, const Data& eventId)
{
   return new ClientSubscription(dum, dialog, request, eventType, eventId);
}

ClientSubscription::ClientSubscription(DialogUsageManager& dum, Dialog& dialog,
                                       const SharedPtr<SipMessage>& request,
                                       const Data& eventType, const Data& eventId)
   : DialogUsage(dum, dialog), mEventType(eventType), mEventId(eventId)
{
   // With a request, its Event id replaces the eventId argument, even when the request has none. A
   // header that cannot be parsed throws on access and counts as no id, or as expiry 0 for
   // Expires.
   if (request)
   {
      try
      {
         mEventId = request->exists(h_Event) && request->header(h_Event).exists(p_id)
                       ? request->header(h_Event).param(p_id)
                       : Data::Empty;
      }
      catch (const BaseException&)
      {
         mEventId = Data::Empty;
      }
      // Our own copy: refreshes change it, the creator's stays as it was.
      mLastRequest = SharedPtr<SipMessage>(new SipMessage(*request));
      // A NOTIFY can create this usage before the SUBSCRIBE has its final answer. Noting that here
      // makes an early requestRefresh wait instead of overlapping the first SUBSCRIBE.
      mSubscribeInFlight =
         dialog.getDialogSet().isRequestInFlight(request->header(h_CSeq).sequence());
      if (request->exists(h_Expires))
      {
         try
         {
            mExpires = request->header(h_Expires).value();
         }
         catch (const BaseException&)
         {
            mExpires = 0;
         }
      }
   }
   DebugLog(<< "ClientSubscription " << getId() << ": new for event " << mEventType
            << (mEventId.empty() ? Data::Empty : Data(";id=") + mEventId) << " in "
            << dialog.getId());
}

ClientSubscription::~ClientSubscription() = default;

ClientSubscriptionHandle ClientSubscription::getHandle()
{
   return ClientSubscriptionHandle(mDum, getId());
}

// Looked up by event type at each use and not kept. The result can be null, so callers test it
// before making a callback.
ClientSubscriptionHandler* ClientSubscription::handler() const
{
   return mDum.getClientSubscriptionHandler(mEventType);
}

// Rounds down to whole seconds: 1999 ms left reads as 1. The comparison comes first because the
// unsigned subtraction would wrap once the expiry has passed.
UInt32 ClientSubscription::getTimeLeft() const
{
   const UInt64 now = ResipClock::getTimeMs();
   if (mExpiresAtMs <= now)
   {
      return 0;
   }
   return static_cast<UInt32>((mExpiresAtMs - now) / 1000);
}

// Matches the most recent SUBSCRIBE only. An answer to one that a later SUBSCRIBE has replaced
// gives false, and processResponse drops it.
bool ClientSubscription::isAnswerTo(UInt32 cseq) const
{
   return mLastRequest && mLastRequest->header(h_CSeq).sequence() == cseq;
}

// A message without a known source transport leaves the remembered flow alone, so flowTerminated
// can still match the last real connection.
void ClientSubscription::noteFlow(const SipMessage& msg)
{
   if (msg.getSource().getType() != UNKNOWN_TRANSPORT)
   {
      mFlow = msg.getSource();
   }
}

void ClientSubscription::flowTerminated(const Tuple& flow)
{
   // Flow key 0 means no connection is remembered. Otherwise both the tuple and its flow key must
   // match, so another connection to the same peer going away is ignored.
   if (mTerminated || mFlow.getFlowKey() == 0 || !(flow == mFlow) ||
       flow.getFlowKey() != mFlow.getFlowKey())
   {
      return;
   }
   InfoLog(<< "ClientSubscription " << getId() << ": flow " << flow << " terminated");
   // Cleared before the callback, so a second report of the same flow finds nothing to match.
   mFlow = Tuple();
   if (ClientSubscriptionHandler* h = handler())
   {
      auto guard = mDispatch.enter([this] { finish(); });
      callHandler(kUsage, "onFlowTerminated", [&] { h->onFlowTerminated(getHandle()); });
   }
}

// --- the application's calls ---------------------------------------------

void ClientSubscription::acceptUpdate(int statusCode, const char* reason)
{
   if (mQueuedNotifies.empty())
   {
      ErrLog(<< "ClientSubscription " << getId() << ": acceptUpdate with no NOTIFY to answer");
      return;
   }
   // The local pointer keeps the message alive after it leaves the queue. Answers go out in
   // arrival order: with two NOTIFYs waiting, the first call answers the older one.
   SharedPtr<SipMessage> notify = mQueuedNotifies.front();
   mQueuedNotifies.pop_front();
   answerNotify(*notify, statusCode, reason != nullptr ? Data(reason) : Data::Empty);
}

void ClientSubscription::rejectUpdate(int statusCode, const Data& reasonPhrase)
{
   if (mQueuedNotifies.empty())
   {
      ErrLog(<< "ClientSubscription " << getId() << ": rejectUpdate with no NOTIFY to answer");
      return;
   }
   // A rejection must carry a failure code, so a 200 passed here by mistake goes out as 400.
   if (statusCode < 300)
   {
      ErrLog(<< "ClientSubscription " << getId() << ": rejectUpdate with " << statusCode
             << " answers 400 instead");
      statusCode = 400;
   }
   SharedPtr<SipMessage> notify = mQueuedNotifies.front();
   mQueuedNotifies.pop_front();
   answerNotify(*notify, statusCode, reasonPhrase);
}

void ClientSubscription::requestRefresh(UInt32 expires)
{
   // An ending, finished or retrying subscription must not send a refresh, which would ask the
   // notifier to prolong what is being given up.
   if (mEnding || mTerminated || mRetrying)
   {
      return;
   }
   if (!mLastRequest)
   {
      InfoLog(<< "ClientSubscription " << getId() << ": a subscription without SUBSCRIBE "
              << "is not refreshed");
      return;
   }
   const UInt32 time = expires != 0 ? expires : mExpires;
   // One SUBSCRIBE at a time: the wish is stored and sent once a 2xx arrives. Several calls while
   // waiting collapse into one refresh with the time of the last call.
   if (mSubscribeInFlight)
   {
      mRefreshPending = true;
      mRefreshExpires = time;
      return;
   }
   sendSubscribe(time);
}

void ClientSubscription::reSubscribe() { requestRefresh(0); }

void ClientSubscription::end()
{
   if (mEnding || mTerminated)
   {
      return;
   }
   // terminate may run inside this call. The guard postpones destruction until the call returns,
   // so the members used below stay valid.
   auto guard = mDispatch.enter([this] { finish(); });
   mEnding = true;
   // NOTIFYs still waiting for the application get their answer now.
   while (!mQueuedNotifies.empty())
   {
      SharedPtr<SipMessage> notify = mQueuedNotifies.front();
      mQueuedNotifies.pop_front();
      answerNotify(*notify, 200, Data::Empty);
   }
   if (!mLastRequest || mRetrying)
   {
      // Nothing of ours to take back: later NOTIFYs find no dialog and get
      // 481, which ends the subscription at the notifier.
      terminate(nullptr);
      return;
   }
   InfoLog(<< "ClientSubscription " << getId() << ": unsubscribing " << mEventType);
   mRefreshPending = false;
   // Makes the pending refresh timer stale, so no refresh can follow the unSUBSCRIBE and revive
   // the subscription.
   ++mRefreshSeq;
   sendSubscribe(0);
   // The unSUBSCRIBE's answer and the final NOTIFY must come within this.
   armEndTimer(transactionTimeoutMs(mDum));
}

// --- messages ----------------------------------------------------------

void ClientSubscription::dispatch(const SipMessage& msg)
{
   // Held for the whole dispatch: a callback may end the subscription, yet the code after that
   // callback still reads members.
   auto guard = mDispatch.enter([this] { finish(); });
   if (msg.isRequest())
   {
      if (msg.method() == NOTIFY)
      {
         processNotify(msg);
      }
      else
      {
         mDum.sendResponse(*Helper::makeResponse(msg, 405));
      }
      return;
   }
   processResponse(msg);
}

void ClientSubscription::answerNotify(const SipMessage& notify, int code, const Data& reason)
{
   SipMessage answer;
   mDialog.makeResponse(answer, notify, code);
   // An empty reason leaves the phrase that makeResponse chose for the code.
   if (!reason.empty())
   {
      answer.header(h_StatusLine).reason() = reason;
   }
   mDum.sendResponse(answer);
}

void ClientSubscription::processNotify(const SipMessage& notify)
{
   noteFlow(notify);
   // Reached when the usage is already over but its destruction is still held back; 481 tells the
   // notifier that the subscription is gone.
   if (mTerminated)
   {
      answerNotify(notify, 481, Data::Empty);
      return;
   }
   if (!notify.exists(h_SubscriptionState))
   {
      InfoLog(<< "ClientSubscription " << getId() << ": NOTIFY without Subscription-State");
      answerNotify(notify, 400, "Missing Subscription-State header");
      return;
   }
   const UInt32 cseq = notify.header(h_CSeq).sequence();
   // Only a lower CSeq counts as out of order, and the highest one seen is kept. After 12, an 11
   // is flagged while another 12 is not. A flagged NOTIFY still reaches the handler, which gets
   // the flag as an argument.
   const bool outOfOrder = mHaveNotify && cseq < mLastNotifyCSeq;
   if (!outOfOrder)
   {
      mLastNotifyCSeq = cseq;
   }
   mHaveNotify = true;
   ++mWaitSeq; // the wait for a first NOTIFY is over

   const Token& stateHeader = notify.header(h_SubscriptionState);
   const Data& stateWord = stateHeader.value();
   ClientSubscriptionHandler* h = handler();

   if (isEqualNoCase(stateWord, Data("terminated")))
   {
      // The DUM answers a terminating NOTIFY itself: the application is
      // told, not asked.
      answerNotify(notify, 200, Data::Empty);
      mState = Terminated;
      // A subscription whose very first NOTIFY is a terminating one is still announced, so the
      // handler meets the handle before it is asked about a retry or told of the end.
      if (!mNewSubscriptionCalled && h != nullptr)
      {
         mNewSubscriptionCalled = true;
         callHandler(kUsage, "onNewSubscription", [&] { h->onNewSubscription(getHandle(), notify); });
         if (mTerminated)
         {
            return;
         }
      }
      const TerminateReason reason = stateHeader.exists(p_reason)
                                        ? terminateReasonFromName(stateHeader.param(p_reason))
                                        : TerminateReason::None;
      const bool hasRetryAfter = stateHeader.exists(p_retryAfter);
      // No retry is offered when we are leaving anyway, when there is no SUBSCRIBE to repeat, when
      // nobody can decide, or when the notifier gave neither a retry-after nor a reason that
      // allows one.
      if (mEnding || !mLastRequest || h == nullptr ||
          !(hasRetryAfter || reasonAllowsRetry(reason)))
      {
         terminate(&notify);
         return;
      }
      // A retry-after of 60 is offered as 60. Without one, a deactivation or time-out offers 0,
      // and the other reasons that allow a retry offer 30.
      int offer = 0;
      if (hasRetryAfter)
      {
         offer = static_cast<int>(stateHeader.param(p_retryAfter));
      }
      else if (reason != TerminateReason::Deactivated && reason != TerminateReason::Timeout)
      {
         offer = kRetryLaterSeconds;
      }
      // Starts as "give up", so a handler that throws before answering ends the subscription
      // instead of retrying.
      int answer = -1;
      callHandler(kUsage, "onRequestRetry",
                  [&] { answer = h->onRequestRetry(getHandle(), offer, notify); });
      // The callback may have called end() itself; that decision stands, whatever number it
      // returned.
      if (mTerminated || mEnding)
      {
         return;
      }
      if (answer < 0)
      {
         terminate(&notify);
         return;
      }
      retryLater(answer);
      return;
   }

   // The notifier may change the remaining time with any NOTIFY. With expires=600 the refresh
   // timer is set anew for 540 s from now, and the earlier one becomes stale.
   if (stateHeader.exists(p_expires))
   {
      const UInt32 expires = stateHeader.param(p_expires);
      mExpiresAtMs = ResipClock::getTimeMs() + static_cast<UInt64>(expires) * 1000;
      if (!mEnding)
      {
         scheduleRefresh(expires);
      }
   }

   if (mEnding)
   {
      // Still on its way out: the NOTIFY is taken, the application is not
      // bothered with it.
      answerNotify(notify, 200, Data::Empty);
      return;
   }

   // An extension state word, neither active nor pending, leaves the previous state in place.
   mState = isEqualNoCase(stateWord, Data("active"))    ? Active
            : isEqualNoCase(stateWord, Data("pending")) ? Pending
                                                         : mState;
   // With no handler for this event nobody could ever answer the NOTIFY, so it is refused here
   // with 489 (Bad Event).
   if (h == nullptr)
   {
      answerNotify(notify, 489, Data::Empty);
      return;
   }
   if (!mNewSubscriptionCalled)
   {
      mNewSubscriptionCalled = true;
      callHandler(kUsage, "onNewSubscription", [&] { h->onNewSubscription(getHandle(), notify); });
      if (mTerminated || mEnding)
      {
         return;
      }
   }
   // Queued before the callback because acceptUpdate and rejectUpdate take their NOTIFY from this
   // queue, often from inside the callback. It is a copy, since the application may also answer
   // after this dispatch has returned.
   auto queued = SharedPtr<SipMessage>(new SipMessage(notify));
   mQueuedNotifies.push_back(queued);
   bool handled = true;
   if (isEqualNoCase(stateWord, Data("active")))
   {
      handled = callHandler(kUsage, "onUpdateActive",
                            [&] { h->onUpdateActive(getHandle(), notify, outOfOrder); });
   }
   else if (isEqualNoCase(stateWord, Data("pending")))
   {
      handled = callHandler(kUsage, "onUpdatePending",
                            [&] { h->onUpdatePending(getHandle(), notify, outOfOrder); });
   }
   else
   {
      handled = callHandler(kUsage, "onUpdateExtension",
                            [&] { h->onUpdateExtension(getHandle(), notify, outOfOrder); });
   }
   if (!handled)
   {
      // A handler that threw before answering leaves no NOTIFY unanswered.
      auto it = std::find(mQueuedNotifies.begin(), mQueuedNotifies.end(), queued);
      // Searched by pointer, so only this NOTIFY is withdrawn and older waiting ones stay. Not
      // finding it means it was answered before the throw, and a second answer must not go out.
      if (it != mQueuedNotifies.end())
      {
         mQueuedNotifies.erase(it);
         answerNotify(notify, 500, Data::Empty);
      }
   }
}

void ClientSubscription::processResponse(const SipMessage& response)
{
   const int code = statusCode(response);
   // Provisional answers change nothing: the SUBSCRIBE stays in flight until a final one.
   if (code < 200)
   {
      return;
   }
   if (!isAnswerTo(response.header(h_CSeq).sequence()))
   {
      DebugLog(<< "ClientSubscription " << getId() << ": answer to an earlier SUBSCRIBE ignored: "
               << response.brief());
      return;
   }
   noteFlow(response);
   mSubscribeInFlight = false;
   if (mTerminated)
   {
      return;
   }
   ClientSubscriptionHandler* h = handler();

   if (code < 300)
   {
      if (mEnding)
      {
         // The final NOTIFY follows; the end timer runs already.
         return;
      }
      // Without a readable Expires in the 2xx, the time we asked for or were last granted stays in
      // force.
      UInt32 granted = mExpires;
      if (response.exists(h_Expires))
      {
         try
         {
            granted = response.header(h_Expires).value();
         }
         catch (const BaseException&)
         {
         }
      }
      // A granted 0 is not stored, so it cannot replace the time that later refreshes ask for by
      // default.
      if (granted != 0)
      {
         mExpires = granted;
         mExpiresAtMs = ResipClock::getTimeMs() + static_cast<UInt64>(granted) * 1000;
         scheduleRefresh(granted);
      }
      // The 2xx can arrive before any NOTIFY. Raising mWaitSeq here also replaces a wait started
      // earlier by startNotifyWait.
      if (!mHaveNotify)
      {
         mDum.addTimerMs(DumTimeout::WaitForNotify, transactionTimeoutMs(mDum), getBaseHandle(),
                         ++mWaitSeq);
      }
      if (mRefreshPending)
      {
         mRefreshPending = false;
         sendSubscribe(mRefreshExpires);
      }
      return;
   }

   // A failure.
   if (mEnding || !mHaveNotify || code == 481 || code == 408 || h == nullptr)
   {
      // The first SUBSCRIBE refused, the unSUBSCRIBE refused, or the
      // notifier no longer knows the subscription: it is over.
      terminate(&response);
      return;
   }
   callHandler(kUsage, "onRefreshRejected", [&] { h->onRefreshRejected(getHandle(), response); });
}

void ClientSubscription::dispatch(const DumTimeout& timeout)
{
   auto guard = mDispatch.enter([this] { finish(); });
   if (mTerminated)
   {
      return;
   }
   switch (timeout.type())
   {
   case DumTimeout::Subscription:
      // A timer counts only if its number is still current. If refreshes 4 and 5 were scheduled,
      // timer 4 fires and is ignored.
      if (timeout.seq() == mRefreshSeq && !mEnding && !mRetrying)
      {
         requestRefresh(0);
      }
      return;
   // This timer type serves two waits, for the first NOTIFY and for the end after an unSUBSCRIBE;
   // mEnding tells which one ran out.
   case DumTimeout::WaitForNotify:
      if (timeout.seq() != mWaitSeq)
      {
         return;
      }
      if (mEnding)
      {
         InfoLog(<< "ClientSubscription " << getId() << ": no final NOTIFY; ended");
         terminate(nullptr);
         return;
      }
      if (!mHaveNotify)
      {
         InfoLog(<< "ClientSubscription " << getId() << ": no NOTIFY came");
         // The handler chooses whether to go on waiting or to end. Without one the subscription is
         // ended here, as nobody else would do it.
         if (ClientSubscriptionHandler* h = handler())
         {
            callHandler(kUsage, "onNotifyNotReceived", [&] { h->onNotifyNotReceived(getHandle()); });
         }
         else
         {
            end();
         }
      }
      return;
   case DumTimeout::SubscriptionRetry:
      if (timeout.seq() == mRetrySeq && mRetrying)
      {
         sendRetry();
      }
      return;
   default:
      return;
   }
}

// --- sending -----------------------------------------------------------

void ClientSubscription::sendSubscribe(UInt32 expires)
{
   // Needs a non-null mLastRequest, which the callers ensure. Building on a copy leaves the
   // message sent before untouched.
   auto request = SharedPtr<SipMessage>(new SipMessage(*mLastRequest));
   // The copied credentials were made for the earlier request and must not be repeated in this
   // one.
   request->remove(h_Authorizations);
   request->remove(h_ProxyAuthorizations);
   mDialog.makeRequest(*request, SUBSCRIBE);
   request->header(h_Expires).value() = expires;
   // The stored pointer and the one given to send are the same object, so isAnswerTo compares
   // answers with the CSeq of the message actually handed over.
   mLastRequest = request;
   mSubscribeInFlight = true;
   DebugLog(<< "ClientSubscription " << getId() << ": SUBSCRIBE " << mEventType << " expires "
            << expires);
   send(request);
}

void ClientSubscription::scheduleRefresh(UInt32 expires)
{
   // Nothing to refresh without a SUBSCRIBE of ours, and an expiry of 0 leaves no time to refresh
   // in.
   if (!mLastRequest || expires == 0)
   {
      return;
   }
   mDum.addTimerMs(DumTimeout::Subscription, refreshDelayMs(expires), getBaseHandle(),
                   ++mRefreshSeq);
}

void ClientSubscription::startNotifyWait()
{
   if (!mHaveNotify)
   {
      mDum.addTimerMs(DumTimeout::WaitForNotify, transactionTimeoutMs(mDum), getBaseHandle(),
                      ++mWaitSeq);
   }
}

void ClientSubscription::armEndTimer(UInt64 ms)
{
   // Shares mWaitSeq with the wait for a first NOTIFY, so arming it makes that wait stale.
   mDum.addTimerMs(DumTimeout::WaitForNotify, ms, getBaseHandle(), ++mWaitSeq);
}

void ClientSubscription::retryLater(int seconds)
{
   // From here requestRefresh does nothing and end() stops locally without an unSUBSCRIBE, because
   // the notifier has already dropped this subscription.
   mRetrying = true;
   ++mRefreshSeq;
   ++mWaitSeq;
   if (seconds == 0)
   {
      sendRetry();
      return;
   }
   InfoLog(<< "ClientSubscription " << getId() << ": subscribing again in " << seconds << " s");
   mDum.addTimer(DumTimeout::SubscriptionRetry, static_cast<unsigned long>(seconds),
                 getBaseHandle(), ++mRetrySeq);
}

void ClientSubscription::sendRetry()
{
   // A new subscription in the same dialog set: the first SUBSCRIBE again
   // (no To tag), its answer or NOTIFY makes a new usage. This one leaves
   // quietly, as the application asked for the retry.
   if (!mDialog.getDialogSet().resendInitialRequest())
   {
      terminate(nullptr);
      return;
   }
   // Set before finish: if destruction is held back, messages and timers that still arrive find
   // the usage over.
   mTerminated = true;
   finish();
}

void ClientSubscription::terminate(const SipMessage* msg)
{
   if (mTerminated)
   {
      return;
   }
   // The flag and the counters change before the callback, so an end() called from onTerminated
   // returns at once and onTerminated is not repeated. msg is the NOTIFY or response that ended
   // it, or null when a time-out or a local decision did.
   mTerminated = true;
   mState = Terminated;
   ++mRefreshSeq;
   ++mWaitSeq;
   ++mRetrySeq;
   if (ClientSubscriptionHandler* h = handler())
   {
      callHandler(kUsage, "onTerminated", [&] { h->onTerminated(getHandle(), msg); });
   }
   finish();
}

void ClientSubscription::finish()
{
   // While a guarded call is on the stack this only records the wish; the function given to enter
   // then calls finish again when the outermost one returns. After destroy the object must not be
   // touched.
   if (!mDispatch.finishNowOrHold())
   {
      return;
   }
   destroy();
}

EncodeStream& ClientSubscription::dump(EncodeStream& str) const
{
   return str << "ClientSubscription " << getId() << " " << mEventType << " "
              << subscriptionStateName(mState);
}

} // namespace resip
