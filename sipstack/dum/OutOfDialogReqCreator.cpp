/*
 * Builds the first request on construction and later makes the client usage from that stored
 * request.
 */
#include "sipstack/dum/OutOfDialogReqCreator.h"

#include "sipstack/dum/ClientOutOfDialogReq.h"
#include "sipstack/stack/SipMessage.h"

namespace resip
{

OutOfDialogReqCreator::OutOfDialogReqCreator(DialogUsageManager& dum, MethodTypes method,
                                             const NameAddr& target,
                                             const SharedPtr<UserProfile>& userProfile)
   : BaseCreator(dum, userProfile)
{
   makeInitialRequest(target, method);
}

NonDialogUsage* OutOfDialogReqCreator::makeUsage(DialogUsageManager& dum, DialogSet& dialogSet,
                                                 const SipMessage&)
{
   // The response is not used; the usage gets the request as mLastRequest holds it at this moment.
   return new ClientOutOfDialogReq(dum, dialogSet, *mLastRequest);
}

} // namespace resip
