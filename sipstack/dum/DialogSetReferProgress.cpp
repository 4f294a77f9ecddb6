// How an INVITE made from a REFER reports to its referrer: the "refer"
// subscription's 202 was followed by "SIP/2.0 100 Trying" already; each
// 18x of the INVITE gives a NOTIFY with its status line, the final answer
// gives the last NOTIFY (Subscription-State: terminated;reason=noresource).
// Challenges answered and redirects followed by the DUM never get here, so
// the referrer hears the answer that decides the INVITE.
//
// Threads: the DUM thread only, like DialogSet.

#include "sipstack/dum/DialogSet.h"

#include "sipstack/dum/ServerSubscription.h"
#include "sipstack/stack/SipFrag.h"
#include "sipstack/stack/SipMessage.h"
#include "stackext/Log.h"

namespace resip
{

void DialogSet::reportReferProgress(const SipMessage& response)
{
   if (!mReferSubscription.isValid())
   {
      return;
   }
   const int code = response.header(h_StatusLine).statusCode();
   if (code <= 100)
   {
      // The referrer got its 100 Trying with the 202.
      return;
   }
   ServerSubscription* sub = mReferSubscription.get();
   const bool final = code >= 200;
   if (final)
   {
      // Reported once, whatever other forks answer later.
      mReferSubscription = ServerSubscriptionHandle::NotValid();
   }
   if (!sub->isAccepted())
   {
      // A report before the 202 would overtake the REFER's own answer.
      InfoLog(<< "DialogSet " << mId << ": refer subscription not accepted yet; "
              << response.brief() << " not reported");
      return;
   }
   SipFrag status;
   status.message().header(h_StatusLine).statusCode() = code;
   status.message().header(h_StatusLine).reason() = response.header(h_StatusLine).reason();
   if (final)
   {
      sub->end(TerminateReason::NoResource, &status);
   }
   else
   {
      sub->update(&status);
   }
}

} // namespace resip
