/*
 * Takes each message of one dialog set to the dialog or usage it belongs to, making those on
 * demand. Requests go to a matching dialog, or make a subscription when a NOTIFY comes first.
 * Responses are matched by CSeq with the request that requestSent kept, so a challenge, a 422 or a
 * redirect can be answered by sending that request again; the rest is split by method among the
 * invite, subscription and non-dialog paths. Calls made on the way can end usages, so lists are
 * copied as handles or ids before they are walked. Each dispatch finishes with possiblyDie, which
 * asks the DUM for deletion once isDone holds.
 */
#include "sipstack/dum/DialogSet.h"

#include <algorithm>
#include <vector>

#include "sipstack/dum/AppDialogSet.h"
#include "sipstack/dum/BaseCreator.h"
#include "sipstack/dum/ClientAuthManager.h"
#include "sipstack/dum/ClientInviteSession.h"
#include "sipstack/dum/InviteSessionCreator.h"
#include "sipstack/dum/InviteSessionHandler.h"
#include "sipstack/dum/ClientSubscription.h"
#include "sipstack/dum/Dialog.h"
#include "sipstack/dum/DialogSetHandler.h"
#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/NonDialogUsage.h"
#include "sipstack/dum/RedirectManager.h"
#include "sipstack/dum/SessionTimer.h"
#include "sipstack/dum/UserProfile.h"
#include "sipstack/stack/Helper.h"
#include "sipstack/stack/SipStack.h"
#include "sipstack/stack/SipMessage.h"
#include "stackext/Log.h"

