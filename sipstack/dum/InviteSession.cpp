#include "sipstack/dum/InviteSession.h"

#include <algorithm>

#include "sipstack/dum/Dialog.h"
#include "sipstack/dum/DialogSet.h"
#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/DumTimeout.h"
#include "sipstack/dum/UserProfile.h"
#include "sipstack/rutil/Random.h"
#include "sipstack/stack/Helper.h"
#include "sipstack/stack/MultipartContents.h"
#include "sipstack/stack/SdpContents.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/SipStack.h"
#include "stackext/Log.h"

namespace resip
{

InviteSession::InviteSession(DialogUsageManager& dum, Dialog& dialog) : DialogUsage(dum, dialog)
{
   mDialog.setInviteSession(this);
}

InviteSession::~InviteSession() { mDialog.setInviteSession(nullptr); }

InviteSessionHandler& InviteSession::handler() const
{
   InviteSessionHandler* h = mDum.getInviteSessionHandler();
   if (h == nullptr)
   {
      throw std::runtime_error("no invite session handler");
   }
   return *h;
}

const NameAddr& InviteSession::peerAddr() const { return mDialog.getRemoteNameAddr(); }

namespace
{

const SdpContents* sdpPartOf(const SipMessage& msg)
{
   const Contents* body = msg.getContents();
   if (const auto* multipart = dynamic_cast<const MultipartMixedContents*>(body))
   {
      // The SDP part of a multipart body is the offer or answer.
      for (const Contents* part : multipart->parts())
      {
         if (dynamic_cast<const SdpContents*>(part) != nullptr)
         {
            body = part;
            break;
         }
      }
   }
   return dynamic_cast<const SdpContents*>(body);
}

} // namespace

bool InviteSession::hasMalformedSdp(const SipMessage& msg)
{
   const SdpContents* sdp = sdpPartOf(msg);
   return sdp != nullptr && !sdp->isWellFormed();
}

bool InviteSession::answerMalformedSdp(const SipMessage& request)
{
   if (!hasMalformedSdp(request))
   {
      return false;
   }
   WarningLog(<< "InviteSession " << mDialog.getId() << ": unreadable SDP in " << request.brief());
   SipMessage answer;
   mDialog.makeResponse(answer, request, 400);
   mDum.sendResponse(answer);
   return true;
}

std::unique_ptr<SdpContents> InviteSession::sdpOf(const SipMessage& msg)
{
   const SdpContents* sdp = sdpPartOf(msg);
   if (sdp == nullptr)
   {
      return nullptr;
   }
   if (!sdp->isWellFormed())
   {
      WarningLog(<< "unreadable SDP in " << msg.brief() << " taken as no SDP");
      return nullptr;
   }
   return std::unique_ptr<SdpContents>(static_cast<SdpContents*>(sdp->clone()));
}

void InviteSession::terminate(InviteSessionHandler::TerminatedReason reason, const SipMessage* msg)
{
   if (mState == Terminated)
   {
      return;
   }
   mState = Terminated;
   ++mTimerSeq;
   ++mGlareSeq;
   ++mSessionTimerSeq;
   // An UPDATE of the peer still waiting for our answer is owed one.
   rejectPendingUpdate(487, nullptr);
   answerPendingNits();
   handler().onTerminated(getSessionHandle(), reason, msg);
   destroy();
}

void InviteSession::sendBye()
{
   auto bye = std::make_shared<SipMessage>();
   mDialog.makeRequest(*bye, BYE);
   mState = ByeSent;
   ++mTimerSeq;
   ++mGlareSeq;
   stopSessionTimer();
   send(bye);
}

void InviteSession::sendAck(const SipMessage& response, const SdpContents* body)
{
   auto ack = std::make_shared<SipMessage>();
   mDialog.makeRequest(*ack, ACK);
   ack->header(h_CSeq) = CSeqCategory(ACK, response.header(h_CSeq).sequence());
   if (body != nullptr)
   {
      ack->setContents(body);
   }
   send(ack);
}

void InviteSession::sendInvite2xx(const SipMessage& invite, int code, const SdpContents* body)
{
   mLast2xx = std::make_unique<SipMessage>();
   mDialog.makeResponse(*mLast2xx, invite, code);
   if (body != nullptr)
   {
      mLast2xx->setContents(body);
   }
   // What we allow and support, so the peer knows it may refresh with
   // UPDATE and that we do session timers.
   if (SharedPtr<UserProfile> profile = getUserProfile())
   {
      mDum.addCapabilities(*mLast2xx, *profile, INVITE);
   }
   addSessionTimerTo2xx(*mLast2xx);
   mDum.sendResponse(*mLast2xx);
   sessionTimerAfter2xxSent();
   mRetransmitMs = mDum.getTransactionTimers().T1;
   ++mTimerSeq;
   mDum.addTimerMs(DumTimeout::Retransmit200, mRetransmitMs, getBaseHandle(), mTimerSeq);
   mDum.addTimerMs(DumTimeout::WaitForAck, mDum.getTransactionTimers().timeout(), getBaseHandle(),
                   mTimerSeq);
}

void InviteSession::dispatch(const DumTimeout& timeout)
{
   switch (timeout.type())
   {
   case DumTimeout::Glare:
      if (timeout.seq() == mGlareSeq)
      {
         retryAfterGlare();
      }
      return;
   case DumTimeout::StaleReInvite:
      if (timeout.seq() == mStaleReInviteSeq && mState == ReInviteSent && mReInviteSent)
      {
         staleReInvite();
      }
      return;
   case DumTimeout::SessionRefresh:
      if (timeout.seq() == mSessionTimerSeq && mSessionInterval != 0 && mWeRefresh)
      {
         sessionRefreshDue();
      }
      return;
   case DumTimeout::SessionExpiration:
      if (timeout.seq() == mSessionTimerSeq && mSessionInterval != 0 && !mWeRefresh &&
          mState != ByeSent && mState != Terminated)
      {
         InfoLog(<< "InviteSession " << mDialog.getId() << ": session expired");
         stopSessionTimer();
         handler().onSessionExpired(getSessionHandle());
      }
      return;
   default:
      break;
   }
   if (timeout.seq() != mTimerSeq)
   {
      return;
   }
   switch (timeout.type())
   {
   case DumTimeout::Retransmit200:
      if (mLast2xx && (mState == WaitingForAck || mState == ReInviteReceived || mEndAfterAck))
      {
         mDum.sendResponse(*mLast2xx);
         mRetransmitMs = std::min<unsigned long>(mRetransmitMs * 2, mDum.getTransactionTimers().T2);
         mDum.addTimerMs(DumTimeout::Retransmit200, mRetransmitMs, getBaseHandle(), mTimerSeq);
      }
      break;
   case DumTimeout::WaitForAck:
      if (mLast2xx)
      {
         InfoLog(<< "InviteSession " << mDialog.getId() << ": no ACK for our 2xx");
         mLast2xx.reset();
         ++mTimerSeq;
         if (mEndAfterAck)
         {
            sendBye();
            return;
         }
         mState = Connected;
         handler().onAckNotReceived(getSessionHandle());
      }
      break;
   default:
      break;
   }
}

void InviteSession::dispatch(const SipMessage& msg) { dispatchConnected(msg); }

void InviteSession::dispatchConnected(const SipMessage& msg)
{
   if (msg.isResponse())
   {
      const MethodTypes method = msg.header(h_CSeq).method();
      if (method == BYE && msg.header(h_StatusLine).statusCode() >= 200 && mState == ByeSent)
      {
         terminate(InviteSessionHandler::LocalBye, &msg);
         return;
      }
      if (method == INVITE)
      {
         dispatchReInviteResponse(msg);
         return;
      }
      if (method == UPDATE)
      {
         dispatchUpdateResponse(msg);
         return;
      }
      if (method == INFO || method == MESSAGE || method == REFER)
      {
         dispatchNitResponse(msg);
      }
      return;
   }
   switch (msg.method())
   {
   case BYE:
      dispatchBye(msg);
      return;
   case ACK:
      dispatchAck(msg);
      return;
   case INVITE:
      dispatchReInvite(msg);
      return;
   case UPDATE:
      dispatchUpdate(msg);
      return;
   case PRACK:
   {
      // We never send reliable provisionals, so no PRACK matches one.
      SipMessage answer;
      mDialog.makeResponse(answer, msg, 481);
      mDum.sendResponse(answer);
      return;
   }
   case INFO:
   case MESSAGE:
      dispatchNitRequest(msg);
      return;
   default:
   {
      SipMessage answer;
      mDialog.makeResponse(answer, msg, 405);
      mDum.sendResponse(answer);
      return;
   }
   }
}

void InviteSession::dispatchBye(const SipMessage& bye)
{
   SipMessage answer;
   mDialog.makeResponse(answer, bye, 200);
   mDum.sendResponse(answer);
   if (mPendingInvite && mState == ReInviteReceived)
   {
      // The re-INVITE the peer gave up with its BYE is still owed an answer.
      SipMessage gone;
      mDialog.makeResponse(gone, *mPendingInvite, 487);
      mDum.sendResponse(gone);
   }
   // So is an UPDATE still waiting for our answer.
   rejectPendingUpdate(487, nullptr);
   terminate(InviteSessionHandler::RemoteBye, &bye);
}

void InviteSession::dispatchAck(const SipMessage& ack)
{
   if (!mLast2xx || ack.header(h_CSeq).sequence() != mLast2xx->header(h_CSeq).sequence())
   {
      DebugLog(<< "InviteSession " << mDialog.getId() << ": ACK without a 2xx waiting dropped");
      return;
   }
   mLast2xx.reset();
   ++mTimerSeq;
   const bool initial = mState == WaitingForAck;
   if (mEndAfterAck)
   {
      sendBye();
      return;
   }
   mState = Connected;
   std::unique_ptr<SdpContents> sdp = sdpOf(ack);
   if (initial)
   {
      handler().onConnected(getSessionHandle(), ack);
      // Hung up inside onConnected: the call is not confirmed any more.
      if (!getSessionHandle().isValid() || mState == ByeSent)
      {
         return;
      }
      handler().onConnectedConfirmed(getSessionHandle(), ack);
   }
   if (mOfferIn2xx && sdp && getSessionHandle().isValid() && mState == Connected)
   {
      mOfferIn2xx = false;
      mRemoteSdp = std::move(sdp);
      handler().onAnswer(getSessionHandle(), ack, *mRemoteSdp);
   }
   mOfferIn2xx = false;
}

void InviteSession::dispatchReInvite(const SipMessage& invite)
{
   notePeerAllow(invite);
   if (answerMalformedSdp(invite))
   {
      return;
   }
   if (mState != Connected || mUpdateCSeq != 0 || mPendingUpdate)
   {
      // One offer at a time: ours is out, or theirs waits for our answer.
      SipMessage answer;
      const int code = ourOfferOutstanding() ? 491 : 500;
      mDialog.makeResponse(answer, invite, code);
      if (code == 500)
      {
         // RFC 3261 14.2: the peer may try again once our answer went.
         answer.header(h_RetryAfter).value() = static_cast<UInt32>(Random::getRandom() % 10);
      }
      mDum.sendResponse(answer);
      return;
   }
   if (refuseSessionTimerRequest(invite))
   {
      return;
   }
   mPendingInvite = std::make_unique<SipMessage>(invite);
   mState = ReInviteReceived;
   mOfferIn2xx = false;
   std::unique_ptr<SdpContents> sdp = sdpOf(invite);
   if (sdp)
   {
      mRemoteSdp = std::move(sdp);
      handler().onOffer(getSessionHandle(), invite, *mRemoteSdp);
   }
   else
   {
      handler().onOfferRequired(getSessionHandle(), invite);
   }
}

void InviteSession::staleReInvite()
{
   InfoLog(<< "InviteSession " << mDialog.getId() << ": no final answer to our re-INVITE, cancelled");
   handler().onStaleReInviteTimeout(getSessionHandle());
   if (!getSessionHandle().isValid() || mState != ReInviteSent || !mReInviteSent)
   {
      return;
   }
   // The CANCEL brings the re-INVITE's 487 (the offer is then rejected and
   // the call stays), or the stack's 408 when even that never comes.
   Data branch = mReInviteSent->header(h_Vias).front().param(p_branch);
   if (branch.prefix(Helper::branchMagicCookie()))
   {
      branch = branch.substr(Helper::branchMagicCookie().size());
   }
   mDum.getSipStack().cancelClientInviteTransaction(branch);
}

void InviteSession::dispatchReInviteResponse(const SipMessage& response)
{
   const int code = response.header(h_StatusLine).statusCode();
   if (code >= 200 && code < 300)
   {
      // A 2xx again (retransmitted) needs its ACK again.
      sendAck(response);
   }
   if (mReInviteSent)
   {
      // Answered a challenge, it went out again under the dialog's next CSeq.
      mReInviteCSeq = mReInviteSent->header(h_CSeq).sequence();
   }
   if (mState == ReInviteSent && code < 200 && response.header(h_CSeq).sequence() == mReInviteCSeq)
   {
      // After a provisional no transaction timer runs any more; give the
      // final answer as long as a transaction gets (64*T1) from the last one.
      mDum.addTimerMs(DumTimeout::StaleReInvite, mDum.getTransactionTimers().timeout(), getBaseHandle(),
                      ++mStaleReInviteSeq);
      return;
   }
   if (mState != ReInviteSent || response.header(h_CSeq).sequence() != mReInviteCSeq || code < 200)
   {
      return;
   }
   ++mStaleReInviteSeq;
   mState = Connected;
   mReInviteSent.reset();
   const bool refresh = mReInviteIsRefresh;
   mReInviteIsRefresh = false;
   if (code < 300)
   {
      mGlareRetried = false;
      m422Retried = false;
      notePeerAllow(response);
      if (response.exists(h_Contacts) && !response.header(h_Contacts).empty())
      {
         mDialog.setRemoteTarget(response.header(h_Contacts).front());
      }
      sessionTimerAfter2xxReceived(response);
      std::unique_ptr<SdpContents> sdp = sdpOf(response);
      if (!sdp && !refresh)
      {
         // No answer to our offer (RFC 3264 breaks here): the offer did
         // not take, and the application must not wait for its answer.
         WarningLog(<< "InviteSession " << mDialog.getId() << ": 2xx to our re-INVITE offer without an answer");
         mProposedLocalSdp.reset();
         handler().onOfferRejected(getSessionHandle(), &response);
         return;
      }
      mLocalSdp = std::move(mProposedLocalSdp);
      if (sdp)
      {
         mRemoteSdp = std::move(sdp);
         // A refresh is ours alone; its answer is not news to the
         // application.
         if (!refresh)
         {
            handler().onAnswer(getSessionHandle(), response, *mRemoteSdp);
         }
      }
      return;
   }
   ourOfferFailed(response, mProposedLocalSdp, false, refresh);
}

void InviteSession::sendReInvite(const SdpContents& offer, bool refresh)
{
   auto invite = std::make_shared<SipMessage>();
   mDialog.makeRequest(*invite, INVITE);
   invite->setContents(&offer);
   addSessionTimerToRequest(*invite);
   mProposedLocalSdp.reset(static_cast<SdpContents*>(offer.clone()));
   mReInviteCSeq = invite->header(h_CSeq).sequence();
   mReInviteSent = invite;
   mReInviteIsRefresh = refresh;
   mState = ReInviteSent;
   send(invite);
}

void InviteSession::provideOffer(const SdpContents& offer)
{
   if (mState == ReInviteReceived && mPendingInvite && mPendingInvite->isRequest() &&
       !sdpOf(*mPendingInvite))
   {
      // Their re-INVITE asked for our offer: it goes in the 200, the ACK
      // brings the answer.
      mLocalSdp.reset(static_cast<SdpContents*>(offer.clone()));
      mOfferIn2xx = true;
      sendInvite2xx(*mPendingInvite, 200, mLocalSdp.get());
      mPendingInvite.reset();
      return;
   }
   if (mState == Early && earlyExchangeComplete())
   {
      // Before the 2xx only an UPDATE can carry a new offer.
      updateOffer(offer);
      return;
   }
   if (mState == ReInviteSent || mState == ReInviteReceived || mState == WaitingForAck ||
       (mState == Connected && (mUpdateCSeq != 0 || mPendingUpdate)))
   {
      // An exchange is still open (often just our 2xx waiting for its ACK):
      // the offer goes out once it closes, through the wait a glare uses.
      InfoLog(<< "InviteSession " << mDialog.getId() << ": offer held until the open exchange ends");
      mGlareOffer.reset(static_cast<SdpContents*>(offer.clone()));
      mGlareByUpdate = false;
      mGlareRefresh = false;
      mGlareWaiting = true;
      mGlareRetried = false;
      m422Retried = false;
      mDum.addTimerMs(DumTimeout::Glare, mDum.getTransactionTimers().T1, getBaseHandle(), ++mGlareSeq);
      return;
   }
   if (mState != Connected)
   {
      WarningLog(<< "InviteSession " << mDialog.getId() << ": offer refused, session not idle");
      return;
   }
   // A new offer of the application replaces one waiting after a glare.
   mGlareWaiting = false;
   mGlareOffer.reset();
   ++mGlareSeq;
   mGlareRetried = false;
   m422Retried = false;
   sendReInvite(offer, false);
}

void InviteSession::provideAnswer(const SdpContents& answer)
{
   if (answerPendingUpdate(answer))
   {
      return;
   }
   if (mState != ReInviteReceived || !mPendingInvite)
   {
      WarningLog(<< "InviteSession " << mDialog.getId() << ": answer without an offer dropped");
      return;
   }
   const bool theyOffered = mRemoteSdp && sdpOf(*mPendingInvite);
   mLocalSdp.reset(static_cast<SdpContents*>(answer.clone()));
   // With no offer in their re-INVITE, this is our offer; the ACK answers.
   mOfferIn2xx = !theyOffered;
   sendInvite2xx(*mPendingInvite, 200, mLocalSdp.get());
   mPendingInvite.reset();
}

void InviteSession::reject(int statusCode, WarningCategory* warning)
{
   if (rejectPendingUpdate(statusCode, warning))
   {
      return;
   }
   if (mState == ReInviteReceived && mPendingInvite && mPendingInvite->isResponse())
   {
      // An offer in the 2xx to our INVITE cannot be refused: its ACK goes
      // out and the call ends (RFC 3261 13.2.2.4).
      InfoLog(<< "InviteSession " << mDialog.getId() << ": offer in the 2xx refused, call ended");
      end();
      return;
   }
   if (mState != ReInviteReceived || !mPendingInvite)
   {
      WarningLog(<< "InviteSession " << mDialog.getId() << ": nothing to reject");
      return;
   }
   SipMessage answer;
   mDialog.makeResponse(answer, *mPendingInvite, statusCode);
   if (warning != nullptr)
   {
      answer.header(h_Warnings).push_back(*warning);
   }
   mDum.sendResponse(answer);
   mPendingInvite.reset();
   mState = Connected;
}

void InviteSession::end()
{
   rejectPendingUpdate(488, nullptr);
   switch (mState)
   {
   case Connected:
   case ReInviteSent:
      sendBye();
      return;
   case ReInviteReceived:
      if (mPendingInvite && mPendingInvite->isResponse())
      {
         // The 2xx to our INVITE that brought an offer still needs its ACK
         // before the BYE.
         sendAck(*mPendingInvite);
         mPendingInvite.reset();
         sendBye();
         return;
      }
      if (mPendingInvite)
      {
         SipMessage answer;
         mDialog.makeResponse(answer, *mPendingInvite, 488);
         mDum.sendResponse(answer);
         mPendingInvite.reset();
      }
      if (mLast2xx)
      {
         mEndAfterAck = true;
         return;
      }
      sendBye();
      return;
   case WaitingForAck:
      // BYE only after the ACK (or the time it had to come).
      mEndAfterAck = true;
      return;
   default:
      return;
   }
}

} // namespace resip
