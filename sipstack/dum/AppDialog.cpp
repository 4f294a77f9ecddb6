#include "sipstack/dum/AppDialog.h"

#include "sipstack/dum/Dialog.h"
#include "sipstack/dum/DialogUsageManager.h"

namespace resip
{

AppDialog::AppDialog(DialogUsageManager& dum) : Handled(dum), mDum(dum) {}

AppDialog::~AppDialog() = default;

InviteSessionHandle AppDialog::getInviteSessionHandle() const
{
   // Invite sessions arrive with their own usage; until then none exists.
   return InviteSessionHandle::NotValid();
}

DialogId AppDialog::getDialogId() const { return mDialog ? mDialog->getId() : DialogId(); }

} // namespace resip
