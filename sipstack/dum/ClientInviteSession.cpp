#include "sipstack/dum/ClientInviteSession.h"

#include "sipstack/dum/BaseCreator.h"
#include "sipstack/dum/Dialog.h"
#include "sipstack/dum/DialogSet.h"
#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/stack/SdpContents.h"
#include "sipstack/stack/SipMessage.h"
#include "stackext/Log.h"

namespace resip
{

ClientInviteSession::ClientInviteSession(DialogUsageManager& dum, Dialog& dialog, bool weOffered)
   : InviteSession(dum, dialog), mWeOffered(weOffered)
{
}

ClientInviteSession* ClientInviteSession::create(DialogUsageManager& dum, Dialog& dialog,
                                                 const SipMessage& response, bool weOffered)
{
   auto* session = new ClientInviteSession(dum, dialog, weOffered);
   const SipMessage* invite = dialog.getDialogSet().getCreator() != nullptr
                                 ? dialog.getDialogSet().getCreator()->getLastRequest().get()
                                 : nullptr;
   if (weOffered && invite != nullptr)
   {
      session->mLocalSdp = sdpOf(*invite);
   }
   session->handler().onNewSession(session->getHandle(),
                                   weOffered ? InviteSessionHandler::Offer
                                             : InviteSessionHandler::None,
                                   response);
   return session;
}

void ClientInviteSession::dispatch(const SipMessage& msg)
{
   if (msg.isResponse() && msg.header(h_CSeq).method() == INVITE &&
       (mState == Early || mState == Cancelling))
   {
      const int code = msg.header(h_StatusLine).statusCode();
      if (code < 200)
      {
         if (mState == Early)
         {
            handleProvisional(msg);
         }
         return;
      }
      if (code < 300)
      {
         handle2xx(msg);
         return;
      }
      failed(msg, mState == Cancelling);
      return;
   }
   if (mState == Early || mState == Cancelling)
   {
      if (msg.isRequest() && msg.method() == BYE)
      {
         // RFC 3261 15 forbids a callee's BYE in an early dialog. Our INVITE
         // is still out: it is cancelled, and the session lives on until
         // its final answer so that the answer finds it.
         SipMessage answer;
         mDialog.makeResponse(answer, msg, 200);
         mDum.sendResponse(answer);
         mByeInEarly = true;
         if (mState == Early)
         {
            end();
         }
         return;
      }
      if (msg.isRequest() && msg.method() == UPDATE)
      {
         dispatchUpdate(msg);
         return;
      }
      if (msg.isResponse() && msg.header(h_CSeq).method() == UPDATE)
      {
         dispatchUpdateResponse(msg);
         return;
      }
      if (msg.isRequest() && msg.method() == INVITE)
      {
         // Our INVITE is still in progress on this dialog (RFC 3261 14.2).
         SipMessage answer;
         mDialog.makeResponse(answer, msg, 491);
         mDum.sendResponse(answer);
         return;
      }
      if (msg.isRequest() && msg.method() != ACK)
      {
         // INFO and MESSAGE go to the application; the rest get the answer
         // they get in a confirmed dialog, so the peer stops retransmitting.
         InviteSession::dispatch(msg);
         return;
      }
      DebugLog(<< "ClientInviteSession " << mDialog.getId() << ": early, dropped " << msg.brief());
      return;
   }
   if (msg.isResponse() && msg.header(h_CSeq).method() == INVITE &&
       msg.header(h_StatusLine).statusCode() < 300 && msg.header(h_StatusLine).statusCode() >= 200 &&
       mState != ReInviteSent)
   {
      // Our initial INVITE's 2xx again: the ACK was lost.
      sendAck(msg);
      return;
   }
   InviteSession::dispatch(msg);
}

void ClientInviteSession::handleProvisional(const SipMessage& response)
{
   armStaleCallTimer();
   UInt32 rseq = 0;
   switch (classify(response, rseq))
   {
   case Reliability::Repeat:
      return;
   case Reliability::New:
      handleReliableProvisional(response, rseq);
      return;
   case Reliability::Unreliable:
      break;
   }
   handler().onProvisional(getHandle(), response);
   // Hung up inside onProvisional: its early media is no news any more.
   if (!getHandle().isValid() || mState != Early)
   {
      return;
   }
   std::unique_ptr<SdpContents> sdp = sdpOf(response);
   if (sdp && mWeOffered)
   {
      const bool changed = mRemoteSdp != nullptr;
      mRemoteSdp = std::move(sdp);
      mAnswerSeen = true;
      if (changed)
      {
         handler().onRemoteSdpChanged(getSessionHandle(), response, *mRemoteSdp);
      }
      else
      {
         handler().onEarlyMedia(getHandle(), response, *mRemoteSdp);
      }
   }
}

void ClientInviteSession::handle2xx(const SipMessage& response)
{
   if (response.exists(h_Contacts) && !response.header(h_Contacts).empty())
   {
      mDialog.setRemoteTarget(response.header(h_Contacts).front());
   }
   mAccepted = true;
   if (mState == Cancelling)
   {
      // Our CANCEL lost the race, or another fork has the call: the call
      // is taken down again. A stale fork's is shown to the application
      // as connected before it ends.
      sendAck(response);
      sendBye();
      if (!mDialog.getDialogSet().isInviteCancelled())
      {
         handler().onConnected(getHandle(), response);
      }
      return;
   }
   notePeerAllow(response);
   sessionTimerAfter2xxReceived(response);
   std::unique_ptr<SdpContents> sdp = sdpOf(response);
   if (!mWeOffered && !mEarlyExchangeDone && !mOfferProvisional)
   {
      // Their offer in the 2xx; the ACK waits for the application's
      // answer in onOffer.
      mState = Connected;
      if (!sdp)
      {
         sendAck(response);
         handler().onConnected(getHandle(), response);
         return;
      }
      mRemoteSdp = std::move(sdp);
      mOfferIn2xx = false;
      mPendingInvite = std::make_unique<SipMessage>(response);
      mState = ReInviteReceived;
      handler().onOffer(getSessionHandle(), response, *mRemoteSdp);
      if (!getHandle().isValid() || mState == ByeSent)
      {
         return;
      }
      if (mPendingInvite)
      {
         // No answer came from onOffer: ACK without one so the peer stops
         // retransmitting.
         mPendingInvite.reset();
         mState = Connected;
         sendAck(response);
      }
      handler().onConnected(getHandle(), response);
      return;
   }
   mState = Connected;
   sendAck(response);
   handler().onConnected(getHandle(), response);
   // Hung up inside onConnected: the answer is no news to a call that ends.
   if (!getHandle().isValid() || mState == ByeSent)
   {
      return;
   }
   if (sdp && !mAnswerSeen)
   {
      mRemoteSdp = std::move(sdp);
      handler().onAnswer(getSessionHandle(), response, *mRemoteSdp);
   }
}

void ClientInviteSession::failed(const SipMessage& response, bool cancelled)
{
   if (cancelled)
   {
      terminate(mByeInEarly ? InviteSessionHandler::RemoteBye : InviteSessionHandler::LocalCancel,
                &response);
      return;
   }
   mState = Terminated;
   handler().onFailure(getHandle(), response);
   mState = Early;
   terminate(InviteSessionHandler::Rejected, &response);
}

void ClientInviteSession::forkDestroyed()
{
   rejectPendingUpdate(487, nullptr);
   mState = Terminated;
   handler().onForkDestroyed(getHandle());
   destroy();
}

void ClientInviteSession::provideAnswer(const SdpContents& answer)
{
   if (answerPendingUpdate(answer))
   {
      return;
   }
   if (mOfferProvisional)
   {
      // The offer of a reliable 1xx: the answer goes in its PRACK.
      mLocalSdp.reset(static_cast<SdpContents*>(answer.clone()));
      std::unique_ptr<SipMessage> provisional = std::move(mOfferProvisional);
      mEarlyExchangeDone = true;
      mAnswerSeen = true;
      sendPrack(*provisional, mOfferRSeq, mLocalSdp.get());
      return;
   }
   if (mState == ReInviteReceived && mPendingInvite && mPendingInvite->isResponse())
   {
      mLocalSdp.reset(static_cast<SdpContents*>(answer.clone()));
      sendAck(*mPendingInvite, mLocalSdp.get());
      mPendingInvite.reset();
      mState = Connected;
      return;
   }
   InviteSession::provideAnswer(answer);
}

void ClientInviteSession::reject(int statusCode, WarningCategory* warning)
{
   if (mOfferProvisional && mState == Early && !mPendingUpdate)
   {
      InfoLog(<< "ClientInviteSession " << mDialog.getId()
              << ": offer of a reliable provisional refused, INVITE cancelled");
      mOfferProvisional.reset();
      end();
      return;
   }
   InviteSession::reject(statusCode, warning);
}

void ClientInviteSession::end()
{
   if (mState == Early)
   {
      rejectPendingUpdate(487, nullptr);
      mState = Cancelling;
      mDialog.getDialogSet().cancelInvite();
      return;
   }
   InviteSession::end();
}

} // namespace resip
