/*
 * Builds the MESSAGE through the base class and then edits the stored request.
 */
#include "sipstack/dum/PagerMessageCreator.h"

#include "sipstack/stack/SipMessage.h"

namespace resip
{

PagerMessageCreator::PagerMessageCreator(DialogUsageManager& dum, const NameAddr& target,
                                         const SharedPtr<UserProfile>& userProfile)
   : BaseCreator(dum, userProfile)
{
   makeInitialRequest(target, MESSAGE);
   // Must follow makeInitialRequest, which fills mLastRequest.
   mLastRequest->remove(h_Contacts);
}

} // namespace resip
