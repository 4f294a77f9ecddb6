#pragma once
// A usage inside a dialog (subscriptions, invite sessions). It belongs to
// one Dialog, which learns of its birth and death through this base.
//
// Threads: the DUM thread only.

#include "sipstack/dum/BaseUsage.h"
#include "sipstack/rutil/SharedPtr.h"

namespace resip
{

class Dialog;
class SipMessage;
class UserProfile;

class DialogUsage : public BaseUsage
{
public:
   SharedPtr<UserProfile> getUserProfile() const;

   AppDialogSetHandle getAppDialogSet() override;
   AppDialogHandle getAppDialog() override;

   Dialog& getDialog() const noexcept { return mDialog; }

protected:
   // The owner deletes what is left when the DUM is torn down.
   friend class Dialog;

   DialogUsage(DialogUsageManager& dum, Dialog& dialog);
   ~DialogUsage() override;

   void send(SharedPtr<SipMessage> msg);
   void destroy() override;

   Dialog& mDialog;
};

} // namespace resip
