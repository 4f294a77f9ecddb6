/*
 * Drives one published event state through a single shared request object that is rewritten for
 * each later PUBLISH. Application calls, answers and timer events lead to sendPublish, which picks
 * headers and body by kind and moves the state to Publishing or Removing. An answer counts only if
 * its CSeq matches the shared request, and a timer only if it carries the current mTimerSeq, so
 * leftovers of an earlier step are dropped. Entry points that may send or finish hold an mDispatch
 * guard, because handler callbacks can call back into the object while its own code is still
 * running.
 */
#include "sipstack/dum/ClientPublication.h"

#include <algorithm>

#include "sipstack/dum/ClientPublicationHandler.h"
#include "sipstack/dum/DialogSet.h"
#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/DumTimeout.h"
#include "sipstack/dum/FailureRetry.h"
#include "sipstack/dum/HandlerCall.h"
#include "sipstack/dum/ReadNumber.h"
#include "sipstack/dum/UserProfile.h"
#include "sipstack/stack/CSeqCategory.h"
#include "sipstack/stack/Contents.h"
#include "sipstack/stack/Helper.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/StatusLine.h"
#include "sipstack/stack/Token.h"
#include "sipstack/stack/UInt32Category.h"
#include "sipstack/stack/Via.h"
#include "stackext/Log.h"

