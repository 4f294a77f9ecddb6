#pragma once
// The application's object for one dialog, made through
// AppDialogSet::createAppDialog and deleted by the DUM when its dialog goes.
//
// Threads: the DUM thread only.

#include "sipstack/dum/DialogId.h"
#include "sipstack/dum/Handled.h"
#include "sipstack/dum/Handles.h"

namespace resip
{

class Dialog;
class DialogUsageManager;

class AppDialog : public Handled
{
public:
   explicit AppDialog(DialogUsageManager& dum);
   ~AppDialog() override;

   AppDialogHandle getHandle() const { return AppDialogHandle(getHandleManager(), getId()); }
   // Invalid while the dialog has no invite session.
   InviteSessionHandle getInviteSessionHandle() const;
   // Empty before the dialog exists.
   DialogId getDialogId() const;

   DialogUsageManager& getDum() const noexcept { return mDum; }

protected:
   DialogUsageManager& mDum;

private:
   friend class Dialog;
   Dialog* mDialog = nullptr;
};

} // namespace resip
