#pragma once
// A usage outside any dialog (registration, pager message, out-of-dialog
// request, publication). It belongs to one dialog set, which learns of its
// birth and death through this base.
//
// Threads: the DUM thread only.

#include "sipstack/dum/BaseUsage.h"
#include "sipstack/rutil/SharedPtr.h"

namespace resip
{

class DialogSet;
class SipMessage;
class Tuple;
class UserProfile;

class NonDialogUsage : public BaseUsage
{
public:
   // The dialog set's profile (the same object, never a copy).
   SharedPtr<UserProfile> getUserProfile() const;

   AppDialogSetHandle getAppDialogSet() override;

   // A connection the stack reported closed; default: nothing.
   virtual void flowTerminated(const Tuple& flow);

   DialogSet& getDialogSet() const noexcept { return mDialogSet; }

protected:
   // The owner deletes what is left when the DUM is torn down.
   friend class DialogSet;

   NonDialogUsage(DialogUsageManager& dum, DialogSet& dialogSet);
   ~NonDialogUsage() override;

   // Sends through the DUM (profile applied, challenges answered).
   void send(SharedPtr<SipMessage> msg);

   void destroy() override;

   DialogSet& mDialogSet;
};

} // namespace resip
