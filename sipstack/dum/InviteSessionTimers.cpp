// Session timers (RFC 4028), kept minimal: we honour the peer's
// Session-Expires and Min-SE, refresh when the answer makes us the
// refresher, and end a session nobody refreshed.
#include "sipstack/dum/InviteSession.h"

#include <algorithm>

#include "sipstack/dum/Dialog.h"
#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/DumTimeout.h"
#include "sipstack/dum/MasterProfile.h"
#include "sipstack/dum/SessionTimer.h"
#include "sipstack/dum/UserProfile.h"
#include "sipstack/stack/SdpContents.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/TransactionTimers.h"
#include "stackext/Log.h"

namespace resip
{

// Scales a wait given for a T1 of 500 ms to the T1 in use: 2000 stays 2000 at T1 500 and becomes
// 400 at T1 100. Multiplying before dividing keeps the precision.
UInt64 InviteSession::scaledByT1(UInt64 rfcMs) const
{
   return rfcMs * mDum.getTransactionTimers().T1 / 500;
}

bool InviteSession::sessionTimersEnabled() const
{
   // Only when we advertise "timer"; otherwise Session-Expires is a header
   // we do not know.
   return mDum.getMasterProfile() && mDum.getMasterProfile()->isOptionTagSupported(Token("timer"));
}

// True means a final answer (422 or 400) has already gone out and the caller must not answer
// again. False lets the request go on; after Accept the mAnswer fields hold what
// addSessionTimerTo2xx will write.
bool InviteSession::refuseSessionTimerRequest(const SipMessage& request)
{
   // Cleared first, so that only the Accept case below leaves a timer for the 2xx and nothing
   // carries over from an earlier request.
   mAnswerHasTimer = false;
   if (!sessionTimersEnabled())
   {
      return false;
   }
   SharedPtr<UserProfile> profile = getUserProfile();
   const UInt32 ourMin = profile ? profile->getMinSessionExpires() : 90;
   const SessionTimerRequest r = readSessionTimerRequest(request, ourMin);
   switch (r.verdict)
   {
   case SessionTimerRequest::NoTimer:
      return false;
   case SessionTimerRequest::TooSmall:
   {
      SipMessage answer;
      mDialog.makeResponse(answer, request, 422);
      answer.header(h_MinSE).value() = ourMin;
      InfoLog(<< "InviteSession " << mDialog.getId() << ": Session-Expires " << r.interval
              << " below our Min-SE " << ourMin);
      mDum.sendResponse(answer);
      return true;
   }
   case SessionTimerRequest::Bad:
   {
      SipMessage answer;
      mDialog.makeResponse(answer, request, 400);
      answer.header(h_StatusLine).reason() = r.reason;
      InfoLog(<< "InviteSession " << mDialog.getId() << ": " << r.reason);
      mDum.sendResponse(answer);
      return true;
   }
   case SessionTimerRequest::Accept:
      mAnswerHasTimer = true;
      mAnswerInterval = r.interval;
      mAnswerUasRefreshes = r.uasRefreshes;
      mAnswerRequireTimer = r.uacSupportsTimer;
      return false;
   }
   return false;
}

// Belongs before sessionTimerAfter2xxSent, which clears mAnswerHasTimer.
void InviteSession::addSessionTimerTo2xx(SipMessage& response)
{
   if (!mAnswerHasTimer)
   {
      return;
   }
   response.header(h_SessionExpires).value() = mAnswerInterval;
   // We answer here, so "uas" is our side; sessionTimerAfter2xxSent passes the same flag on as
   // weRefresh.
   response.header(h_SessionExpires).param(p_refresher) = mAnswerUasRefreshes ? "uas" : "uac";
   if (mAnswerRequireTimer)
   {
      response.header(h_Requires).push_back(Token("timer"));
   }
}

void InviteSession::addSessionTimerToRequest(SipMessage& request)
{
   if (mSessionInterval == 0 || !sessionTimersEnabled())
   {
      return;
   }
   // The refresher parameter names a side of this request, not of the
   // dialog.
   request.header(h_SessionExpires).value() = mSessionInterval;
   // We send this request, so "uac" is our side, the reverse of the 2xx we write.
   request.header(h_SessionExpires).param(p_refresher) = mWeRefresh ? "uac" : "uas";
}

// Puts into effect what the 2xx said. A 2xx without Session-Expires also stops a timer that an
// earlier exchange started.
void InviteSession::sessionTimerAfter2xxSent()
{
   if (mAnswerHasTimer)
   {
      startSessionTimer(mAnswerInterval, mAnswerUasRefreshes);
   }
   else
   {
      stopSessionTimer();
   }
   mAnswerHasTimer = false;
}

void InviteSession::sessionTimerAfter2xxReceived(const SipMessage& response)
{
   if (!sessionTimersEnabled())
   {
      return;
   }
   const SessionTimerAnswer a = readSessionTimerAnswer(response);
   if (a.active)
   {
      // The answered request was ours, so the uac is us.
      startSessionTimer(a.interval, a.uacRefreshes);
   }
   else
   {
      stopSessionTimer();
   }
}

// The interval is in seconds, the delay in milliseconds. The refresher is woken to send a refresh,
// the other side only when the session expires.
void InviteSession::startSessionTimer(UInt32 interval, bool weRefresh)
{
   mSessionInterval = interval;
   mWeRefresh = weRefresh;
   const UInt64 delay = weRefresh ? sessionRefreshDelayMs(interval) : sessionExpiryDelayMs(interval);
   DebugLog(<< "InviteSession " << mDialog.getId() << ": session interval " << interval << " s, "
            << (weRefresh ? "we refresh" : "the peer refreshes"));
   // Each timer carries a new number. One set earlier is not cancelled here, but its number no
   // longer equals mSessionTimerSeq.
   mDum.addTimerMs(weRefresh ? DumTimeout::SessionRefresh : DumTimeout::SessionExpiration,
                   static_cast<unsigned long>(delay), getBaseHandle(), ++mSessionTimerSeq);
}

void InviteSession::stopSessionTimer()
{
   // Zero stands for no session timer: addSessionTimerToRequest, refreshFailed and retryAfter422
   // all test for it.
   mSessionInterval = 0;
   ++mSessionTimerSeq;
}

void InviteSession::sessionRefreshDue()
{
   if (mState == ByeSent || mState == Terminated || mState == Cancelling)
   {
      return;
   }
   if (mState != Connected || ourOfferOutstanding() || theirOfferPending() || mGlareWaiting)
   {
      // An exchange is going on (and refreshes the session when it ends);
      // look again shortly.
      mDum.addTimerMs(DumTimeout::SessionRefresh, static_cast<unsigned long>(scaledByT1(2000)),
                      getBaseHandle(), ++mSessionTimerSeq);
      return;
   }
   // Each refresh starts with its own single retry after a 491 and after a 422.
   mGlareRetried = false;
   m422Retried = false;
   InfoLog(<< "InviteSession " << mDialog.getId() << ": session refresh");
   // An UPDATE can refresh without SDP, so no offer is opened. A re-INVITE repeats mLocalSdp and
   // so is possible only when there is one.
   if (mPeerAllowsUpdate || !mLocalSdp)
   {
      sendUpdate(nullptr, true);
   }
   else
   {
      sendReInvite(*mLocalSdp, true);
   }
}

// The session is not ended here: it stays up until the expiration timer set below.
void InviteSession::refreshFailed()
{
   if (mSessionInterval == 0)
   {
      return;
   }
   WarningLog(<< "InviteSession " << mDialog.getId() << ": session refresh refused");
   // Half the interval went by before the refresh; the rest runs out as if
   // the peer were the refresher.
   const UInt64 expiry = sessionExpiryDelayMs(mSessionInterval);
   const UInt64 spent = sessionRefreshDelayMs(mSessionInterval);
   // From now on our requests name the peer as refresher.
   mWeRefresh = false;
   // The values are unsigned, so a plain subtraction would wrap to a huge delay if spent exceeded
   // expiry.
   mDum.addTimerMs(DumTimeout::SessionExpiration,
                   static_cast<unsigned long>(expiry > spent ? expiry - spent : 0), getBaseHandle(),
                   ++mSessionTimerSeq);
}

// True means the request went out again; on false ourOfferFailed treats the 422 as a plain
// failure.
bool InviteSession::retryAfter422(const SipMessage& response, bool byUpdate, bool refresh)
{
   const UInt32 theirMin = readMinSE(response);
   // Only a larger interval can help: with ours at 90, a Min-SE of 120 is retried with 120, while
   // one of 90 is not.
   if (m422Retried || mSessionInterval == 0 || theirMin <= mSessionInterval)
   {
      InfoLog(<< "InviteSession " << mDialog.getId() << ": 422 not retried");
      return false;
   }
   m422Retried = true;
   // Set before sending, because addSessionTimerToRequest reads it for the new Session-Expires.
   mSessionInterval = theirMin;
   InfoLog(<< "InviteSession " << mDialog.getId() << ": 422, again with Session-Expires " << theirMin);
   if (byUpdate)
   {
      // Moved out first, as sendUpdate assigns mProposedUpdateSdp anew. It may be null, for a
      // refresh without SDP.
      std::unique_ptr<SdpContents> offer = std::move(mProposedUpdateSdp);
      sendUpdate(offer.get(), refresh);
      return true;
   }
   std::unique_ptr<SdpContents> offer = std::move(mProposedLocalSdp);
   if (!offer)
   {
      return false;
   }
   sendReInvite(*offer, refresh);
   return true;
}

void InviteSession::notePeerAllow(const SipMessage& msg)
{
   // Without an Allow header, what an earlier message told us stands.
   if (!msg.exists(h_Allows))
   {
      return;
   }
   // A new list replaces the old one, so a peer that no longer names UPDATE gets re-INVITE
   // refreshes once we have a local SDP.
   mPeerAllowsUpdate = false;
   for (const Token& method : msg.header(h_Allows))
   {
      mPeerAllowsUpdate = mPeerAllowsUpdate || isEqualNoCase(method.value(), Data("UPDATE"));
   }
}

} // namespace resip
