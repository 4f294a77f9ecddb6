// How an INVITE made from a REFER reports to its referrer: the "refer"
// subscription's 202 was followed by "SIP/2.0 100 Trying" already; each
// 18x of the INVITE gives a NOTIFY with its status line, the final answer
// gives the last NOTIFY (Subscription-State: terminated;reason=noresource).
// Challenges answered and redirects followed by the DUM never get here, so
// the referrer hears the answer that decides the INVITE.
//
// A set that is done before any final answer was reported still owes the
// referrer its end, or the subscription would wait until it runs out:
// "SIP/2.0 503 Service Unavailable" when the INVITE never went out (the
// application ended the set, or shut down, without sending it), and
// "SIP/2.0 487 Request Terminated" when it went out but the set ended
// before an answer could be reported. Either way it is the one final
// NOTIFY: the handle is let go as soon as one is sent. The DUM's own
// destruction is quiet, like every usage's, and sends nothing.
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

void DialogSet::reportReferUnanswered()
{
   if (!mReferSubscription.isValid())
   {
      return;
   }
   ServerSubscription* sub = mReferSubscription.get();
   mReferSubscription = ServerSubscriptionHandle::NotValid();
   if (!sub->isAccepted())
   {
      // The REFER still waits for the application, which answers it.
      InfoLog(<< "DialogSet " << mId << ": gone before the refer subscription was accepted");
      return;
   }
   SipFrag status;
   if (mInitialSent)
   {
      status.message().header(h_StatusLine).statusCode() = 487;
      status.message().header(h_StatusLine).reason() = "Request Terminated";
   }
   else
   {
      status.message().header(h_StatusLine).statusCode() = 503;
      status.message().header(h_StatusLine).reason() = "Service Unavailable";
   }
   InfoLog(<< "DialogSet " << mId << ": INVITE from a REFER ended without an answer; the "
           << "referrer is told " << status.message().header(h_StatusLine).statusCode());
   sub->end(TerminateReason::NoResource, &status);
}

} // namespace resip
