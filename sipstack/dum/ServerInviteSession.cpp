/*
 * Answers an INVITE from the wire and leaves the session to InviteSession once that is done.
 * create builds the session and calls the application's handler, whose provideOffer or
 * provideAnswer stores a body in mLocalSdp while the state is Early. accept sends that body in the
 * 2xx; reject, redirect and end share sendFinalError, while cancelled and an early BYE answer 487
 * themselves. These answers are built from mPendingInvite, which is freed with the final one, so
 * the state must be checked before it is used.
 */
#include "sipstack/dum/ServerInviteSession.h"

#include "sipstack/dum/Dialog.h"
#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/rutil/Random.h"
#include "sipstack/stack/SdpContents.h"
#include "sipstack/stack/SipMessage.h"
#include "stackext/Log.h"

namespace resip
{

ServerInviteSession::ServerInviteSession(DialogUsageManager& dum, Dialog& dialog,
                                         const SipMessage& invite)
   : InviteSession(dum, dialog)
{
   mPendingInvite = std::make_unique<SipMessage>(invite);
   if (invite.exists(h_Vias) && !invite.header(h_Vias).empty() &&
       invite.header(h_Vias).front().exists(p_branch))
   {
      // Copied out because mPendingInvite is freed with the final answer, while initialBranch can
      // be asked for as long as the session lives.
      mInitialBranch = invite.header(h_Vias).front().param(p_branch);
   }
}

void ServerInviteSession::create(DialogUsageManager& dum, Dialog& dialog, const SipMessage& invite)
{
   auto* session = new ServerInviteSession(dum, dialog, invite);
   session->notePeerAllow(invite);
   if (session->answerMalformedSdp(invite) || session->refuseSessionTimerRequest(invite))
   {
      // Answered 400 or 422: the call never started for the application.
      session->mPendingInvite.reset();
      session->mState = Terminated;
      session->destroy();
      return;
   }
   ServerInviteSessionHandle handle = session->getHandle();
   std::unique_ptr<SdpContents> sdp = sdpOf(invite);
   session->handler().onNewSession(handle,
                                   sdp ? InviteSessionHandler::Offer : InviteSessionHandler::None,
                                   invite);
   // The application may accept, reject or end the call inside onNewSession. The handle is tested
   // first because the session may be gone by then, and mState can be read only when it is not.
   if (!handle.isValid() || session->mState != Early)
   {
      return;
   }
   if (sdp)
   {
      // The session takes the body before onOffer, so the handler's reference points into the
      // session and not at a local.
      session->mRemoteSdp = std::move(sdp);
      session->handler().onOffer(session->getSessionHandle(), invite, *session->mRemoteSdp);
   }
   else
   {
      session->handler().onOfferRequired(session->getSessionHandle(), invite);
   }
}

void ServerInviteSession::provideOffer(const SdpContents& offer)
{
   if (mState == Early)
   {
      // Goes in our 18x or 2xx; the ACK brings the answer.
      mLocalSdp.reset(static_cast<SdpContents*>(offer.clone()));
      mOfferIn2xx = true;
      return;
   }
   InviteSession::provideOffer(offer);
}

void ServerInviteSession::provideAnswer(const SdpContents& answer)
{
   // A waiting UPDATE has first claim on the answer, even in Early; only when there is none is the
   // body kept for the INVITE.
   if (answerPendingUpdate(answer))
   {
      return;
   }
   if (mState == Early)
   {
      mLocalSdp.reset(static_cast<SdpContents*>(answer.clone()));
      return;
   }
   InviteSession::provideAnswer(answer);
}

void ServerInviteSession::provisional(int code, bool earlyFlag)
{
   if (mState != Early || !mPendingInvite)
   {
      WarningLog(<< "ServerInviteSession " << mDialog.getId() << ": provisional after the answer");
      return;
   }
   // Both bounds are shut out: 100 and 200 become 180, while 183 passes unchanged.
   if (code <= 100 || code >= 200)
   {
      code = 180;
   }
   SipMessage answer;
   mDialog.makeResponse(answer, *mPendingInvite, code);
   // An offer of ours is left out here, because mOfferIn2xx keeps it for accept. An answer stays
   // in mLocalSdp, so several provisionals and the 2xx can carry the same body.
   if (earlyFlag && mLocalSdp && !mOfferIn2xx)
   {
      answer.setContents(mLocalSdp.get());
   }
   mDum.sendResponse(answer);
}

void ServerInviteSession::accept(int statusCode)
{
   if (mState != Early || !mPendingInvite)
   {
      WarningLog(<< "ServerInviteSession " << mDialog.getId() << ": accept refused, already answered");
      return;
   }
   if (statusCode < 200 || statusCode >= 300)
   {
      statusCode = 200;
   }
   // Leaving Early is what makes a second accept, a late provisional or a crossing CANCEL do
   // nothing. The INVITE is freed only after sendInvite2xx has read it.
   mState = WaitingForAck;
   mAccepted = true;
   sendInvite2xx(*mPendingInvite, statusCode, mLocalSdp.get());
   mPendingInvite.reset();
}

// Callers must have seen Early first, since mPendingInvite is used here without a test. The
// session is ended as Rejected whichever caller came here, end() included, and terminate comes
// last, after the answer has gone out.
void ServerInviteSession::sendFinalError(int code, WarningCategory* warning,
                                         const NameAddrs* contacts)
{
   SipMessage answer;
   mDialog.makeResponse(answer, *mPendingInvite, code);
   if (warning != nullptr)
   {
      answer.header(h_Warnings).push_back(*warning);
   }
   if (contacts != nullptr)
   {
      // Any Contact that makeResponse put in is dropped, so the answer names only the targets
      // given.
      answer.remove(h_Contacts);
      for (const NameAddr& contact : *contacts)
      {
         answer.header(h_Contacts).push_back(contact);
      }
   }
   mDum.sendResponse(answer);
   mPendingInvite.reset();
   terminate(InviteSessionHandler::Rejected, nullptr);
}

void ServerInviteSession::reject(int statusCode, WarningCategory* warning)
{
   if (mState != Early)
   {
      InviteSession::reject(statusCode, warning);
      return;
   }
   // A 200 or a 700 is turned into 500, while 486 passes. The INVITE is answered either way, so a
   // wrong code does not leave the caller waiting.
   if (statusCode < 300 || statusCode > 699)
   {
      WarningLog(<< "ServerInviteSession " << mDialog.getId() << ": reject with " << statusCode
                 << " is no rejection; 500 sent");
      statusCode = 500;
   }
   sendFinalError(statusCode, warning, nullptr);
}

void ServerInviteSession::redirect(const NameAddrs& contacts, int code)
{
   if (mState != Early)
   {
      WarningLog(<< "ServerInviteSession " << mDialog.getId() << ": redirect after the answer");
      return;
   }
   if (code < 300 || code >= 400)
   {
      code = 302;
   }
   sendFinalError(code, nullptr, &contacts);
}

void ServerInviteSession::end()
{
   if (mState == Early)
   {
      // Nobody took the call.
      sendFinalError(480, nullptr, nullptr);
      return;
   }
   InviteSession::end();
}

void ServerInviteSession::cancelled(const SipMessage& cancel)
{
   // A CANCEL that crosses our final answer finds the state past Early and changes nothing.
   if (mState != Early || !mPendingInvite)
   {
      return;
   }
   SipMessage answer;
   mDialog.makeResponse(answer, *mPendingInvite, 487);
   mDum.sendResponse(answer);
   mPendingInvite.reset();
   terminate(InviteSessionHandler::RemoteCancel, &cancel);
}

void ServerInviteSession::dispatch(const SipMessage& msg)
{
   if (mState == Early)
   {
      if (msg.isRequest() && msg.method() == BYE)
      {
         // A BYE before our answer (RFC 3261 15.1.2 allows it for early
         // dialogs): the INVITE gets its 487 first.
         SipMessage answer;
         mDialog.makeResponse(answer, *mPendingInvite, 487);
         mDum.sendResponse(answer);
         mPendingInvite.reset();
         // dispatchBye starts from Connected, with no INVITE left to answer.
         mState = Connected;
         dispatchBye(msg);
         return;
      }
      if (msg.isRequest() && msg.method() == INVITE)
      {
         // With CSeq 1 pending, an INVITE with CSeq 2 gets the 500 and one with CSeq 1 is dropped.
         // The 500 answers msg alone; the first INVITE stays open for the application.
         if (mPendingInvite &&
             msg.header(h_CSeq).sequence() > mPendingInvite->header(h_CSeq).sequence())
         {
            // A second INVITE before our final answer to the first
            // (RFC 3261 14.2).
            SipMessage answer;
            mDialog.makeResponse(answer, msg, 500);
            answer.header(h_RetryAfter).value() = static_cast<UInt32>(Random::getRandom() % 10);
            mDum.sendResponse(answer);
            return;
         }
         // A retransmission the transaction let through; nothing new.
         return;
      }
   }
   InviteSession::dispatch(msg);
}

} // namespace resip
