// Reliable provisional answers to our INVITE (RFC 3262) and the stale-call
// timer of an INVITE that rings without end.
#include "sipstack/dum/ClientInviteSession.h"

#include "sipstack/dum/Dialog.h"
#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/DumTimeout.h"
#include "sipstack/dum/UserProfile.h"
#include "sipstack/rutil/BaseException.h"
#include "sipstack/stack/SdpContents.h"
#include "sipstack/stack/SipMessage.h"
#include "stackext/Log.h"

namespace resip
{

namespace
{

bool requires100rel(const SipMessage& response)
{
   if (!response.exists(h_Requires))
   {
      return false;
   }
   for (const Token& tag : response.header(h_Requires))
   {
      if (isEqualNoCase(tag.value(), Data("100rel")))
      {
         return true;
      }
   }
   return false;
}

} // namespace

ClientInviteSession::Reliability ClientInviteSession::classify(const SipMessage& response,
                                                               UInt32& rseq)
{
   if (!requires100rel(response))
   {
      return Reliability::Unreliable;
   }
   SharedPtr<UserProfile> profile = getUserProfile();
   if (!profile || profile->getUacReliableProvisionalMode() == Profile::Never)
   {
      // We never offered 100rel; the peer gets no PRACK and its 1xx counts
      // as an ordinary one.
      InfoLog(<< "ClientInviteSession " << mDialog.getId()
              << ": reliable provisional without 100rel from us, no PRACK");
      return Reliability::Unreliable;
   }
   bool usable = response.exists(h_RSeq);
   if (usable)
   {
      try
      {
         rseq = response.header(h_RSeq).value();
      }
      catch (const BaseException&)
      {
         usable = false;
      }
   }
   // RSeq runs from 1 to 2^31 - 1.
   if (!usable || rseq == 0 || rseq > 0x7fffffffu)
   {
      WarningLog(<< "ClientInviteSession " << mDialog.getId()
                 << ": Require 100rel without a usable RSeq, taken as unreliable");
      return Reliability::Unreliable;
   }
   if (!mRSeqSeen || rseq == mLastRSeq + 1)
   {
      mRSeqSeen = true;
      mLastRSeq = rseq;
      return Reliability::New;
   }
   // RFC 3262 section 4: any other RSeq is neither acknowledged nor
   // processed. A lower or equal one is a retransmission the peer sends
   // until our PRACK arrives; the PRACK's own transaction retransmits it,
   // so a second PRACK is not needed. A gap means one went missing; the
   // peer retransmits that one, and this one after it.
   DebugLog(<< "ClientInviteSession " << mDialog.getId() << ": RSeq " << rseq << " after "
            << mLastRSeq << " dropped");
   return Reliability::Repeat;
}

void ClientInviteSession::sendPrack(const SipMessage& response, UInt32 rseq,
                                    const SdpContents* answer)
{
   auto prack = std::make_shared<SipMessage>();
   mDialog.makeRequest(*prack, PRACK);
   RAckCategory& rack = prack->header(h_RAck);
   rack.rSequence() = rseq;
   rack.cSequence() = response.header(h_CSeq).sequence();
   rack.method() = INVITE;
   if (answer != nullptr)
   {
      prack->setContents(answer);
   }
   send(prack);
}

void ClientInviteSession::handleReliableProvisional(const SipMessage& response, UInt32 rseq)
{
   std::unique_ptr<SdpContents> sdp = sdpOf(response);
   const bool offer = sdp && !mWeOffered && !mEarlyExchangeDone && !mOfferProvisional;
   if (!offer)
   {
      sendPrack(response, rseq, nullptr);
   }
   handler().onProvisional(getHandle(), response);
   if (!getHandle().isValid() || mState != Early)
   {
      return;
   }
   if (offer)
   {
      // Their offer to our offerless INVITE: the answer goes in the PRACK
      // (provideAnswer).
      mRemoteSdp = std::move(sdp);
      mOfferProvisional = std::make_unique<SipMessage>(response);
      mOfferRSeq = rseq;
      handler().onOffer(getSessionHandle(), response, *mRemoteSdp);
      return;
   }
   if (!sdp || (!mWeOffered && !mEarlyExchangeDone))
   {
      return;
   }
   if (!mAnswerSeen)
   {
      // The answer to our INVITE's offer: the 2xx brings no new one.
      mRemoteSdp = std::move(sdp);
      mAnswerSeen = true;
      mEarlyExchangeDone = true;
      handler().onEarlyMedia(getHandle(), response, *mRemoteSdp);
      return;
   }
   mRemoteSdp = std::move(sdp);
   handler().onRemoteSdpChanged(getSessionHandle(), response, *mRemoteSdp);
}

void ClientInviteSession::armStaleCallTimer()
{
   SharedPtr<UserProfile> profile = getUserProfile();
   const int secs = profile ? profile->getDefaultStaleCallTime() : 180;
   mDum.addTimerMs(DumTimeout::StaleCall, static_cast<unsigned long>(secs) * 1000, getBaseHandle(),
                   ++mStaleSeq);
}

void ClientInviteSession::dispatch(const DumTimeout& timeout)
{
   if (timeout.type() != DumTimeout::StaleCall)
   {
      InviteSession::dispatch(timeout);
      return;
   }
   if (timeout.seq() != mStaleSeq || mState != Early)
   {
      return;
   }
   InfoLog(<< "ClientInviteSession " << mDialog.getId() << ": no final answer, call given up");
   handler().onStaleCallTimeout(getHandle());
   if (getHandle().isValid() && mState == Early)
   {
      end();
   }
}

} // namespace resip
