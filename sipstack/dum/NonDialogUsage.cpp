/*
 * Ties a usage's lifetime to its dialog set: the constructor registers it, the destructor reports
 * it gone, and destroy() then lets the set check whether it should end too.
 */
#include "sipstack/dum/NonDialogUsage.h"

#include "sipstack/dum/AppDialogSet.h"
#include "sipstack/dum/DialogSet.h"
#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/UserProfile.h"

namespace resip
{

NonDialogUsage::NonDialogUsage(DialogUsageManager& dum, DialogSet& dialogSet)
   : BaseUsage(dum), mDialogSet(dialogSet)
{
   mDialogSet.addUsage(this);
}

NonDialogUsage::~NonDialogUsage()
{
   forgetHandle();
   mDialogSet.usageGone(this);
}

SharedPtr<UserProfile> NonDialogUsage::getUserProfile() const { return mDialogSet.getUserProfile(); }

AppDialogSetHandle NonDialogUsage::getAppDialogSet()
{
   AppDialogSet* app = mDialogSet.getAppDialogSet();
   return app ? app->getHandle() : AppDialogSetHandle::NotValid();
}

void NonDialogUsage::flowTerminated(const Tuple&) {}

void NonDialogUsage::send(SharedPtr<SipMessage> msg) { mDum.send(std::move(msg)); }

void NonDialogUsage::destroy()
{
   // Copies the reference first, because the member mDialogSet must not be read after delete this.
   DialogSet& dialogSet = mDialogSet;
   delete this;
   dialogSet.possiblyDie();
}

} // namespace resip
