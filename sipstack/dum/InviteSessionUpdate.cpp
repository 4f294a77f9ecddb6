// UPDATE (RFC 3311) both ways, and the glare wait shared by UPDATE and
// re-INVITE offers.
#include "sipstack/dum/InviteSession.h"

#include "sipstack/dum/Dialog.h"
#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/DumTimeout.h"
#include "sipstack/rutil/Random.h"
#include "sipstack/stack/SdpContents.h"
#include "sipstack/stack/SipMessage.h"
#include "stackext/Log.h"

namespace resip
{

namespace
{

std::unique_ptr<SdpContents> copyOf(const SdpContents* sdp)
{
   return std::unique_ptr<SdpContents>(sdp ? static_cast<SdpContents*>(sdp->clone()) : nullptr);
}

} // namespace

bool InviteSession::ourOfferOutstanding() const noexcept
{
   return mState == ReInviteSent || mUpdateCSeq != 0 || (mState == WaitingForAck && mOfferIn2xx);
}

bool InviteSession::theirOfferPending() const noexcept
{
   return mState == ReInviteReceived || mPendingUpdate != nullptr;
}

void InviteSession::dispatchUpdate(const SipMessage& update)
{
   notePeerAllow(update);
   if (answerMalformedSdp(update))
   {
      return;
   }
   std::unique_ptr<SdpContents> sdp = sdpOf(update);
   int refusal = 0;
   if (mState == ByeSent || mState == Terminated)
   {
      refusal = 481;
   }
   else if (sdp)
   {
      if ((mState == Early || mState == Cancelling) && !earlyExchangeComplete())
      {
         // The INVITE's own offer is still open: ours (491) or theirs (500).
         refusal = isClient() ? 491 : 500;
      }
      else if (ourOfferOutstanding())
      {
         refusal = 491;
      }
      else if (theirOfferPending())
      {
         refusal = 500;
      }
   }
   if (refusal != 0)
   {
      SipMessage answer;
      mDialog.makeResponse(answer, update, refusal);
      if (refusal == 500)
      {
         // Our answer to their other offer is on its way; try after it.
         answer.header(h_RetryAfter).value() = static_cast<UInt32>(Random::getRandom() % 10);
      }
      mDum.sendResponse(answer);
      return;
   }
   // An INVITE still owed its 2xx keeps what that 2xx will say of the
   // session timer; the UPDATE's own answer is settled in between.
   const bool inviteWaits = mPendingInvite != nullptr && mPendingInvite->isRequest();
   const bool hadTimer = mAnswerHasTimer;
   const UInt32 interval = mAnswerInterval;
   const bool uasRefreshes = mAnswerUasRefreshes;
   const bool requireTimer = mAnswerRequireTimer;
   const auto keepInviteAnswer = [&] {
      if (inviteWaits)
      {
         mAnswerHasTimer = hadTimer;
         mAnswerInterval = interval;
         mAnswerUasRefreshes = uasRefreshes;
         mAnswerRequireTimer = requireTimer;
      }
   };
   if (refuseSessionTimerRequest(update))
   {
      keepInviteAnswer();
      return;
   }
   if (!sdp)
   {
      // A session refresh, or a target refresh only.
      SipMessage ok;
      mDialog.makeResponse(ok, update, 200);
      addSessionTimerTo2xx(ok);
      mDum.sendResponse(ok);
      sessionTimerAfter2xxSent();
      keepInviteAnswer();
      return;
   }
   mPendingUpdate = std::make_unique<SipMessage>(update);
   mRemoteSdp = std::move(sdp);
   handler().onOffer(getSessionHandle(), update, *mRemoteSdp);
}

bool InviteSession::answerPendingUpdate(const SdpContents& answer)
{
   if (!mPendingUpdate)
   {
      return false;
   }
   mLocalSdp.reset(static_cast<SdpContents*>(answer.clone()));
   SipMessage ok;
   mDialog.makeResponse(ok, *mPendingUpdate, 200);
   ok.setContents(mLocalSdp.get());
   addSessionTimerTo2xx(ok);
   mPendingUpdate.reset();
   mDum.sendResponse(ok);
   sessionTimerAfter2xxSent();
   return true;
}

bool InviteSession::rejectPendingUpdate(int statusCode, WarningCategory* warning)
{
   if (!mPendingUpdate)
   {
      return false;
   }
   if (statusCode < 300 || statusCode > 699)
   {
      statusCode = 488;
   }
   SipMessage answer;
   mDialog.makeResponse(answer, *mPendingUpdate, statusCode);
   if (warning != nullptr)
   {
      answer.header(h_Warnings).push_back(*warning);
   }
   mPendingUpdate.reset();
   mDum.sendResponse(answer);
   return true;
}

void InviteSession::sendUpdate(const SdpContents* offer, bool refresh)
{
   std::unique_ptr<SdpContents> copy = copyOf(offer);
   auto update = std::make_shared<SipMessage>();
   mDialog.makeRequest(*update, UPDATE);
   if (copy)
   {
      update->setContents(copy.get());
   }
   addSessionTimerToRequest(*update);
   mProposedUpdateSdp = std::move(copy);
   mUpdateCSeq = update->header(h_CSeq).sequence();
   mUpdateSent = update;
   mUpdateIsRefresh = refresh;
   send(update);
}

void InviteSession::updateOffer(const SdpContents& offer)
{
   const bool early = mState == Early && earlyExchangeComplete();
   if ((mState != Connected && mState != WaitingForAck && !early) || ourOfferOutstanding() ||
       theirOfferPending())
   {
      WarningLog(<< "InviteSession " << mDialog.getId() << ": UPDATE offer refused, session not idle");
      return;
   }
   // A new offer of the application replaces one waiting after a glare.
   mGlareWaiting = false;
   mGlareOffer.reset();
   ++mGlareSeq;
   mGlareRetried = false;
   m422Retried = false;
   sendUpdate(&offer, false);
}

void InviteSession::dispatchUpdateResponse(const SipMessage& response)
{
   const int code = response.header(h_StatusLine).statusCode();
   if (mUpdateSent && mUpdateCSeq != 0)
   {
      // Answered a challenge, it went out again under the dialog's next CSeq.
      mUpdateCSeq = mUpdateSent->header(h_CSeq).sequence();
   }
   if (code < 200 || mUpdateCSeq == 0 || response.header(h_CSeq).sequence() != mUpdateCSeq)
   {
      return;
   }
   const bool refresh = mUpdateIsRefresh;
   mUpdateCSeq = 0;
   mUpdateSent.reset();
   if (code < 300)
   {
      mGlareRetried = false;
      m422Retried = false;
      if (response.exists(h_Contacts) && !response.header(h_Contacts).empty())
      {
         mDialog.setRemoteTarget(response.header(h_Contacts).front());
      }
      sessionTimerAfter2xxReceived(response);
      std::unique_ptr<SdpContents> proposed = std::move(mProposedUpdateSdp);
      if (!proposed)
      {
         return;
      }
      std::unique_ptr<SdpContents> sdp = sdpOf(response);
      if (!sdp)
      {
         // The offer did not take; the application must not wait for its
         // answer.
         WarningLog(<< "InviteSession " << mDialog.getId() << ": 2xx to our UPDATE offer without an answer");
         if (!refresh)
         {
            handler().onOfferRejected(getSessionHandle(), &response);
         }
         return;
      }
      mLocalSdp = std::move(proposed);
      mRemoteSdp = std::move(sdp);
      if (!refresh)
      {
         handler().onAnswer(getSessionHandle(), response, *mRemoteSdp);
      }
      return;
   }
   ourOfferFailed(response, mProposedUpdateSdp, true, refresh);
}

void InviteSession::ourOfferFailed(const SipMessage& response, std::unique_ptr<SdpContents>& proposed,
                                   bool byUpdate, bool refresh)
{
   const int code = response.header(h_StatusLine).statusCode();
   // A refresh by UPDATE may carry no SDP; every re-INVITE of ours does.
   if (code == 491 && !mGlareRetried && (byUpdate || proposed))
   {
      std::unique_ptr<SdpContents> offer = std::move(proposed);
      waitAfterGlare(offer.get(), byUpdate, refresh);
      return;
   }
   if (code == 422 && retryAfter422(response, byUpdate, refresh))
   {
      return;
   }
   mGlareRetried = false;
   m422Retried = false;
   proposed.reset();
   if (code == 481 || code == 408)
   {
      // The dialog is gone at the peer.
      sendBye();
      return;
   }
   if (refresh)
   {
      refreshFailed();
      return;
   }
   handler().onOfferRejected(getSessionHandle(), &response);
}

void InviteSession::waitAfterGlare(const SdpContents* offer, bool byUpdate, bool refresh)
{
   mGlareOffer = copyOf(offer);
   mGlareByUpdate = byUpdate;
   mGlareRefresh = refresh;
   mGlareWaiting = true;
   // What goes out after the wait is the one retry.
   mGlareRetried = true;
   // RFC 3261 14.1: the side that chose the Call-ID (the one that sent the
   // INVITE) waits 2.1 to 4 s, the other 0 to 2 s, in steps of 10 ms.
   const UInt64 rfcMs = isClient() ? 2100 + 10 * UInt64(Random::getRandom() % 191)
                                   : 10 * UInt64(Random::getRandom() % 201);
   const UInt64 waitMs = scaledByT1(rfcMs);
   InfoLog(<< "InviteSession " << mDialog.getId() << ": glare, offer again in " << waitMs << " ms");
   mDum.addTimerMs(DumTimeout::Glare, static_cast<unsigned long>(waitMs), getBaseHandle(), ++mGlareSeq);
}

void InviteSession::retryAfterGlare()
{
   if (!mGlareWaiting)
   {
      return;
   }
   if (mState == ByeSent || mState == Terminated)
   {
      mGlareWaiting = false;
      mGlareOffer.reset();
      return;
   }
   if (mState != Connected || ourOfferOutstanding() || theirOfferPending())
   {
      // The peer's offer came first and is still being answered.
      mDum.addTimerMs(DumTimeout::Glare, static_cast<unsigned long>(scaledByT1(500)),
                      getBaseHandle(), ++mGlareSeq);
      return;
   }
   mGlareWaiting = false;
   std::unique_ptr<SdpContents> offer = std::move(mGlareOffer);
   if (mGlareByUpdate)
   {
      sendUpdate(offer.get(), mGlareRefresh);
   }
   else if (offer)
   {
      sendReInvite(*offer, mGlareRefresh);
   }
}

} // namespace resip
