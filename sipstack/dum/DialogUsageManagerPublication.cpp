// The DUM's PUBLISH entry point, kept with the publication usage.

#include "sipstack/dum/AppDialogSet.h"
#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/PublicationCreator.h"
#include "sipstack/dum/UserProfile.h"
#include "sipstack/stack/Contents.h"
#include "sipstack/stack/NameAddr.h"
#include "sipstack/stack/SipMessage.h"
#include "stackext/Log.h"

namespace resip
{

// Checks the arguments, then wraps them in a creator from which makeNewSession builds the dialog
// set and the request. A null result means refusal, and appDs is already deleted by then, so
// callers must test the result before touching appDs again. Nothing goes out until the request is
// passed to send().
SharedPtr<SipMessage> DialogUsageManager::makePublication(const NameAddr& target,
                                                          const SharedPtr<UserProfile>& profile,
                                                          const Contents& body,
                                                          const Data& eventType,
                                                          UInt32 expiresSeconds,
                                                          AppDialogSet* appDs)
{
   if (!profile)
   {
      ErrLog(<< "makePublication: no user profile for " << target.uri() << "; nothing made");
      // The call takes over appDs, so a refusal must free it; deleting the default null does
      // nothing.
      delete appDs;
      return SharedPtr<SipMessage>();
   }
   if (eventType.empty())
   {
      ErrLog(<< "makePublication: no event package for " << target.uri() << "; nothing made");
      delete appDs;
      return SharedPtr<SipMessage>();
   }
   // Unlike the checks above, this one only warns and the PUBLISH is still made.
   if (!hasClientPublicationHandler(eventType))
   {
      WarningLog(<< "makePublication: no publication handler for event " << eventType
                 << "; its answers reach nobody");
   }
   return makeNewSession(
      new PublicationCreator(*this, target, profile, body, eventType, expiresSeconds), appDs);
}

} // namespace resip
