// The DUM's REGISTER entry points, kept with the registration usage.

#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/AppDialogSet.h"
#include "sipstack/dum/RegistrationCreator.h"
#include "sipstack/dum/UserProfile.h"
#include "sipstack/stack/NameAddr.h"
#include "sipstack/stack/SipMessage.h"
#include "stackext/Log.h"

namespace resip
{

// Picks the lifetime and leaves the rest, including the refusal of a null profile, to the overload
// below.
SharedPtr<SipMessage> DialogUsageManager::makeRegistration(const NameAddr& target,
                                                           const SharedPtr<UserProfile>& profile,
                                                           AppDialogSet* appDs)
{
   // The profile is read before the overload has checked it, hence the null test here. The 3600
   // never reaches a REGISTER: with no profile the overload returns an empty pointer whatever the
   // time.
   const UInt32 time = profile ? profile->getDefaultRegistrationTime() : 3600;
   return makeRegistration(target, profile, time, appDs);
}

SharedPtr<SipMessage> DialogUsageManager::makeRegistration(const NameAddr& target,
                                                           const SharedPtr<UserProfile>& profile,
                                                           UInt32 registrationTime,
                                                           AppDialogSet* appDs)
{
   if (!profile)
   {
      ErrLog(<< "makeRegistration: no user profile for " << target.uri() << "; nothing made");
      // appDs is used up even when nothing is made, so a caller must not touch or delete it after
      // an empty return.
      delete appDs;
      return SharedPtr<SipMessage>();
   }
   return makeNewSession(new RegistrationCreator(*this, target, profile, registrationTime), appDs);
}

} // namespace resip
