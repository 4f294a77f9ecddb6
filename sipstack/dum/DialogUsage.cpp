/*
 * Ties a usage to its dialog for its whole life: it joins the dialog's list when built, leaves it
 * when destroyed, and reaches the profile, the application handles and the sending path through
 * the dialog and the DUM.
 */
#include "sipstack/dum/DialogUsage.h"

#include "sipstack/dum/AppDialog.h"
#include "sipstack/dum/AppDialogSet.h"
#include "sipstack/dum/Dialog.h"
#include "sipstack/dum/DialogSet.h"
#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/UserProfile.h"

namespace resip
{

DialogUsage::DialogUsage(DialogUsageManager& dum, Dialog& dialog) : BaseUsage(dum), mDialog(dialog)
{
   mDialog.mUsages.push_back(this);
}

DialogUsage::~DialogUsage()
{
   forgetHandle();
   mDialog.usageGone(this);
}

SharedPtr<UserProfile> DialogUsage::getUserProfile() const
{
   return mDialog.getDialogSet().getUserProfile();
}

AppDialogSetHandle DialogUsage::getAppDialogSet()
{
   AppDialogSet* app = mDialog.getDialogSet().getAppDialogSet();
   return app ? app->getHandle() : AppDialogSetHandle::NotValid();
}

AppDialogHandle DialogUsage::getAppDialog()
{
   AppDialog* app = mDialog.getAppDialog();
   return app ? app->getHandle() : AppDialogHandle::NotValid();
}

void DialogUsage::send(SharedPtr<SipMessage> msg) { mDum.send(std::move(msg)); }

void DialogUsage::destroy()
{
   // The reference is taken while this object still exists: mDialog can't be read after the
   // delete.
   Dialog& dialog = mDialog;
   delete this;
   dialog.possiblyDie();
}

} // namespace resip
