/*
 * Translates subscription states and termination reasons to and from their header words, and
 * decides which reasons permit a new attempt. Other and None have no row in the reason table, so
 * they come only from the fallbacks of terminateReasonFromName.
 */
#include "sipstack/dum/SubscriptionState.h"

namespace resip
{

namespace
{

struct ReasonName
{
   TerminateReason reason;
   const char* name;
};

// The names array in terminateReasonName follows this order index by index: Timeout is row 3 and
// names[3] is "timeout". A row added or moved here needs the same change there.
const ReasonName kReasons[] = {
   {TerminateReason::Deactivated, "deactivated"}, {TerminateReason::Probation, "probation"},
   {TerminateReason::Rejected, "rejected"},       {TerminateReason::Timeout, "timeout"},
   {TerminateReason::GiveUp, "giveup"},           {TerminateReason::NoResource, "noresource"},
   {TerminateReason::Invariant, "invariant"},
};

} // namespace

const Data& subscriptionStateName(SubscriptionState state)
{
   static const Data pending("pending");
   static const Data active("active");
   static const Data terminated("terminated");
   switch (state)
   {
   case Pending:
      return pending;
   case Active:
      return active;
   case Terminated:
      break;
   }
   return terminated;
}

const Data& terminateReasonName(TerminateReason reason)
{
   // Static, because the function returns a reference that must outlive the call.
   static const Data names[] = {Data("deactivated"), Data("probation"), Data("rejected"),
                                Data("timeout"),     Data("giveup"),    Data("noresource"),
                                Data("invariant")};
   for (std::size_t i = 0; i < sizeof(kReasons) / sizeof(kReasons[0]); ++i)
   {
      if (kReasons[i].reason == reason)
      {
         return names[i];
      }
   }
   return Data::Empty;
}

TerminateReason terminateReasonFromName(const Data& name)
{
   // Tested before the table so that a missing reason becomes None and not Other.
   if (name.empty())
   {
      return TerminateReason::None;
   }
   for (const ReasonName& entry : kReasons)
   {
      if (isEqualNoCase(name, Data(entry.name)))
      {
         return entry.reason;
      }
   }
   return TerminateReason::Other;
}

bool reasonAllowsRetry(TerminateReason reason)
{
   switch (reason)
   {
   case TerminateReason::Deactivated:
   case TerminateReason::Probation:
   case TerminateReason::Timeout:
   case TerminateReason::None:
   case TerminateReason::Other:
      return true;
   // Rejected, GiveUp, NoResource and Invariant end up here, as would a new reason until it is
   // listed above.
   default:
      return false;
   }
}

} // namespace resip
