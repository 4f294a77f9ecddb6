#pragma once
// The words of a Subscription-State header: the state, and the reasons a
// notifier gives when it ends a subscription.
//
// Threads: plain values and pure functions; any thread.

#include "sipstack/rutil/Data.h"

namespace resip
{

enum SubscriptionState
{
   Pending,
   Active,
   Terminated
};

enum class TerminateReason
{
   Deactivated,
   Probation,
   Rejected,
   Timeout,
   GiveUp,
   NoResource,
   Invariant,
   // A reason word we do not know; the subscriber may retry.
   Other,
   // No reason given.
   None
};

// "pending", "active", "terminated".
const Data& subscriptionStateName(SubscriptionState state);
// "deactivated", "probation", "rejected", "timeout", "giveup", "noresource",
// "invariant"; empty for Other and None.
const Data& terminateReasonName(TerminateReason reason);
// The reason of a Subscription-State reason parameter; case does not matter.
TerminateReason terminateReasonFromName(const Data& name);
// Whether a subscriber may subscribe again after this reason without being
// told when (a retry-after says so by itself).
bool reasonAllowsRetry(TerminateReason reason);

} // namespace resip
