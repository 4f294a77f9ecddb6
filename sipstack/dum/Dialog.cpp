#include "sipstack/dum/Dialog.h"

#include <algorithm>

#include "sipstack/dum/AppDialog.h"
#include "sipstack/dum/AppDialogSet.h"
#include "sipstack/dum/BaseCreator.h"
#include "sipstack/dum/ClientSubscription.h"
#include "sipstack/dum/DialogSet.h"
#include "sipstack/dum/DialogUsage.h"
#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/InviteSession.h"
#include "sipstack/dum/ServerSubscription.h"
#include "sipstack/rutil/BaseException.h"
#include "sipstack/rutil/Random.h"
#include "sipstack/stack/Helper.h"
#include "sipstack/stack/SipMessage.h"
#include "stackext/Log.h"

namespace resip
{

Dialog::Dialog(DialogUsageManager& dum, const SipMessage& msg, DialogSet& dialogSet)
   : mDum(dum), mDialogSet(dialogSet), mId(msg)
{
   // A request from the wire makes us the answering side (UAS).
   const bool uas = msg.isRequest();
   if (uas)
   {
      if (msg.exists(h_RecordRoutes))
      {
         for (const NameAddr& route : msg.header(h_RecordRoutes))
         {
            mRouteSet.push_back(route);
         }
      }
      if (msg.exists(h_Contacts) && !msg.header(h_Contacts).empty())
      {
         mRemoteTarget = msg.header(h_Contacts).front();
      }
      mRemoteNameAddr = msg.header(h_From);
      mLocalNameAddr = msg.header(h_To);
      if (mId.getLocalTag().empty())
      {
         // The request that makes the dialog carries no tag of ours yet;
         // the answers will carry this one.
         const Data tag = Helper::computeTag(Helper::tagSize);
         mId = DialogId(mId.getDialogSetId(), tag, mId.getRemoteTag());
         mLocalNameAddr.param(p_tag) = tag;
      }
      mRemoteCSeq = msg.header(h_CSeq).sequence();
      mRemoteCSeqKnown = true;
      mLocalCSeq = Random::getRandom() % 10000 + 1;
      // Host and port are the sending transport's to fill in.
      mLocalContact.uri().scheme() = "sip";
      mLocalContact.uri().user() = msg.header(h_RequestLine).uri().user();
      mSecure = msg.header(h_RequestLine).uri().scheme() == "sips";
      BaseCreator* creator = dialogSet.getCreator();
      if (creator != nullptr && creator->getLastRequest())
      {
         // A request from the wire in a set we started (a NOTIFY before the
         // answer to our SUBSCRIBE or REFER): our side of the dialog
         // already sent a request, so our CSeq goes on from it and our
         // Contact stays the one we sent.
         const SipMessage& ours = *creator->getLastRequest();
         mLocalCSeq = ours.header(h_CSeq).sequence();
         if (ours.exists(h_Contacts) && !ours.header(h_Contacts).empty())
         {
            mLocalContact = ours.header(h_Contacts).front();
         }
      }
   }
   else
   {
      // The route set of the side that asked is the Record-Route list in
      // reverse.
      if (msg.exists(h_RecordRoutes))
      {
         for (const NameAddr& route : msg.header(h_RecordRoutes))
         {
            mRouteSet.insert(mRouteSet.begin(), route);
         }
      }
      if (msg.exists(h_Contacts) && !msg.header(h_Contacts).empty())
      {
         mRemoteTarget = msg.header(h_Contacts).front();
      }
      mLocalNameAddr = msg.header(h_From);
      mRemoteNameAddr = msg.header(h_To);
      mLocalCSeq = msg.header(h_CSeq).sequence();
      BaseCreator* creator = dialogSet.getCreator();
      if (mRemoteTarget.uri().host().empty() && creator != nullptr && creator->getLastRequest())
      {
         // An answer without Contact leaves no target: our requests in the
         // dialog (the ACK first) go where the first request went.
         WarningLog(<< "Dialog " << mId << ": " << msg.brief()
                    << " has no Contact; requests go to our Request-URI");
         mRemoteTarget = NameAddr(creator->getLastRequest()->header(h_RequestLine).uri());
      }
      if (creator != nullptr && creator->getLastRequest() &&
          creator->getLastRequest()->exists(h_Contacts) &&
          !creator->getLastRequest()->header(h_Contacts).empty())
      {
         mLocalContact = creator->getLastRequest()->header(h_Contacts).front();
      }
      mSecure = mRemoteTarget.uri().scheme() == "sips";
   }
   if (AppDialogSet* appSet = dialogSet.getAppDialogSet())
   {
      mAppDialog = appSet->createAppDialog(msg);
      if (mAppDialog != nullptr)
      {
         mAppDialog->mDialog = this;
      }
   }
}

Dialog::~Dialog()
{
   mDestroying = true;
   // Usages left (only when the DUM is torn down) go quietly.
   while (!mUsages.empty())
   {
      DialogUsage* usage = mUsages.front();
      mUsages.pop_front();
      delete usage;
   }
   delete mAppDialog;
   mDialogSet.dialogGone(this);
}

void Dialog::makeRequest(SipMessage& request, MethodTypes method)
{
   RequestLine line(method);
   line.uri() = mRemoteTarget.uri();
   request.header(h_RequestLine) = line;
   request.header(h_To) = mRemoteNameAddr;
   request.header(h_From) = mLocalNameAddr;
   request.header(h_CallId).value() = mId.getCallId();
   request.remove(h_Routes);
   for (const NameAddr& route : mRouteSet)
   {
      request.header(h_Routes).push_back(route);
   }
   request.remove(h_Vias);
   Via via;
   via.param(p_branch) = Helper::computeUniqueBranch();
   via.param(p_rport);
   request.header(h_Vias).push_back(via);
   request.header(h_MaxForwards).value() = Helper::maxForwards;
   if (method == ACK || method == CANCEL)
   {
      // Their CSeq numbers follow the request they belong to.
      request.header(h_CSeq) = CSeqCategory(method, mLocalCSeq);
   }
   else
   {
      request.header(h_CSeq) = CSeqCategory(method, ++mLocalCSeq);
   }
   if (!mLocalContact.uri().host().empty() || !mLocalContact.uri().user().empty())
   {
      request.remove(h_Contacts);
      request.header(h_Contacts).push_back(mLocalContact);
   }
}

void Dialog::makeResponse(SipMessage& response, const SipMessage& request, int code)
{
   Helper::makeResponse(response, request, code);
   // Every answer in the dialog carries our tag, not one made up per answer.
   if (code > 100)
   {
      response.header(h_To).param(p_tag) = mId.getLocalTag();
   }
   // The peer's requests in the dialog come to the Contact of our 2xx to
   // a request that makes or refreshes the dialog's target.
   const MethodTypes method = request.method();
   if (code >= 200 && code < 300 &&
       (method == SUBSCRIBE || method == REFER || method == INVITE || method == NOTIFY ||
        method == UPDATE) &&
       (!mLocalContact.uri().host().empty() || !mLocalContact.uri().user().empty()))
   {
      response.remove(h_Contacts);
      response.header(h_Contacts).push_back(mLocalContact);
   }
}

void Dialog::dispatch(const SipMessage& msg)
{
   if (msg.isResponse())
   {
      dispatchResponse(msg);
      return;
   }
   const MethodTypes method = msg.method();
   if (method != ACK && method != CANCEL)
   {
      const UInt32 cseq = msg.header(h_CSeq).sequence();
      // A NOTIFY overtaken by a later one still counts: its subscription
      // is told it came out of order.
      if (mRemoteCSeqKnown && cseq < mRemoteCSeq && method != NOTIFY)
      {
         auto answer = Helper::makeResponse(msg, 500, "Out of order CSeq");
         mDum.sendResponse(*answer);
         return;
      }
      if (!mRemoteCSeqKnown || cseq > mRemoteCSeq)
      {
         mRemoteCSeq = cseq;
      }
      mRemoteCSeqKnown = true;
   }
   if ((method == NOTIFY || method == SUBSCRIBE || method == UPDATE || method == INVITE) &&
       msg.exists(h_Contacts) &&
       !msg.header(h_Contacts).empty())
   {
      // These requests refresh the peer's target.
      mRemoteTarget = msg.header(h_Contacts).front();
   }
   switch (method)
   {
   case SUBSCRIBE:
      dispatchSubscribe(msg);
      return;
   case NOTIFY:
      dispatchNotify(msg);
      return;
   case REFER:
      dispatchRefer(msg);
      return;
   default:
      break;
   }
   if (mInviteSession != nullptr)
   {
      mInviteSession->dispatch(msg);
      return;
   }
   if (method == ACK)
   {
      DebugLog(<< "Dialog " << mId << ": nothing takes " << msg.brief());
      return;
   }
   mDum.sendResponse(*Helper::makeResponse(msg, 481));
}

namespace
{

Data eventOf(const SipMessage& msg)
{
   return msg.exists(h_Event) ? msg.header(h_Event).value() : Data::Empty;
}

Data eventIdOf(const SipMessage& msg)
{
   return msg.exists(h_Event) && msg.header(h_Event).exists(p_id) ? msg.header(h_Event).param(p_id)
                                                                  : Data::Empty;
}

} // namespace

void Dialog::dispatchSubscribe(const SipMessage& request)
{
   const Data event = eventOf(request);
   if (ServerSubscription* sub = findServerSubscription(event))
   {
      sub->dispatch(request);
      return;
   }
   if (mDum.getServerSubscriptionHandler(event) == nullptr)
   {
      SipMessage answer;
      makeResponse(answer, request, 489);
      mDum.sendResponse(answer);
      return;
   }
   // A further subscription in the same dialog.
   ServerSubscription* sub = ServerSubscription::create(mDum, *this, request, event);
   sub->dispatch(request);
}

void Dialog::dispatchNotify(const SipMessage& request)
{
   Data event;
   Data id;
   ClientSubscription* sub = nullptr;
   try
   {
      event = eventOf(request);
      id = eventIdOf(request);
      sub = findClientSubscriptionFor(request);
   }
   catch (const BaseException& e)
   {
      InfoLog(<< "Dialog " << mId << ": NOTIFY with an unreadable Event: " << e.what());
      SipMessage answer;
      makeResponse(answer, request, 400);
      answer.header(h_StatusLine).reason() = "Bad Event header";
      mDum.sendResponse(answer);
      return;
   }
   if (sub != nullptr)
   {
      sub->dispatch(request);
      return;
   }
   // A "refer" NOTIFY that overtook the answer to our REFER makes the
   // subscription the answer then finds (the invite session that sent the
   // REFER is not told otherwise). Its id must name a REFER of ours still
   // waiting for that answer; without id, any such REFER will do.
   bool referWaits = false;
   if (event == "refer" && mDum.getClientSubscriptionHandler(event) != nullptr)
   {
      for (const auto& entry : mDialogSet.mRequests)
      {
         referWaits = referWaits ||
                      ((id.empty() || Data(entry.first) == id) && isReferInFlight(entry.first));
      }
   }
   if (referWaits)
   {
      ClientSubscription* made =
         ClientSubscription::create(mDum, *this, SharedPtr<SipMessage>(), event, id);
      made->dispatch(request);
      return;
   }
   InfoLog(<< "Dialog " << mId << ": NOTIFY for no subscription (event '" << event << "'"
           << (id.empty() ? Data::Empty : Data(" id '") + id + "'") << ")");
   SipMessage answer;
   makeResponse(answer, request, 481);
   mDum.sendResponse(answer);
}

bool Dialog::isReferInFlight(UInt32 cseq) const
{
   auto it = mDialogSet.mRequests.find(cseq);
   if (it == mDialogSet.mRequests.end() || !it->second)
   {
      return false;
   }
   const SipMessage& refer = *it->second;
   if (refer.method() != REFER || !refer.header(h_To).exists(p_tag) ||
       refer.header(h_To).param(p_tag) != mId.getRemoteTag())
   {
      return false;
   }
   return !(refer.exists(h_ReferSub) &&
            isEqualNoCase(refer.header(h_ReferSub).value(), Data("false")));
}

void Dialog::dispatchRefer(const SipMessage& request)
{
   // The invite-session usage takes REFERs inside its dialog; without one
   // the dialog knows no such transaction.
   if (mInviteSession != nullptr)
   {
      mInviteSession->dispatchReferRequest(request);
      return;
   }
   SipMessage answer;
   makeResponse(answer, request, 481);
   mDum.sendResponse(answer);
}

void Dialog::dispatchResponse(const SipMessage& response)
{
   const UInt32 cseq = response.header(h_CSeq).sequence();
   const int code = response.header(h_StatusLine).statusCode();
   if (code >= 200 && code < 300 && response.header(h_CSeq).method() == SUBSCRIBE &&
       response.exists(h_Contacts) && !response.header(h_Contacts).empty())
   {
      mRemoteTarget = response.header(h_Contacts).front();
   }
   switch (response.header(h_CSeq).method())
   {
   case SUBSCRIBE:
      for (ClientSubscription* sub : getClientSubscriptions())
      {
         if (sub->isAnswerTo(cseq))
         {
            sub->dispatch(response);
            return;
         }
      }
      break;
   case NOTIFY:
      for (ServerSubscription* sub : getServerSubscriptions())
      {
         if (sub->isAnswerTo(cseq))
         {
            sub->dispatch(response);
            return;
         }
      }
      break;
   default:
      if (mInviteSession != nullptr)
      {
         mInviteSession->dispatch(response);
         return;
      }
      break;
   }
   DebugLog(<< "Dialog " << mId << ": nothing takes " << response.brief());
}

ClientSubscription* Dialog::findClientSubscription(const Data& eventType) const
{
   for (DialogUsage* usage : mUsages)
   {
      auto* sub = dynamic_cast<ClientSubscription*>(usage);
      if (sub != nullptr && sub->getEventType() == eventType)
      {
         return sub;
      }
   }
   return nullptr;
}

ClientSubscription* Dialog::findClientSubscription(const Data& eventType,
                                                   const Data& eventId) const
{
   for (DialogUsage* usage : mUsages)
   {
      auto* sub = dynamic_cast<ClientSubscription*>(usage);
      if (sub != nullptr && sub->getEventType() == eventType && sub->getEventId() == eventId)
      {
         return sub;
      }
   }
   return nullptr;
}

ClientSubscription* Dialog::findClientSubscriptionFor(const SipMessage& notify) const
{
   const Data event = eventOf(notify);
   const Data id = eventIdOf(notify);
   if (ClientSubscription* sub = findClientSubscription(event, id))
   {
      return sub;
   }
   if (event == "refer" && id.empty())
   {
      // mUsages keeps the order they were made in: the first is the oldest.
      return findClientSubscription(event);
   }
   return nullptr;
}

ClientSubscription* Dialog::referSubscription(UInt32 referCSeq)
{
   const Data id(referCSeq);
   ClientSubscription* sub = findClientSubscription("refer", id);
   if (sub == nullptr)
   {
      // A NOTIFY without id came first: that subscription is this REFER's
      // from now on, and NOTIFYs with the id find it too.
      sub = findClientSubscription("refer", Data::Empty);
      if (sub != nullptr && sub->mLastRequest)
      {
         sub = nullptr;
      }
      if (sub != nullptr)
      {
         sub->mEventId = id;
      }
   }
   if (sub == nullptr)
   {
      sub = ClientSubscription::create(mDum, *this, SharedPtr<SipMessage>(), "refer", id);
      sub->startNotifyWait();
   }
   return sub;
}

ServerSubscription* Dialog::findServerSubscription(const Data& eventType) const
{
   for (DialogUsage* usage : mUsages)
   {
      auto* sub = dynamic_cast<ServerSubscription*>(usage);
      if (sub != nullptr && sub->getEventType() == eventType)
      {
         return sub;
      }
   }
   return nullptr;
}

std::vector<ClientSubscription*> Dialog::getClientSubscriptions() const
{
   std::vector<ClientSubscription*> subs;
   for (DialogUsage* usage : mUsages)
   {
      if (auto* sub = dynamic_cast<ClientSubscription*>(usage))
      {
         subs.push_back(sub);
      }
   }
   return subs;
}

std::vector<ServerSubscription*> Dialog::getServerSubscriptions() const
{
   std::vector<ServerSubscription*> subs;
   for (DialogUsage* usage : mUsages)
   {
      if (auto* sub = dynamic_cast<ServerSubscription*>(usage))
      {
         subs.push_back(sub);
      }
   }
   return subs;
}

void Dialog::end()
{
   std::list<DialogUsage*> usages(mUsages);
   for (DialogUsage* usage : usages)
   {
      if (std::find(mUsages.begin(), mUsages.end(), usage) != mUsages.end())
      {
         usage->end();
      }
   }
   possiblyDie();
}

bool Dialog::isEmpty() const noexcept { return mUsages.empty(); }

void Dialog::possiblyDie()
{
   if (!mDestroying && isEmpty())
   {
      mDum.scheduleDeath(mDialogSet.getId());
   }
}

void Dialog::usageGone(DialogUsage* usage)
{
   mUsages.remove(usage);
}

} // namespace resip
