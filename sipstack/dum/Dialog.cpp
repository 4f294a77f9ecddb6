#include "sipstack/dum/Dialog.h"

#include <algorithm>

#include "sipstack/dum/AppDialog.h"
#include "sipstack/dum/AppDialogSet.h"
#include "sipstack/dum/BaseCreator.h"
#include "sipstack/dum/DialogSet.h"
#include "sipstack/dum/DialogUsage.h"
#include "sipstack/dum/DialogUsageManager.h"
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
}

void Dialog::dispatch(const SipMessage& msg)
{
   if (msg.isRequest() && msg.method() != ACK && msg.method() != CANCEL)
   {
      const UInt32 cseq = msg.header(h_CSeq).sequence();
      if (mRemoteCSeqKnown && cseq < mRemoteCSeq)
      {
         auto answer = Helper::makeResponse(msg, 500, "Out of order CSeq");
         mDum.sendResponse(*answer);
         return;
      }
      mRemoteCSeq = cseq;
      mRemoteCSeqKnown = true;
   }
   // No usage lives inside a dialog yet; requests get 481 like unknown ones.
   if (msg.isRequest() && msg.method() != ACK)
   {
      auto answer = Helper::makeResponse(msg, 481);
      mDum.sendResponse(*answer);
   }
   else
   {
      DebugLog(<< "Dialog " << mId << ": nothing takes " << msg.brief());
   }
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
