#include "sipstack/dum/DialogSet.h"

#include "sipstack/dum/AppDialogSet.h"
#include "sipstack/dum/BaseCreator.h"
#include "sipstack/dum/Dialog.h"
#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/NonDialogUsage.h"
#include "sipstack/dum/UserProfile.h"
#include "sipstack/stack/SipMessage.h"

namespace resip
{

DialogSet::DialogSet(BaseCreator* creator, DialogUsageManager& dum)
   : mDum(dum), mId(*creator->getLastRequest()), mCreator(creator),
     mUserProfile(creator->getUserProfile()), mCreatorMethod(creator->getLastRequest()->method())
{
}

DialogSet::DialogSet(const SipMessage& request, DialogUsageManager& dum) : mDum(dum), mId(request)
{
   mInitialAnswered = true;
}

DialogSet::~DialogSet() { destroyQuietly(); }

void DialogSet::setAppDialogSet(AppDialogSet* appDialogSet)
{
   mAppDialogSet = appDialogSet;
   if (mAppDialogSet)
   {
      mAppDialogSet->mDialogSet = this;
   }
}

void DialogSet::dispatch(const SipMessage&) {}
void DialogSet::end() { mEnded = true; }
void DialogSet::requestSent(const SharedPtr<SipMessage>&) {}
void DialogSet::flowTerminated(const Tuple&) {}
bool DialogSet::isDone() const { return mUsages.empty() && mDialogs.empty(); }
void DialogSet::possiblyDie() {}
Dialog* DialogSet::findDialog(const DialogId&) const { return nullptr; }
void DialogSet::addUsage(NonDialogUsage* usage) { mUsages.push_back(usage); }
void DialogSet::usageGone(NonDialogUsage* usage) { mUsages.remove(usage); }
void DialogSet::dialogGone(Dialog*) {}
void DialogSet::dispatchResponse(const SipMessage&) {}
void DialogSet::dispatchRequest(const SipMessage&) {}
void DialogSet::destroyQuietly() {}

} // namespace resip
