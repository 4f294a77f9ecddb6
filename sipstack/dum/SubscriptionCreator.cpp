/*
 * Prepares the SUBSCRIBE held in mLastRequest. Both constructors let build set the request line,
 * Event and Expires, then replace the Accept list; they differ only in whether the caller or the
 * master profile names the body types.
 */
#include "sipstack/dum/SubscriptionCreator.h"

#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/MasterProfile.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/Token.h"
#include "sipstack/stack/UInt32Category.h"

namespace resip
{

SubscriptionCreator::SubscriptionCreator(DialogUsageManager& dum, const NameAddr& target,
                                         const SharedPtr<UserProfile>& userProfile,
                                         const Data& eventType, UInt32 subscriptionTime,
                                         const Mime& accept)
   : BaseCreator(dum, userProfile), mEventType(eventType), mSubscriptionTime(subscriptionTime)
{
   build(target, eventType, subscriptionTime);
   // Cleared first, so that the list holds just the type asked for, whatever build left there.
   mLastRequest->remove(h_Accepts);
   mLastRequest->header(h_Accepts).push_back(accept);
}

SubscriptionCreator::SubscriptionCreator(DialogUsageManager& dum, const NameAddr& target,
                                         const SharedPtr<UserProfile>& userProfile,
                                         const Data& eventType, UInt32 subscriptionTime)
   : BaseCreator(dum, userProfile), mEventType(eventType), mSubscriptionTime(subscriptionTime)
{
   build(target, eventType, subscriptionTime);
   mLastRequest->remove(h_Accepts);
   // Without a master profile, or when it lists no types for NOTIFY, nothing is added and the
   // Accept header stays removed.
   if (SharedPtr<MasterProfile>& master = dum.getMasterProfile())
   {
      for (const Mime& type : master->getSupportedMimeTypes(NOTIFY))
      {
         mLastRequest->header(h_Accepts).push_back(type);
      }
   }
}

void SubscriptionCreator::build(const NameAddr& target, const Data& eventType,
                                UInt32 subscriptionTime)
{
   // This has to come first, since Event and Expires are written onto the request it prepares.
   makeInitialRequest(target, SUBSCRIBE);
   mLastRequest->header(h_Event).value() = eventType;
   mLastRequest->header(h_Expires).value() = subscriptionTime;
}

} // namespace resip
