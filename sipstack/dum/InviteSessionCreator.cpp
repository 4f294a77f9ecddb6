#include "sipstack/dum/InviteSessionCreator.h"

#include "sipstack/stack/Contents.h"
#include "sipstack/stack/SipMessage.h"

namespace resip
{

InviteSessionCreator::InviteSessionCreator(DialogUsageManager& dum, const NameAddr& target,
                                           const SharedPtr<UserProfile>& userProfile,
                                           const Contents* initialOffer)
   : BaseCreator(dum, userProfile)
{
   makeInitialRequest(target, INVITE);
   if (initialOffer != nullptr)
   {
      mLastRequest->setContents(initialOffer);
      mHadOffer = true;
   }
}

} // namespace resip
