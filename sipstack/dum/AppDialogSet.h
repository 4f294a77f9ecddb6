#pragma once
// The application's object for one dialog set. The application makes it
// (or the factory does, for sets a request from the wire starts); from the
// moment it is given to a make* call or returned by the factory the DUM
// owns it, and deletes it when its dialog set dies, also when no dialog
// ever existed.
//
// Threads: the DUM thread only.

#include "sipstack/dum/DialogSetId.h"
#include "sipstack/dum/Handled.h"
#include "sipstack/dum/Handles.h"
#include "sipstack/rutil/SharedPtr.h"

namespace resip
{

class AppDialog;
class DialogSet;
class DialogUsageManager;
class SipMessage;
class UserProfile;

class AppDialogSet : public Handled
{
public:
   explicit AppDialogSet(DialogUsageManager& dum);
   ~AppDialogSet() override;

   // Ends every usage of the dialog set; a set whose first request is
   // still unanswered ends when the answer arrives.
   virtual void end();

   // One per dialog of the set; default: a plain AppDialog.
   virtual AppDialog* createAppDialog(const SipMessage& msg);

   // The profile of a set a request from the wire starts (shared, never
   // copied); default: the DUM's master profile.
   virtual SharedPtr<UserProfile> selectUASUserProfile(const SipMessage& request);

   // The dialog set's profile; empty before the set exists.
   SharedPtr<UserProfile> getUserProfile() const;

   AppDialogSetHandle getHandle() const { return AppDialogSetHandle(getHandleManager(), getId()); }
   // Empty before the set exists.
   const DialogSetId& getDialogSetId() const;

   DialogUsageManager& getDum() const noexcept { return mDum; }

protected:
   DialogUsageManager& mDum;

private:
   friend class DialogSet;
   DialogSet* mDialogSet = nullptr;
};

} // namespace resip
