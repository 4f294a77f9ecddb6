/*
 * Runs the notifier's side of a subscription made by a SUBSCRIBE or a REFER. processRequest hands
 * the first request to the application, whose answer comes back through send; later requests are
 * refreshes answered here. NOTIFYs pass through sendNotify into a queue, and processResponse
 * releases the next when the last is answered. A terminated NOTIFY sets mEnded, and its answer
 * leads to terminated and finish. Calls into the handler may end the subscription, so mDispatch
 * guards put off destroy until the outermost call is done.
 */
#include "sipstack/dum/ServerSubscription.h"

#include "sipstack/dum/Dialog.h"
#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/DumTimeout.h"
#include "sipstack/dum/HandlerCall.h"
#include "sipstack/dum/ServerSubscriptionHandler.h"
#include "sipstack/rutil/Time.h"
#include "sipstack/stack/CSeqCategory.h"
#include "sipstack/stack/Contents.h"
#include "sipstack/stack/Helper.h"
#include "sipstack/stack/SipFrag.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/StatusLine.h"
#include "sipstack/stack/Token.h"
#include "sipstack/stack/UInt32Category.h"
#include "stackext/Log.h"

namespace resip
{

namespace
{

const char* const kUsage = "ServerSubscription";

// Used when neither the request nor the handler names a time.
const UInt32 kFallbackExpires = 3600;

// The header decides, not the caller, so a NOTIFY the application built itself and passed to send
// ends the subscription just as end does.
bool isTerminatedNotify(const SipMessage& notify)
{
   return notify.exists(h_SubscriptionState) &&
          isEqualNoCase(notify.header(h_SubscriptionState).value(), Data("terminated"));
}

} // namespace

ServerSubscription* ServerSubscription::create(DialogUsageManager& dum, Dialog& dialog,
                                               const SipMessage& request, const Data& eventType)
{
   return new ServerSubscription(dum, dialog, request, eventType);
}

ServerSubscription* ServerSubscription::createInDialogRefer(DialogUsageManager& dum,
                                                            Dialog& dialog,
                                                            const SipMessage& refer)
{
   // Sets by hand what processRequest sets for other requests, so that send accepts the
   // application's answer to this REFER.
   auto* sub = new ServerSubscription(dum, dialog, refer, "refer");
   sub->mInDialogRefer = true;
   sub->mRequestPending = true;
   sub->mExpires = sub->requestedExpires(refer);
   return sub;
}

ServerSubscription::ServerSubscription(DialogUsageManager& dum, Dialog& dialog,
                                       const SipMessage& request, const Data& eventType)
   : DialogUsage(dum, dialog), mEventType(eventType),
     mLastRequest(new SipMessage(request)), mIsRefer(request.method() == REFER)
{
   DebugLog(<< "ServerSubscription " << getId() << ": new for event " << mEventType << " in "
            << dialog.getId());
}

ServerSubscription::~ServerSubscription() = default;

ServerSubscriptionHandle ServerSubscription::getHandle()
{
   return ServerSubscriptionHandle(mDum, getId());
}

ServerSubscriptionHandler* ServerSubscription::handler() const
{
   // Looked up again at each call and may be null, so callers test it.
   return mDum.getServerSubscriptionHandler(mEventType);
}

const NameAddr& ServerSubscription::getSubscriber() const { return mDialog.getRemoteNameAddr(); }

UInt32 ServerSubscription::getTimeLeft() const
{
   const UInt64 now = ResipClock::getTimeMs();
   if (mExpiresAtMs <= now)
   {
      return 0;
   }
   // Rounded up, so an active subscription never reports expires=0.
   return static_cast<UInt32>((mExpiresAtMs - now + 999) / 1000);
}

bool ServerSubscription::isAnswerTo(UInt32 cseq) const
{
   // Both parts are needed: the number stays set after the answer, so a repeated answer would
   // match on CSeq alone.
   return mNotifyInFlight && mNotifyInFlightCSeq == cseq;
}

// Takes the request's Expires, then the handler's default, then the fallback. A 0 in the request
// is returned as it is and means a fetch or an unsubscribe.
UInt32 ServerSubscription::requestedExpires(const SipMessage& request) const
{
   if (request.exists(h_Expires))
   {
      try
      {
         // Reading the value can throw on a malformed header; the request is then treated as if it
         // had named no time.
         return request.header(h_Expires).value();
      }
      catch (const BaseException& e)
      {
         InfoLog(<< "ServerSubscription: unreadable Expires in " << request.brief() << ": "
                 << e.what());
      }
   }
   ServerSubscriptionHandler* h = handler();
   if (h != nullptr && h->hasDefaultExpires())
   {
      return h->getDefaultExpires();
   }
   return kFallbackExpires;
}

void ServerSubscription::startExpiry(UInt32 seconds)
{
   mExpires = seconds;
   // Widened before the multiplication, since 4294968 seconds times 1000 no longer fits in 32
   // bits.
   mExpiresAtMs = ResipClock::getTimeMs() + static_cast<UInt64>(seconds) * 1000;
   // Older timers are not cancelled. They carry an older number, so after a refresh moves
   // mTimerSeq from 1 to 2, the timer numbered 1 fires and is ignored.
   mDum.addTimer(DumTimeout::Subscription, seconds, getBaseHandle(), ++mTimerSeq);
}

// --- the application's calls ---------------------------------------------

SharedPtr<SipMessage> ServerSubscription::accept(int statusCode)
{
   if (statusCode < 200 || statusCode >= 300)
   {
      ErrLog(<< "ServerSubscription " << getId() << ": accept with " << statusCode
             << " answers 202 instead");
      statusCode = 202;
   }
   auto answer = SharedPtr<SipMessage>(new SipMessage);
   mDialog.makeResponse(*answer, *mLastRequest, statusCode);
   // The answer to a SUBSCRIBE states the time granted; the answer to a REFER carries no Expires
   // from here.
   if (!mIsRefer)
   {
      answer->header(h_Expires).value() = mExpires;
   }
   return answer;
}

SharedPtr<SipMessage> ServerSubscription::reject(int statusCode)
{
   if (statusCode < 300)
   {
      ErrLog(<< "ServerSubscription " << getId() << ": reject with " << statusCode
             << " answers 400 instead");
      statusCode = 400;
   }
   auto answer = SharedPtr<SipMessage>(new SipMessage);
   mDialog.makeResponse(*answer, *mLastRequest, statusCode);
   return answer;
}

// Takes both kinds of message: a request goes to sendNotify, and a response must answer the
// request that is waiting. The first acceptance starts the subscription, while a refusal before it
// ends it.
void ServerSubscription::send(SharedPtr<SipMessage> msg)
{
   if (!msg)
   {
      ErrLog(<< "ServerSubscription " << getId() << ": nothing to send");
      return;
   }
   if (msg->isRequest())
   {
      sendNotify(std::move(msg));
      return;
   }
   if (!mRequestPending)
   {
      ErrLog(<< "ServerSubscription " << getId() << ": no request waits for "
             << msg->brief() << "; not sent");
      return;
   }
   auto guard = mDispatch.enter([this] { finish(); });
   // Cleared before the handler runs, so an answer sent from inside onReadyToSend is refused and
   // the request is not answered twice.
   mRequestPending = false;
   if (ServerSubscriptionHandler* h = handler())
   {
      callHandler(kUsage, "onReadyToSend", [&] { h->onReadyToSend(getHandle(), *msg); });
   }
   // Read after onReadyToSend, so a status changed by the handler is the one acted on.
   const int code = msg->header(h_StatusLine).statusCode();
   mDum.send(msg);
   if (code >= 300)
   {
      if (!mAccepted)
      {
         mEnded = true;
         terminated();
      }
      return;
   }
   // Saved before mAccepted changes, because the check for the first NOTIFY below comes after it.
   const bool firstAccept = !mAccepted;
   if (!mAccepted)
   {
      mAccepted = true;
      // A subscription the application set to Pending itself stays so after a 2xx; otherwise
      // acceptance makes it Active.
      if (mState == Pending && !mPendingByApp)
      {
         mState = Active;
      }
   }
   // A fetch with Expires 0 gets no timer, since the first NOTIFY built for it already ends it.
   if (mExpires != 0 || mIsRefer)
   {
      startExpiry(mExpires);
   }
   // The first NOTIFY of an in-dialog REFER goes out at once with a 100 Trying fragment. It
   // follows startExpiry, so its expires parameter shows the time just granted.
   if (firstAccept && mInDialogRefer)
   {
      SipFrag trying;
      trying.message().header(h_StatusLine).statusCode() = 100;
      trying.message().header(h_StatusLine).reason() = "Trying";
      update(&trying);
   }
}

void ServerSubscription::setSubscriptionState(SubscriptionState state)
{
   if (state == Terminated)
   {
      end(TerminateReason::NoResource);
      return;
   }
   // No NOTIFY is sent here; the next one built carries the new state.
   mState = state;
   mPendingByApp = state == Pending;
}

// Builds a NOTIFY without sending it. The state and the time left are those of this moment, even
// if the message then waits in the queue.
SharedPtr<SipMessage> ServerSubscription::makeNotify(const Contents* document)
{
   auto notify = SharedPtr<SipMessage>(new SipMessage);
   mDialog.makeRequest(*notify, NOTIFY);
   if (!mIsRefer && mLastRequest->exists(h_Event))
   {
      // Echoes the subscriber's Event, with its id.
      notify->header(h_Event) = mLastRequest->header(h_Event);
   }
   else
   {
      notify->header(h_Event).value() = mEventType;
      if (mInDialogRefer)
      {
         // The id ties the NOTIFY to its REFER when one dialog carries several: a REFER with CSeq
         // 7 gives the event id 7.
         notify->header(h_Event).param(p_id) = Data(mLastRequest->header(h_CSeq).sequence());
      }
   }
   Token state;
   // Because this state reads terminated, sendNotify ends the subscription after a plain update,
   // with no call to end needed.
   if (mExpires == 0 && !mIsRefer)
   {
      // A fetch: its one NOTIFY ends it.
      state.value() = subscriptionStateName(Terminated);
      state.param(p_reason) = terminateReasonName(TerminateReason::Timeout);
   }
   else
   {
      state.value() = subscriptionStateName(mState);
      state.param(p_expires) = getTimeLeft();
   }
   notify->header(h_SubscriptionState) = state;
   if (document != nullptr)
   {
      notify->setContents(document);
   }
   return notify;
}

SharedPtr<SipMessage> ServerSubscription::makeFinalNotify(TerminateReason reason,
                                                          const Contents* document,
                                                          int retryAfter)
{
   // makeNotify's state is replaced whole, so no expires parameter is left beside terminated. A
   // retryAfter of 0 or less adds nothing.
   SharedPtr<SipMessage> notify = makeNotify(document);
   Token state(subscriptionStateName(Terminated));
   const Data& name = terminateReasonName(reason);
   if (!name.empty())
   {
      state.param(p_reason) = name;
   }
   if (retryAfter > 0)
   {
      state.param(p_retryAfter) = static_cast<UInt32>(retryAfter);
   }
   notify->header(h_SubscriptionState) = state;
   return notify;
}

void ServerSubscription::update(const Contents* document)
{
   if (mEnded)
   {
      ErrLog(<< "ServerSubscription " << getId() << ": update after the end; not sent");
      return;
   }
   sendNotify(makeNotify(document));
}

void ServerSubscription::end(TerminateReason reason, const Contents* document, int retryAfter)
{
   if (mEnded)
   {
      return;
   }
   auto guard = mDispatch.enter([this] { finish(); });
   // The refusal goes through send, which sets mEnded and calls terminated, so no NOTIFY is sent
   // for a subscription that never began.
   if (mRequestPending && !mAccepted)
   {
      // Never accepted: the refusal is the end.
      send(reject(480));
      return;
   }
   sendNotify(makeFinalNotify(reason, document, retryAfter));
}

void ServerSubscription::end() { end(TerminateReason::NoResource); }

void ServerSubscription::sendNotify(SharedPtr<SipMessage> notify)
{
   if (mEnded)
   {
      ErrLog(<< "ServerSubscription " << getId() << ": NOTIFY after the end; not sent");
      return;
   }
   if (isTerminatedNotify(*notify))
   {
      // Set when the NOTIFY is queued, not when it is answered, so nothing can be queued behind
      // the final one. Moving mTimerSeq on makes a running expiry timer stale.
      mEnded = true;
      ++mTimerSeq;
   }
   if (ServerSubscriptionHandler* h = handler())
   {
      auto guard = mDispatch.enter([this] { finish(); });
      callHandler(kUsage, "onReadyToSend", [&] { h->onReadyToSend(getHandle(), *notify); });
   }
   mQueuedNotifies.push_back(std::move(notify));
   // When one is in flight, this message waits and processResponse sends it later; otherwise the
   // front of the queue goes out now.
   if (!mNotifyInFlight)
   {
      sendNextQueued();
   }
}

void ServerSubscription::sendNextQueued()
{
   if (mQueuedNotifies.empty())
   {
      return;
   }
   SharedPtr<SipMessage> notify = mQueuedNotifies.front();
   mQueuedNotifies.pop_front();
   // One NOTIFY at a time: the next waits for this one's answer.
   mNotifyInFlight = true;
   // The number and the in-flight flag are set before the message leaves, since isAnswerTo needs
   // both to recognise its answer.
   mNotifyInFlightCSeq = notify->header(h_CSeq).sequence();
   mFinalNotifySent = isTerminatedNotify(*notify);
   DebugLog(<< "ServerSubscription " << getId() << ": NOTIFY "
            << notify->header(h_SubscriptionState).value());
   mDum.send(notify);
}

// --- messages ----------------------------------------------------------

void ServerSubscription::dispatch(const SipMessage& msg)
{
   auto guard = mDispatch.enter([this] { finish(); });
   if (msg.isRequest())
   {
      processRequest(msg);
   }
   else
   {
      processResponse(msg);
   }
}

// The checks run in order: 500 while an earlier request waits, 481 after the end, then the first
// request or a refresh. Only a request that passes the first two replaces mLastRequest, from which
// later answers and the Event of later NOTIFYs are taken.
void ServerSubscription::processRequest(const SipMessage& request)
{
   ServerSubscriptionHandler* h = handler();
   if (mRequestPending)
   {
      // The application has not answered the last one yet.
      auto answer = Helper::makeResponse(request, 500, "Request in progress");
      answer->header(h_RetryAfter).value() = 1;
      mDum.sendResponse(*answer);
      return;
   }
   if (mEnded)
   {
      SipMessage answer;
      mDialog.makeResponse(answer, request, 481);
      mDum.sendResponse(answer);
      return;
   }
   const UInt32 expires = requestedExpires(request);
   mLastRequest = SharedPtr<SipMessage>(new SipMessage(request));

   if (!mAccepted)
   {
      // The request that makes the subscription: the application answers.
      mRequestPending = true;
      mExpires = expires;
      if (h == nullptr)
      {
         send(reject(489));
         return;
      }
      const bool handled =
         mIsRefer ? callHandler(kUsage, "onNewSubscriptionFromRefer",
                                [&] { h->onNewSubscriptionFromRefer(getHandle(), request); })
                  : callHandler(kUsage, "onNewSubscription",
                                [&] { h->onNewSubscription(getHandle(), request); });
      // A handler that answered and then threw has already cleared mRequestPending, so no second
      // answer follows.
      if (!handled && mRequestPending)
      {
         // A handler that threw before answering leaves no request waiting.
         send(reject(500));
      }
      return;
   }

   // A refresh (or the subscriber's end) of an accepted subscription: the
   // DUM answers it.
   auto answer = SharedPtr<SipMessage>(new SipMessage);
   mDialog.makeResponse(*answer, request, 200);
   answer->header(h_Expires).value() = expires;
   if (h != nullptr)
   {
      callHandler(kUsage, "onReadyToSend", [&] { h->onReadyToSend(getHandle(), *answer); });
   }
   mDum.send(answer);
   // An unsubscribe gets its 200 first and then a final NOTIFY with reason timeout.
   // onExpiredByClient sees that NOTIFY before it is sent and may add a document.
   if (expires == 0)
   {
      SharedPtr<SipMessage> notify = makeFinalNotify(TerminateReason::Timeout, nullptr, 0);
      if (h != nullptr)
      {
         callHandler(kUsage, "onExpiredByClient",
                     [&] { h->onExpiredByClient(getHandle(), request, *notify); });
      }
      mExpiresAtMs = 0;
      sendNotify(notify);
      return;
   }
   // Restarted before onRefresh, so getTimeLeft already gives the new time inside the handler.
   startExpiry(expires);
   if (h != nullptr)
   {
      callHandler(kUsage, "onRefresh", [&] { h->onRefresh(getHandle(), request); });
   }
}

void ServerSubscription::processResponse(const SipMessage& response)
{
   const int code = response.header(h_StatusLine).statusCode();
   // Provisional answers, answers to other methods and late ones are dropped: with CSeq 5 in
   // flight, an answer to CSeq 4 changes nothing.
   if (code < 200 || response.header(h_CSeq).method() != NOTIFY ||
       !isAnswerTo(response.header(h_CSeq).sequence()))
   {
      return;
   }
   // Cleared before the handler is called, so an update from inside onNotifyRejected is not held
   // back by the NOTIFY just answered.
   mNotifyInFlight = false;
   ServerSubscriptionHandler* h = handler();
   if (code >= 300)
   {
      // The stack's own answers (time-out, transport failure) come from no
      // peer: an error, not a refusal.
      const bool local = response.getSource().getType() == UNKNOWN_TRANSPORT;
      if (h != nullptr && local)
      {
         callHandler(kUsage, "onError", [&] { h->onError(getHandle(), response); });
      }
      else if (h != nullptr)
      {
         callHandler(kUsage, "onNotifyRejected", [&] { h->onNotifyRejected(getHandle(), response); });
      }
      // Other refusals, such as a 500 to a NOTIFY that was not the last, leave the subscription
      // alive and the queue moves on. A final NOTIFY ends it whatever the answer.
      if (code == 481 || code == 408 || code == 503 || mFinalNotifySent)
      {
         // The subscriber is gone (or unreachable): nothing more to tell.
         mEnded = true;
         mQueuedNotifies.clear();
         terminated();
         return;
      }
   }
   if (mFinalNotifySent)
   {
      terminated();
      return;
   }
   sendNextQueued();
}

void ServerSubscription::dispatch(const DumTimeout& timeout)
{
   auto guard = mDispatch.enter([this] { finish(); });
   // A timer from before a refresh or the end fails the number test, so only the newest one can
   // expire the subscription.
   if (timeout.type() != DumTimeout::Subscription || timeout.seq() != mTimerSeq || mEnded)
   {
      return;
   }
   InfoLog(<< "ServerSubscription " << getId() << ": " << mEventType << " expired");
   mExpiresAtMs = 0;
   SharedPtr<SipMessage> notify = makeFinalNotify(TerminateReason::Timeout, nullptr, 0);
   if (ServerSubscriptionHandler* h = handler())
   {
      callHandler(kUsage, "onExpired", [&] { h->onExpired(getHandle(), *notify); });
   }
   // The handler may have called end from inside onExpired; its own final NOTIFY then stands and
   // this one is dropped.
   if (!mEnded)
   {
      sendNotify(notify);
   }
}

void ServerSubscription::terminated()
{
   // Several paths can lead here, and the flag keeps onTerminated to one call.
   if (mTerminatedCalled)
   {
      return;
   }
   mTerminatedCalled = true;
   ++mTimerSeq;
   if (ServerSubscriptionHandler* h = handler())
   {
      callHandler(kUsage, "onTerminated", [&] { h->onTerminated(getHandle()); });
   }
   finish();
}

void ServerSubscription::finish()
{
   // Inside a guarded call this holds, and the callback given to mDispatch.enter calls finish
   // again later, so the code after a handler call can still use its members.
   if (!mDispatch.finishNowOrHold())
   {
      return;
   }
   destroy();
}

EncodeStream& ServerSubscription::dump(EncodeStream& str) const
{
   return str << "ServerSubscription " << getId() << " " << mEventType << " "
              << subscriptionStateName(mState);
}

} // namespace resip