namespace resip
{

// The creator must not be null and must already hold its request, since the id, profile and method
// are read from it here. The set owns it from now on.
DialogSet::DialogSet(BaseCreator* creator, DialogUsageManager& dum)
   : mDum(dum), mId(*creator->getLastRequest()), mCreator(creator),
     mUserProfile(creator->getUserProfile()), mCreatorMethod(creator->getLastRequest()->method())
{
}

// With no creator, later code can tell by a null mCreator that the peer started the set.
// mInitialAnswered starts true because no first request of ours is awaited; otherwise isDone could
// hold the set back for an answer that cannot come.
DialogSet::DialogSet(const SipMessage& request, DialogUsageManager& dum)
   : mDum(dum), mId(request), mCreatorMethod(request.method()), mInitialAnswered(true)
{
}

DialogSet::~DialogSet()
{
   // Usages and dialogs go first: their removal comes back into usageGone and dialogGone, which
   // still need the lists, mCreator and the DUM.
   destroyQuietly();
   if (ClientAuthManager* auth = mDum.getClientAuthManager())
   {
      auth->dialogSetDestroyed(mId);
   }
   mDum.getRedirectManager().removeDialogSet(mId);
   // The back pointer is cleared before the delete, so nothing run by that destructor can follow
   // it to a set that is half gone.
   if (mAppDialogSet != nullptr)
   {
      mAppDialogSet->mDialogSet = nullptr;
      delete mAppDialogSet;
      mAppDialogSet = nullptr;
   }
   delete mCreator;
}

// Links the two in both directions; the set's destructor deletes the object. While there is none,
// the DialogSetHandler calls and the following of redirects are skipped, as both need its handle.
void DialogSet::setAppDialogSet(AppDialogSet* appDialogSet)
{
   mAppDialogSet = appDialogSet;
   if (mAppDialogSet != nullptr)
   {
      mAppDialogSet->mDialogSet = this;
   }
}

void DialogSet::dispatch(const SipMessage& msg)
{
   if (msg.isResponse())
   {
      dispatchResponse(msg);
   }
   else
   {
      dispatchRequest(msg);
   }
   // Checked last, when the message has made or ended whatever it was going to.
   possiblyDie();
}

void DialogSet::dispatchRequest(const SipMessage& request)
{
   Dialog* dialog = findDialog(DialogId(request));
   if (dialog != nullptr)
   {
      dialog->dispatch(request);
      return;
   }
   // SIP allows no response to an ACK, so it must not reach the 481 below.
   if (request.method() == ACK)
   {
      DebugLog(<< "DialogSet " << mId << ": ACK for no dialog dropped");
      return;
   }
   if (request.method() == NOTIFY && makesSubscriptions())
   {
      dispatchNewNotify(request);
      return;
   }
   mDum.sendResponse(*Helper::makeResponse(request, 481));
}

// Only a SUBSCRIBE or REFER that we sent as the first request lets a NOTIFY make a dialog; in
// other sets a NOTIFY without a dialog gets the 481.
bool DialogSet::makesSubscriptions() const noexcept
{
   return mCreator != nullptr && (mCreatorMethod == SUBSCRIBE || mCreatorMethod == REFER);
}

void DialogSet::dispatchNewNotify(const SipMessage& notify)
{
   const Data event = notify.exists(h_Event) ? notify.header(h_Event).value() : Data::Empty;
   // A REFER implies the "refer" event without carrying an Event header, so the name is supplied
   // here. For a SUBSCRIBE it comes from our own request.
   const Data ours = mCreatorMethod == REFER ? Data("refer")
                     : mCreator->getLastRequest()->exists(h_Event)
                        ? mCreator->getLastRequest()->header(h_Event).value()
                        : Data::Empty;
   if (event != ours || mDum.getClientSubscriptionHandler(event) == nullptr)
   {
      InfoLog(<< "DialogSet " << mId << ": NOTIFY for event '" << event << "' refused");
      mDum.sendResponse(*Helper::makeResponse(notify, 489));
      return;
   }
   // The NOTIFY came before the answer to our request, or from another
   // fork: it makes its dialog and subscription.
   Dialog* dialog = findOrCreateDialog(notify);
   // After a REFER there is no SUBSCRIBE to hand over, so the subscription is made with a null
   // request.
   SharedPtr<SipMessage> request =
      mCreatorMethod == SUBSCRIBE ? mCreator->getLastRequest() : SharedPtr<SipMessage>();
   const Data id = notify.exists(h_Event) && notify.header(h_Event).exists(p_id)
                      ? notify.header(h_Event).param(p_id)
                      : Data::Empty;
   ClientSubscription* sub = ClientSubscription::create(mDum, *dialog, request, event, id);
   // The handle is taken before the dispatch because the NOTIFY may end the subscription and leave
   // sub dangling. The dialog pointer stays good: empty dialogs wait for reapEmptyDialogs.
   BaseUsageHandle handle = sub->getBaseHandle();
   sub->dispatch(notify);
   // end() ran while this subscription did not exist yet, so it is ended here, after it has seen
   // its NOTIFY.
   if (mEnded && handle.isValid())
   {
      handle->end();
   }
   dialog->possiblyDie();
}

void DialogSet::dispatchSubscriptionResponse(const SipMessage& response)
{
   if (Dialog* dialog = findDialog(DialogId(response)))
   {
      dialog->dispatch(response);
      return;
   }
   const int code = response.header(h_StatusLine).statusCode();
   // Only an answer to the latest sending of the first SUBSCRIBE may make a dialog. If
   // resendInitialRequest moved the CSeq from 1 to 2, a late answer to 1 that fits no dialog is
   // dropped.
   const bool initial = mCreator != nullptr && mCreatorMethod == SUBSCRIBE &&
                        response.header(h_CSeq).method() == SUBSCRIBE &&
                        response.header(h_CSeq).sequence() ==
                           mCreator->getLastRequest()->header(h_CSeq).sequence();
   if (!initial || code < 200)
   {
      DebugLog(<< "DialogSet " << mId << ": no dialog takes " << response.brief());
      return;
   }
   if (code >= 300 && !mDialogs.empty())
   {
      // Another fork made a subscription already; it lives on.
      DebugLog(<< "DialogSet " << mId << ": failure of a fork dropped: " << response.brief());
      return;
   }
   // The answer makes the dialog (a failure one just long enough to tell
   // the application through its subscription's handle).
   const SipMessage& request = *mCreator->getLastRequest();
   const Data event = request.exists(h_Event) ? request.header(h_Event).value() : Data::Empty;
   Dialog* dialog = findOrCreateDialog(response);
   ClientSubscription* sub =
      ClientSubscription::create(mDum, *dialog, mCreator->getLastRequest(), event);
   BaseUsageHandle handle = sub->getBaseHandle();
   sub->dispatch(response);
   if (mEnded && handle.isValid())
   {
      handle->end();
   }
   dialog->possiblyDie();
}

void DialogSet::prepareReferSubscription(const SipMessage& response, const SipMessage& refer)
{
   // "Refer-Sub: false" in our REFER asks for no subscription, so no dialog is kept waiting for
   // NOTIFYs.
   if (refer.exists(h_ReferSub) && isEqualNoCase(refer.header(h_ReferSub).value(), Data("false")))
   {
      return;
   }
   // Without a handler no NOTIFY would be accepted, and an ended set must not gain a dialog that
   // keeps it alive.
   if (mDum.getClientSubscriptionHandler("refer") == nullptr || mEnded)
   {
      return;
   }
   Dialog* dialog = findOrCreateDialog(response);
   // By the REFER standard, the Event id of such a NOTIFY is the CSeq number of the REFER, which
   // is the number passed here.
   dialog->referSubscription(response.header(h_CSeq).sequence());
   dialog->possiblyDie();
}

// Edits the creator's request in place and sends the same object, so later comparisons with
// getLastRequest see the new CSeq. Returns false, with nothing changed, when there is no such
// request.
bool DialogSet::resendInitialRequest()
{
   if (mCreator == nullptr || !mCreator->getLastRequest())
   {
      return false;
   }
   SharedPtr<SipMessage> request = mCreator->getLastRequest();
   // The new number must exceed all those used in the set's dialogs too: with the first request at
   // 1 and a dialog that has reached 4, the request goes out with 5.
   UInt32 cseq = request->header(h_CSeq).sequence();
   for (const auto& entry : mDialogs)
   {
      cseq = std::max(cseq, entry.second->getLocalCSeq());
   }
   request->header(h_To).remove(p_tag);
   request->header(h_CSeq).sequence() = cseq + 1;
   request->header(h_Vias).front().param(p_branch) = Helper::computeUniqueBranch();
   // Old credentials do not go out again; a new challenge is answered in dispatchResponse like the
   // first one.
   request->remove(h_Authorizations);
   request->remove(h_ProxyAuthorizations);
   // The earlier answer no longer counts, so it cannot by itself make isDone true while this
   // request is pending.
   mInitialAnswered = false;
   InfoLog(<< "DialogSet " << mId << ": " << getMethodName(request->method())
           << " sent again as a new request, CSeq " << cseq + 1);
   mDum.send(request);
   return true;
}

// Works in stages, and the order matters: provisionals leave early, then come the cases that send
// the request again and return, and only a final answer that survives those reaches a session,
// subscription or usage.
void DialogSet::dispatchResponse(const SipMessage& response)
{
   const int code = response.header(h_StatusLine).statusCode();
   const UInt32 cseq = response.header(h_CSeq).sequence();
   const MethodTypes method = response.header(h_CSeq).method();

   SharedPtr<SipMessage> request;
   // The shared pointer keeps the request alive after its entry is erased below. It is null when
   // the CSeq is unknown, for instance when a final answer is repeated.
   auto it = mRequests.find(cseq);
   if (it != mRequests.end())
   {
      request = it->second;
   }

   // A provisional leaves its entry in mRequests, as the final answer is still to come. For an
   // INVITE, a 100 goes to onTrying, a 180 without a To tag to onNonDialogCreatingProvisional, and
   // a 180 with one to the invite path.
   if (code < 200)
   {
      if (method == INVITE && mDum.getDialogSetHandler() != nullptr && mAppDialogSet != nullptr)
      {
         const bool dialogCreating =
            response.header(h_To).exists(p_tag) && code > 100;
         if (code == 100)
         {
            mDum.getDialogSetHandler()->onTrying(mAppDialogSet->getHandle(), response);
         }
         else if (!dialogCreating)
         {
            mDum.getDialogSetHandler()->onNonDialogCreatingProvisional(mAppDialogSet->getHandle(),
                                                                      response);
         }
      }
      if (mClientUsage != nullptr && method != INVITE)
      {
         mClientUsage->dispatch(response);
      }
      if (method == INVITE && code > 100 && response.header(h_To).exists(p_tag))
      {
         dispatchInviteResponse(response);
      }
      return;
   }

   // Erased before any resend, because requestSent files the request again under its new CSeq. A
   // second copy of the same answer then finds no request and cannot cause another resend.
   if (request)
   {
      mRequests.erase(it);
   }

   if ((code == 401 || code == 407) && request && mDum.getClientAuthManager() != nullptr &&
       mUserProfile)
   {
      // When this returns false, the 401 or 407 goes on below as an ordinary failure.
      if (mDum.getClientAuthManager()->handle(*mUserProfile, *request, response))
      {
         // The same object goes out again, so whoever keeps it sees the new
         // CSeq and credentials; the usage hears nothing of the challenge.
         // Inside a dialog the new CSeq is the dialog's next one: one more
         // than the old could be what the dialog gave a later request.
         Dialog* dialog = request->header(h_To).exists(p_tag) ? findDialog(DialogId(*request))
                                                               : nullptr;
         if (dialog != nullptr)
         {
            request->header(h_CSeq).sequence() = dialog->takeNextLocalCSeq();
         }
         else
         {
            request->header(h_CSeq).sequence()++;
         }
         // A resent request is a new transaction and needs its own branch; with the old one, its
         // answers could be taken for those of the finished transaction.
         request->header(h_Vias).front().param(p_branch) = Helper::computeUniqueBranch();
         DebugLog(<< "DialogSet " << mId << ": challenge answered, " << getMethodName(method)
                  << " resent with CSeq " << request->header(h_CSeq).sequence());
         mDum.send(request);
         return;
      }
   }

   // A 422 to our INVITE that asked for a session interval: it goes once
   // more with the interval the peer insists on; a second 422 is the
   // failure.
   if (code == 422 && method == INVITE && mCreator != nullptr && request &&
       !request->header(h_To).exists(p_tag) && raiseSessionExpiresAfter422(*request, response))
   {
      request->header(h_CSeq).sequence()++;
      request->header(h_Vias).front().param(p_branch) = Helper::computeUniqueBranch();
      InfoLog(<< "DialogSet " << mId << ": 422, INVITE sent again with Session-Expires "
              << request->header(h_SessionExpires).value());
      mDum.send(request);
      return;
   }

   // A redirect of the request that started the set is followed in the same
   // set (same Call-ID and From tag, the next CSeq). A REGISTER is not: its
   // 3xx is the registrar's refusal and goes to the usage.
   if (code >= 300 && code < 400 && method != REGISTER && mCreator != nullptr &&
       method == mCreatorMethod && request &&
       mAppDialogSet != nullptr)
   {
      // If the redirect is not followed, the 3xx falls through and is reported as a final answer.
      if (mDum.getRedirectManager().handle(mId, mAppDialogSet->getHandle(), *request, response))
      {
         request->header(h_CSeq).sequence()++;
         request->header(h_Vias).front().param(p_branch) = Helper::computeUniqueBranch();
         InfoLog(<< "DialogSet " << mId << ": redirected to " << request->header(h_RequestLine).uri());
         mDum.send(request);
         return;
      }
   }

   // Reached only when nothing was sent again, so an INVITE resent after a challenge still counts
   // as unanswered and cancelInvite can act on it.
   if (method == mCreatorMethod)
   {
      mInitialAnswered = true;
   }

   // In an invite set this also takes answers to requests such as BYE, which
   // dispatchInviteResponse passes to their dialog.
   if (mCreatorMethod == INVITE && method != SUBSCRIBE && method != NOTIFY)
   {
      dispatchInviteResponse(response);
      return;
   }

   // Answers inside subscription dialogs (an out-of-dialog NOTIFY of ours
   // is a request of its own usage).
   if (method == SUBSCRIBE || (method == NOTIFY && mCreatorMethod != NOTIFY))
   {
      dispatchSubscriptionResponse(response);
      return;
   }

   // Done before the usage sees the 2xx: the answer may end that usage, and the waiting dialog is
   // what then keeps the set alive.
   if (method == REFER && mCreatorMethod == REFER && code < 300 && request)
   {
      prepareReferSubscription(response, *request);
   }

   // A usage that registered through addUsage while being made is already mClientUsage, hence the
   // second null test inside.
   if (mClientUsage == nullptr && mCreator != nullptr)
   {
      if (NonDialogUsage* usage = mCreator->makeUsage(mDum, *this, response))
      {
         if (mClientUsage == nullptr)
         {
            mClientUsage = usage;
         }
      }
   }
   if (mClientUsage == nullptr)
   {
      DebugLog(<< "DialogSet " << mId << ": no usage takes " << response.brief());
      return;
   }

   // Taken before the dispatch, which may delete the usage; the handle then tells whether it is
   // still there to be ended.
   BaseUsageHandle usage = mClientUsage->getBaseHandle();
   mClientUsage->dispatch(response);
   // Ended before the usage existed: it ends now that it does.
   if (mEnded && usage.isValid())
   {
      usage->end();
   }
}

// Acts at most once per set, and only on our own INVITE before its final answer. Sessions are
// marked before the stack is asked to cancel, so they already know of it when the 487 arrives.
void DialogSet::cancelInvite()
{
   if (mCancelSent || mCreator == nullptr || mCreatorMethod != INVITE || mInitialAnswered)
   {
      return;
   }
   mCancelSent = true;
   for (const auto& entry : mDialogs)
   {
      if (auto* session = dynamic_cast<ClientInviteSession*>(entry.second->getInviteSession()))
      {
         session->markCancelling();
      }
   }
   // The stack is given the branch without its RFC 3261 cookie: "z9hG4bKabc" is passed as "abc",
   // and a branch without the cookie unchanged. It is read from the last request because each
   // resend gives that a new branch.
   Data branch = mCreator->getLastRequest()->header(h_Vias).front().param(p_branch);
   static const Data cookie("z9hG4bK");
   if (branch.prefix(cookie))
   {
      branch = branch.substr(cookie.size());
   }
   InfoLog(<< "DialogSet " << mId << ": INVITE cancelled");
   mDum.getSipStack().cancelClientInviteTransaction(branch);
}

void DialogSet::dispatchInviteResponse(const SipMessage& response)
{
   // Compared by CSeq, since a re-INVITE has the same method: if the first INVITE succeeded with
   // CSeq 2, an answer to 3 belongs to the dialog.
   const bool initial =
      mCreator != nullptr && response.header(h_CSeq).method() == INVITE &&
      response.header(h_CSeq).sequence() == mCreator->getLastRequest()->header(h_CSeq).sequence();
   if (initial)
   {
      dispatchInitialInviteResponse(response);
      return;
   }
   if (Dialog* dialog = findDialog(DialogId(response)))
   {
      dialog->dispatch(response);
      return;
   }
   DebugLog(<< "DialogSet " << mId << ": no dialog takes " << response.brief());
}

void DialogSet::dispatchInitialInviteResponse(const SipMessage& response)
{
   const int code = response.header(h_StatusLine).statusCode();
   // Comes before the handler test, so the referrer's progress does not depend on an invite
   // session handler being set.
   reportReferProgress(response);
   if (mDum.getInviteSessionHandler() == nullptr)
   {
      ErrLog(<< "DialogSet " << mId << ": no invite session handler for " << response.brief());
      return;
   }
   // The cast relies on the creator of an INVITE being an InviteSessionCreator.
   const bool weOffered = static_cast<InviteSessionCreator*>(mCreator)->hadInitialOffer();
   const DialogId id(response);
   if (code >= 300)
   {
      // Every early fork ends with the INVITE; the one the answer names (or
      // a dialog made for the purpose) tells the application why.
      Dialog* dialog = findDialog(id);
      if (dialog == nullptr)
      {
         // An answer that names none of our early dialogs (our own 408 when
         // the CANCEL met no final answer carries a tag made up for it):
         // an early session the application knows tells the failure, not a
         // new one made only to end at once.
         for (const auto& entry : mDialogs)
         {
            if (dynamic_cast<ClientInviteSession*>(entry.second->getInviteSession()) != nullptr)
            {
               dialog = entry.second;
               break;
            }
         }
      }
      if (dialog == nullptr)
      {
         dialog = findOrCreateDialog(response);
      }
      // The other forks are collected before the failure is reported, because the application
      // calls that follow can end sessions.
      std::vector<BaseUsageHandle> others;
      for (const auto& entry : mDialogs)
      {
         if (entry.second != dialog && entry.second->getInviteSession() != nullptr)
         {
            others.push_back(entry.second->getInviteSession()->getBaseHandle());
         }
      }
      ClientInviteSession* session = dynamic_cast<ClientInviteSession*>(dialog->getInviteSession());
      // A session is made only in a dialog that has no invite session; one of another kind is left
      // alone.
      if (session == nullptr && dialog->getInviteSession() == nullptr)
      {
         session = ClientInviteSession::create(mDum, *dialog, response, weOffered);
      }
      if (session != nullptr)
      {
         ClientInviteSessionHandle handle = session->getHandle();
         // A 3xx is reported twice, first as a redirect and then as the failure. The handle is
         // tested again in between because the application may end the session in onRedirected.
         if (code < 400 && handle.isValid())
         {
            mDum.getInviteSessionHandler()->onRedirected(handle, response);
         }
         if (handle.isValid())
         {
            handle->failed(response, mCancelSent);
         }
      }
      for (const BaseUsageHandle& other : others)
      {
         if (other.isValid())
         {
            static_cast<ClientInviteSession*>(other.get())->forkDestroyed();
         }
      }
      dialog->possiblyDie();
      return;
   }
   Dialog* dialog = findOrCreateDialog(response);
   ClientInviteSession* session = dynamic_cast<ClientInviteSession*>(dialog->getInviteSession());
   if (session == nullptr)
   {
      if (dialog->getInviteSession() != nullptr)
      {
         return;
      }
      session = ClientInviteSession::create(mDum, *dialog, response, weOffered);
      // A fork that shows up after the cancel, or after another fork's 2xx, is marked before the
      // dispatch below, so it is already cancelling when it takes the response.
      if (mCancelSent || (code >= 200 && mHasConnectedDialog && !(mConnectedDialog == id)))
      {
         session->markCancelling();
      }
   }
   ClientInviteSessionHandle handle = session->getHandle();
   // The first 2xx wins. With forks A and B, a 200 from A makes A the connected dialog and a later
   // 200 from B is marked cancelling; a repeated 200 from A matches neither branch and is simply
   // dispatched.
   if (code >= 200 && !mHasConnectedDialog)
   {
      mHasConnectedDialog = true;
      mConnectedDialog = dialog->getId();
   }
   else if (code >= 200 && !(mConnectedDialog == dialog->getId()))
   {
      // A 2xx from a second fork: taken and let go again.
      session->markCancelling();
   }
   if (handle.isValid())
   {
      dialog->dispatch(response);
   }
   if (code >= 200 && mConnectedDialog == dialog->getId())
   {
      // Early forks that never answered are dropped as soon as one fork
      // took the call.
      std::vector<ClientInviteSessionHandle> early;
      for (const auto& entry : mDialogs)
      {
         // Sessions already accepted are left out, and handles are gathered first because dropping
         // one fork may remove others.
         auto* other = dynamic_cast<ClientInviteSession*>(entry.second->getInviteSession());
         if (entry.second != dialog && other != nullptr && !other->isAccepted())
         {
            early.push_back(other->getHandle());
         }
      }
      for (const ClientInviteSessionHandle& other : early)
      {
         if (other.isValid())
         {
            other->forkDestroyed();
         }
      }
   }
   dialog->possiblyDie();
}

void DialogSet::end()
{
   // Set before anything is ended, so that a usage made later by a pending answer or NOTIFY is
   // ended as soon as it has taken that message.
   mEnded = true;
   if (mCreatorMethod == INVITE)
   {
      cancelInvite();
   }
   std::vector<BaseUsageHandle> usages;
   usages.reserve(mUsages.size());
   for (NonDialogUsage* usage : mUsages)
   {
      usages.push_back(usage->getBaseHandle());
   }
   for (const BaseUsageHandle& usage : usages)
   {
      if (usage.isValid())
      {
         usage->end();
      }
   }
   // Ids are copied and looked up again, since ending one dialog may remove others from the map.
   std::vector<DialogId> dialogs;
   for (const auto& entry : mDialogs)
   {
      dialogs.push_back(entry.first);
   }
   for (const DialogId& id : dialogs)
   {
      if (Dialog* dialog = findDialog(id))
      {
         dialog->end();
      }
   }
   // A first request still in flight keeps the set in place: mRequests is not empty until the
   // final answer comes.
   possiblyDie();
}

void DialogSet::requestSent(const SharedPtr<SipMessage>& request)
{
   // An ACK gets no answer, so its entry would never be erased and would keep isDone false.
   if (!request || !request->isRequest() || request->method() == ACK)
   {
      return;
   }
   // Compared by pointer, so only the creator's own request object counts. Once true, it stays
   // true.
   mInitialSent = mInitialSent || (mCreator != nullptr && request == mCreator->getLastRequest());
   mRequests[request->header(h_CSeq).sequence()] = request;
}

void DialogSet::flowTerminated(const Tuple& flow)
{
   std::vector<BaseUsageHandle> usages;
   for (NonDialogUsage* usage : mUsages)
   {
      usages.push_back(usage->getBaseHandle());
   }
   for (const BaseUsageHandle& handle : usages)
   {
      if (handle.isValid())
      {
         static_cast<NonDialogUsage*>(handle.get())->flowTerminated(flow);
      }
   }
   // Gathered after the first round, so subscriptions that went away during it are not touched.
   std::vector<BaseUsageHandle> subs;
   for (const auto& entry : mDialogs)
   {
      for (ClientSubscription* sub : entry.second->getClientSubscriptions())
      {
         subs.push_back(sub->getBaseHandle());
      }
   }
   for (const BaseUsageHandle& handle : subs)
   {
      if (handle.isValid())
      {
         static_cast<ClientSubscription*>(handle.get())->flowTerminated(flow);
      }
   }
}

// A set the peer started counts as answered from the outset and is done once all three containers
// are empty. One of ours that was ended before it sent anything is done at once.
bool DialogSet::isDone() const
{
   if (!mUsages.empty() || !mDialogs.empty() || !mRequests.empty())
   {
      return false;
   }
   // A first request that was never sent keeps the set until it is ended
   // (or until a usage it had has ended).
   return mInitialAnswered || mEnded || mHadUsage;
}

// While the set is being destroyed, dialogGone still calls this for each dialog; mDestroying keeps
// it from scheduling the death of a set already on its way out. The referrer is told first, while
// the set still exists.
void DialogSet::possiblyDie()
{
   if (!mDestroying && isDone())
   {
      reportReferUnanswered();
      mDum.scheduleDeath(mId);
   }
}

Dialog* DialogSet::findDialog(const DialogId& id) const
{
   auto it = mDialogs.find(id);
   return it == mDialogs.end() ? nullptr : it->second;
}

Dialog* DialogSet::findOrCreateDialog(const SipMessage& msg)
{
   const DialogId id(msg);
   if (Dialog* existing = findDialog(id))
   {
      return existing;
   }
   auto* dialog = new Dialog(mDum, msg, *this);
   // Keyed by the dialog's own id: for a request from the wire it holds the
   // tag we just chose.
   mDialogs[dialog->getId()] = dialog;
   return dialog;
}

void DialogSet::reapEmptyDialogs()
{
   // Copied first because each delete erases its entry from mDialogs, which would invalidate the
   // iterator of a direct loop.
   std::vector<Dialog*> empty;
   for (const auto& entry : mDialogs)
   {
      if (entry.second->isEmpty())
      {
         empty.push_back(entry.second);
      }
   }
   for (Dialog* dialog : empty)
   {
      delete dialog; // takes itself off the map
   }
}

void DialogSet::addUsage(NonDialogUsage* usage)
{
   mUsages.push_back(usage);
   // Never reset: it lets isDone hold after the last usage has gone, even if the first request was
   // never answered.
   mHadUsage = true;
   // In a set we start, the first usage to register receives the answers. In one the peer started,
   // mClientUsage is not set here.
   if (mCreator != nullptr && mClientUsage == nullptr)
   {
      mClientUsage = usage;
   }
}

void DialogSet::usageGone(NonDialogUsage* usage)
{
   mUsages.remove(usage);
   // With this cleared, the next answer may have the creator make a new usage.
   if (mClientUsage == usage)
   {
      mClientUsage = nullptr;
   }
}

// Needs the dialog's id still intact, so it must be called before the dialog's members are
// destroyed.
void DialogSet::dialogGone(Dialog* dialog)
{
   if (mCreator == nullptr)
   {
      // In a set the peer started, the challenges to our requests are kept
      // under our own tag (the From tag of what we send), not the set's.
      if (ClientAuthManager* auth = mDum.getClientAuthManager())
      {
         auth->dialogSetDestroyed(
            DialogSetId(dialog->getId().getCallId(), dialog->getId().getLocalTag()));
      }
   }
   // Searched by pointer, which finds the entry without relying on the key it was filed under.
   for (auto it = mDialogs.begin(); it != mDialogs.end(); ++it)
   {
      if (it->second == dialog)
      {
         mDialogs.erase(it);
         break;
      }
   }
   possiblyDie();
}

void DialogSet::destroyQuietly()
{
   // Must come first, as the deletions below lead back into possiblyDie.
   mDestroying = true;
   while (!mUsages.empty())
   {
      // The destructor takes it off the list.
      delete mUsages.front();
   }
   // As with the usages, the loop ends only because each destructor removes its own entry;
   // starting from begin() each time also copes with one that removes others.
   while (!mDialogs.empty())
   {
      delete mDialogs.begin()->second;
   }
   mRequests.clear();
}

} // namespace resip
