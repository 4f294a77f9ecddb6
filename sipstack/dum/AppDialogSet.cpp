/*
 * Forwards the application's calls to the attached dialog set and gives empty answers while
 * mDialogSet is null; the virtual methods supply defaults that a subclass may replace.
 */
#include "sipstack/dum/AppDialogSet.h"

#include "sipstack/dum/AppDialog.h"
#include "sipstack/dum/DialogSet.h"
#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/UserProfile.h"

namespace resip
{

AppDialogSet::AppDialogSet(DialogUsageManager& dum) : Handled(dum), mDum(dum) {}

AppDialogSet::~AppDialogSet() = default;

void AppDialogSet::end()
{
   if (mDialogSet != nullptr)
   {
      mDialogSet->end();
   }
}

AppDialog* AppDialogSet::createAppDialog(const SipMessage&) { return new AppDialog(mDum); }

SharedPtr<UserProfile> AppDialogSet::selectUASUserProfile(const SipMessage&)
{
   return mDum.getMasterUserProfile();
}

SharedPtr<UserProfile> AppDialogSet::getUserProfile() const
{
   return mDialogSet ? mDialogSet->getUserProfile() : SharedPtr<UserProfile>();
}

const DialogSetId& AppDialogSet::getDialogSetId() const
{
   // Returned by reference, so the fallback must be a lasting object, not a temporary.
   return mDialogSet ? mDialogSet->getId() : DialogSetId::Empty;
}

} // namespace resip