namespace resip
{

namespace
{

const char* const kUsage = "ClientPublication";

// A refresh goes out this long before the state expires: a tenth of the
// expiry, at least 5 s, but never more than half of it, and never sooner
// than a second after the answer.
UInt64 refreshDelayMs(UInt32 expiresSeconds)
{
   // Widened before multiplying, since 32 bits would overflow above 4,294,967 s. For 3600 s the
   // margin is 360 s and the delay 3240 s. For 8 s the 5 s minimum is cut to half the expiry, so
   // both margin and delay are 4 s. For 1 s the margin is 500 ms, and the floor lifts the
   // remaining 500 ms to 1000 ms.
   const UInt64 expiresMs = static_cast<UInt64>(expiresSeconds) * 1000;
   UInt64 margin = std::max<UInt64>(5000, expiresMs / 10);
   margin = std::min(margin, expiresMs / 2);
   return std::max<UInt64>(1000, expiresMs - margin);
}

int statusCode(const SipMessage& response)
{
   return response.header(h_StatusLine).statusCode();
}

} // namespace

// request must not be null: it is read here and kept as the object that later PUBLISHes rewrite.
// The state starts as Publishing, so the answer that led to this usage can be dispatched to it
// like a later one.
ClientPublication::ClientPublication(DialogUsageManager& dum, DialogSet& dialogSet,
                                     SharedPtr<SipMessage> request)
   : NonDialogUsage(dum, dialogSet), mRequest(std::move(request))
{
   if (mRequest->exists(h_Event))
   {
      mEventType = mRequest->header(h_Event).value();
   }
   if (const Contents* body = mRequest->getContents())
   {
      // A separate copy is needed because a refresh strips the body from the shared request, while
      // a fresh start after a 412 has to send the full document again.
      mDocument.reset(body->clone());
   }
   if (!readNumber(*mRequest, h_Expires, mRequestedExpires))
   {
      mRequestedExpires = 3600;
   }
   // Holds the requested value until a 2xx says what was granted.
   mExpires = mRequestedExpires;
}

ClientPublication::~ClientPublication() = default;

ClientPublicationHandle ClientPublication::getHandle()
{
   return ClientPublicationHandle(mDum, getId());
}

// Looked up by event type at each use; the result may be null, so callers test it before calling.
ClientPublicationHandler* ClientPublication::handler() const
{
   return mDum.getClientPublicationHandler(mEventType);
}

void ClientPublication::refresh(UInt32 expiresSeconds)
{
   if (mEnded || mState == Publishing || mState == Removing)
   {
      DebugLog(<< "ClientPublication: refresh ignored while "
               << (mEnded ? "ending" : "a PUBLISH is in flight"));
      return;
   }
   // Stored for good, not just for this request: later refreshes and modifications ask for the
   // same expiry.
   if (expiresSeconds != 0)
   {
      mRequestedExpires = expiresSeconds;
   }
   // Taken before anything is sent, so that a finish() reached from inside is held until this
   // function is done with the members.
   auto guard = mDispatch.enter([this] { finish(); });
   sendPublish(Kind::Refresh);
}

void ClientPublication::update(const Contents* body)
{
   if (mEnded)
   {
      InfoLog(<< "ClientPublication: update after end ignored for "
              << mRequest->header(h_RequestLine).uri());
      return;
   }
   if (body == nullptr)
   {
      refresh();
      return;
   }
   // Replaced even while a PUBLISH is in flight, so of several updates made meanwhile only the
   // last document is sent.
   mDocument.reset(body->clone());
   if (mState == Publishing)
   {
      mUpdateQueued = true;
      return;
   }
   auto guard = mDispatch.enter([this] { finish(); });
   // In RetryWaiting this overtakes the pending retry: sendPublish advances mTimerSeq, and the old
   // timer is ignored when it fires.
   sendCurrentState();
}

void ClientPublication::end()
{
   if (mEnded)
   {
      return;
   }
   // Set before the switch, because with a PUBLISH in flight this flag is all that tells the
   // answer's code to remove the state instead of keeping it.
   mEnded = true;
   auto guard = mDispatch.enter([this] { finish(); });
   switch (mState)
   {
      case Published:
      case RetryWaiting:
         // After a failed refresh the compositor may still hold our state
         // until it expires: ask for its removal all the same.
         if (mETag.empty())
         {
            // Without an entity tag there is nothing a removal could name in SIP-If-Match.
            finish();
         }
         else
         {
            sendPublish(Kind::Remove);
         }
         break;
      case Publishing:
         // The answer decides: a success is followed by the removal.
      case Removing:
         break;
   }
}

void ClientPublication::dispatch(const SipMessage& msg)
{
   if (!msg.isResponse())
   {
      InfoLog(<< "ClientPublication: request ignored: " << msg.brief());
      return;
   }
   const int code = statusCode(msg);
   // Provisional answers change nothing; the final one is still to come.
   if (code < 200)
   {
      return;
   }
   // The shared request carries the newest CSeq. If it has moved on to 8, a late answer to 7 stops
   // here and cannot be taken for the answer to 8.
   if (!msg.exists(h_CSeq) || !mRequest->exists(h_CSeq) ||
       msg.header(h_CSeq).sequence() != mRequest->header(h_CSeq).sequence())
   {
      DebugLog(<< "ClientPublication: answer to an earlier PUBLISH ignored: " << msg.brief());
      return;
   }

   auto guard = mDispatch.enter([this] { finish(); });
   switch (mState)
   {
      case Publishing:
         if (code < 300)
         {
            onSuccessAnswer(msg);
         }
         else if (code == 412 && mLastKind != Kind::Initial)
         {
            // The compositor has forgotten our entity tag (expired, or it
            // restarted): our state is gone and has to be published anew.
            InfoLog(<< "ClientPublication: entity tag " << mETag << " unknown at "
                    << mRequest->header(h_RequestLine).uri() << ", publishing afresh");
            // Cleared first, so that the next request is built without SIP-If-Match. A 412 to an
            // Initial PUBLISH does not come here but counts as an ordinary failure, which keeps
            // the two from alternating endlessly.
            mETag = Data::Empty;
            if (mEnded)
            {
               // The state that end() wanted removed is already gone, so no removal is sent.
               finish();
            }
            else
            {
               sendPublish(Kind::Initial);
            }
         }
         else if (UInt32 minExpires = 0;
                  code == 423 && readNumber(msg, h_MinExpires, minExpires) &&
                  minExpires > mRequestedExpires)
         {
            InfoLog(<< "ClientPublication: compositor asks for at least " << minExpires << " s");
            // Only a minimum above our own request gets here: asking for 60 s and being told 300
            // sends the PUBLISH again with 300, while a minimum of 60 or less is handled as a
            // failure.
            mRequestedExpires = minExpires;
            if (mEnded)
            {
               if (mETag.empty())
               {
                  finish();
               }
               else
               {
                  sendPublish(Kind::Remove);
               }
            }
            else if (mUpdateQueued)
            {
               // The refused request may have been a body-less refresh; repeating that kind would
               // leave the newer document unsent.
               sendCurrentState();
            }
            else
            {
               sendPublish(mLastKind);
            }
         }
         else
         {
            onFailureAnswer(msg);
         }
         break;
      case Removing:
         // Any final answer ends the usage here, failures included: a removal is not retried, and
         // the handler only learns which way it went.
         if (ClientPublicationHandler* h = handler())
         {
            if (code < 300)
            {
               callHandler(kUsage, "onRemove", [&] { h->onRemove(getHandle(), msg); });
            }
            else
            {
               callHandler(kUsage, "onFailure", [&] { h->onFailure(getHandle(), msg); });
            }
         }
         finish();
         break;
      case Published:
      case RetryWaiting:
         DebugLog(<< "ClientPublication: unexpected answer ignored: " << msg.brief());
         break;
   }
}

void ClientPublication::dispatch(const DumTimeout& timeout)
{
   // Timers are not cancelled but outdated: each new request and each newly armed timer advances
   // mTimerSeq, and an older number is dropped here.
   if (timeout.seq() != mTimerSeq)
   {
      return;
   }
   auto guard = mDispatch.enter([this] { finish(); });
   if (timeout.type() == DumTimeout::Publication && mState == Published && !mEnded)
   {
      sendPublish(Kind::Refresh);
   }
   else if (timeout.type() == DumTimeout::PublicationRetry && mState == RetryWaiting && !mEnded)
   {
      // The flag survives a failed PUBLISH, so the retry carries the document set meanwhile rather
      // than repeating the old kind.
      if (mUpdateQueued)
      {
         sendCurrentState();
      }
      else
      {
         sendPublish(mLastKind);
      }
   }
}

EncodeStream& ClientPublication::dump(EncodeStream& str) const
{
   // Indexed by mState, so the order must follow the State enumerators.
   static const char* const names[] = {"Publishing", "Published", "RetryWaiting", "Removing"};
   str << "ClientPublication " << mRequest->header(h_RequestLine).uri() << " event=" << mEventType
       << " " << names[mState] << " etag=" << mETag << " expires=" << mExpires
       << (mEnded ? " ended" : "");
   return str;
}

void ClientPublication::onSuccessAnswer(const SipMessage& response)
{
   if (response.exists(h_SIPETag) && !response.header(h_SIPETag).value().empty())
   {
      // The next request must name the newest tag, so it is replaced on each 2xx, refreshes
      // included.
      mETag = response.header(h_SIPETag).value();
   }
   else
   {
      // Without a tag there is nothing to refresh or modify: the next
      // PUBLISH carries the whole document again.
      WarningLog(<< "ClientPublication: 2xx without SIP-ETag from "
                 << mRequest->header(h_RequestLine).uri());
      mETag = Data::Empty;
   }
   UInt32 granted = 0;
   // A 2xx without a readable Expires is taken as granting what was asked for.
   mExpires = readNumber(response, h_Expires, granted) ? granted : mRequestedExpires;
   // Set before the handler runs, so that a refresh, update or end from inside the callback is
   // acted on at once instead of being treated as made during a PUBLISH.
   mState = Published;

   const bool stale = mUpdateQueued;
   if (ClientPublicationHandler* h = handler())
   {
      if (stale)
      {
         callHandler(kUsage, "onStaleUpdate", [&] { h->onStaleUpdate(getHandle(), response); });
      }
      else
      {
         callHandler(kUsage, "onSuccess", [&] { h->onSuccess(getHandle(), response); });
      }
   }
   // A changed state means a new request is already out, and a pending finish means the usage is
   // about to go. Carrying on would send a second PUBLISH or arm a timer for a usage that is
   // ending.
   if (mState != Published || mDispatch.finishPending())
   {
      // The handler sent something itself (update, refresh, end).
      return;
   }
   // Reached when end() came while the PUBLISH was in flight; an end() made in the callback above
   // has already left through the return.
   if (mEnded)
   {
      if (mETag.empty())
      {
         finish();
      }
      else
      {
         sendPublish(Kind::Remove);
      }
   }
   else if (mUpdateQueued)
   {
      sendCurrentState();
   }
   else if (mExpires > 0)
   {
      armTimer(DumTimeout::Publication, refreshDelayMs(mExpires));
   }
   else
   {
      // The compositor kept nothing: a later update starts afresh.
      InfoLog(<< "ClientPublication: no state kept for " << mRequest->header(h_RequestLine).uri());
      mETag = Data::Empty;
   }
}

void ClientPublication::onFailureAnswer(const SipMessage& response)
{
   // Set before the handler is asked, so that an update or refresh from its callback is sent at
   // once.
   mState = RetryWaiting;
   // State and end flag are passed as lambdas, not values, because handler callbacks may change
   // them while the decision is being made.
   const RetryChoice choice = decideAfterFailure(
      kUsage, response, handler(), getHandle(), [this] { return getUserProfile(); },
      [this] { return mState == RetryWaiting && !mDispatch.finishPending(); },
      [this] { return mEnded; });
   // Nothing may be sent or armed here, as the usage has already moved on.
   if (choice.kind == RetryChoice::Handled)
   {
      return;
   }
   if (choice.kind == RetryChoice::GiveUp)
   {
      finish();
   }
   else if (choice.kind == RetryChoice::Now)
   {
      if (mUpdateQueued)
      {
         sendCurrentState();
      }
      else
      {
         sendPublish(mLastKind);
      }
   }
   else
   {
      InfoLog(<< "ClientPublication: retrying " << mRequest->header(h_RequestLine).uri() << " in "
              << choice.seconds << " s");
      armTimer(DumTimeout::PublicationRetry, static_cast<UInt64>(choice.seconds) * 1000);
   }
}

void ClientPublication::sendCurrentState()
{
   // Both kinds carry the document; the tag decides whether it replaces known state or creates it.
   sendPublish(mETag.empty() ? Kind::Initial : Kind::Modify);
}

void ClientPublication::sendPublish(Kind kind)
{
   // Remove is not converted: callers send it only while they hold a tag.
   if (mETag.empty() && (kind == Kind::Refresh || kind == Kind::Modify))
   {
      // Nothing of ours is known to the compositor.
      kind = Kind::Initial;
   }
   // A new request: no timer of the old state may fire into it.
   ++mTimerSeq;
   SipMessage& request = *mRequest;
   // Changed in place, which is also what makes answers to the previous PUBLISH fail the CSeq
   // check in dispatch.
   request.header(h_CSeq).sequence()++;
   request.header(h_Vias).front().param(p_branch) = Helper::computeUniqueBranch();
   // Credentials of the last exchange are stale now; the auth manager adds
   // fresh ones.
   request.remove(h_Authorizations);
   request.remove(h_ProxyAuthorizations);
   request.header(h_Expires).value() = kind == Kind::Remove ? 0 : mRequestedExpires;
   if (kind == Kind::Initial)
   {
      // The shared request may still hold the header from an earlier refresh or modification.
      request.remove(h_SIPIfMatch);
   }
   else
   {
      request.header(h_SIPIfMatch).value() = mETag;
   }
   if (kind == Kind::Initial || kind == Kind::Modify)
   {
      request.setContents(mDocument.get());
      // The request now carries the current document, so no update is waiting any more.
      mUpdateQueued = false;
   }
   else
   {
      request.setContents(nullptr);
   }
   // Stores the kind after the conversion above, so a refresh sent as Initial is also retried as
   // one, and a 412 to it is not answered with another fresh start.
   mLastKind = kind;
   mState = kind == Kind::Remove ? Removing : Publishing;
   if (kind == Kind::Remove)
   {
      InfoLog(<< "ClientPublication: removing the " << mEventType << " state of "
              << request.header(h_RequestLine).uri());
   }
   send(mRequest);
}

void ClientPublication::armTimer(DumTimeout::Type type, UInt64 delayMs)
{
   ++mTimerSeq;
   mDum.addTimerMs(type, static_cast<unsigned long>(delayMs), getBaseHandle(), mTimerSeq);
}

void ClientPublication::finish()
{
   // While a guard is active the wish is only noted, and the guard's callback brings control back
   // here later.
   if (!mDispatch.finishNowOrHold())
   {
      return;
   }
   // Must stay the last step, since the usage goes away with it.
   destroy();
}

} // namespace resip
