#pragma once
// Builds the first SUBSCRIBE of a subscription we start: Event, Expires and
// Accept as asked. The subscription itself is made by the dialog its
// answer (or a NOTIFY that comes first) creates.
//
// Threads: the DUM thread only.

#include "sipstack/dum/BaseCreator.h"
#include "sipstack/rutil/Data.h"
#include "sipstack/stack/Mime.h"

namespace resip
{

class SubscriptionCreator : public BaseCreator
{
public:
   SubscriptionCreator(DialogUsageManager& dum, const NameAddr& target,
                       const SharedPtr<UserProfile>& userProfile, const Data& eventType,
                       UInt32 subscriptionTime, const Mime& accept);
   // Accept from the master profile's supported NOTIFY types.
   SubscriptionCreator(DialogUsageManager& dum, const NameAddr& target,
                       const SharedPtr<UserProfile>& userProfile, const Data& eventType,
                       UInt32 subscriptionTime);

   const Data& getEventType() const noexcept { return mEventType; }
   UInt32 getSubscriptionTime() const noexcept { return mSubscriptionTime; }

private:
   void build(const NameAddr& target, const Data& eventType, UInt32 subscriptionTime);

   Data mEventType;
   UInt32 mSubscriptionTime;
};

} // namespace resip
