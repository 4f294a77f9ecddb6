// The INVITE a REFER asks for.
//
// Threads: the DUM thread only, like the DialogUsageManager.

#include "sipstack/dum/DialogUsageManager.h"

#include "sipstack/dum/AppDialogSet.h"
#include "sipstack/dum/DialogSet.h"
#include "sipstack/dum/ServerSubscription.h"
#include "sipstack/rutil/BaseException.h"
#include "sipstack/stack/Embedded.h"
#include "sipstack/stack/NameAddr.h"
#include "sipstack/stack/SipMessage.h"
#include "stackext/Log.h"

namespace resip
{

namespace
{

// The headers a Refer-To URI may set in the INVITE. Everything else is
// refused: the referrer must not choose our From, Call-ID, CSeq, Via,
// routes, Contact or advertised capabilities (RFC 3261 19.1.5), nor the
// body's framing.
bool embeddedHeaderAllowed(const Data& name)
{
   static const char* const allowed[] = {"Replaces", "Require", "Subject", "Priority"};
   for (const char* a : allowed)
   {
      if (name.isEqualNoCase(Data(a)))
      {
         return true;
      }
   }
   return false;
}

} // namespace

SharedPtr<SipMessage> DialogUsageManager::makeInviteSessionFromRefer(
   const SipMessage& refer, const SharedPtr<UserProfile>& profile, const Contents* initialOffer,
   AppDialogSet* appDs)
{
   return makeInviteSessionFromRefer(refer, profile, ServerSubscriptionHandle::NotValid(),
                                     initialOffer, appDs);
}

SharedPtr<SipMessage> DialogUsageManager::makeInviteSessionFromRefer(
   const SipMessage& refer, const SharedPtr<UserProfile>& profile,
   ServerSubscriptionHandle subscription, const Contents* initialOffer, AppDialogSet* appDs)
{
   NameAddr target;
   Embedded::Headers embedded;
   try
   {
      if (!refer.exists(h_ReferTo))
      {
         ErrLog(<< "DialogUsageManager::makeInviteSessionFromRefer: no Refer-To in "
                << refer.brief());
         delete appDs;
         return SharedPtr<SipMessage>();
      }
      const NameAddr& referTo = refer.header(h_ReferTo);
      embedded = referTo.uri().embedded();
      target.uri() = referTo.uri();
      target.uri().removeEmbedded();
      // The method a Refer-To names is the request we make (only INVITE
      // here); the parameter has no place in a Request-URI.
      target.uri().remove(p_method);
      if (!referTo.displayName().empty())
      {
         target.displayName() = referTo.displayName();
      }
   }
   catch (const BaseException& e)
   {
      ErrLog(<< "DialogUsageManager::makeInviteSessionFromRefer: unreadable Refer-To in "
             << refer.brief() << ": " << e.what());
      delete appDs;
      return SharedPtr<SipMessage>();
   }

   SharedPtr<SipMessage> invite = makeInviteSession(target, profile, initialOffer, appDs);
   if (!invite)
   {
      return invite;
   }
   for (const Embedded::Header& h : embedded)
   {
      const Data name = Embedded::decode(h.name);
      if (!embeddedHeaderAllowed(name))
      {
         InfoLog(<< "DialogUsageManager::makeInviteSessionFromRefer: embedded header '" << name
                 << "' left out");
         continue;
      }
      // A value that does not parse is logged and left out by the message.
      invite->addHeaderValue(name, Embedded::decode(h.value));
   }
   if (refer.exists(h_ReferredBy))
   {
      try
      {
         invite->header(h_ReferredBy) = refer.header(h_ReferredBy);
      }
      catch (const BaseException& e)
      {
         InfoLog(<< "DialogUsageManager::makeInviteSessionFromRefer: unreadable Referred-By "
                 << "left out: " << e.what());
      }
   }
   if (subscription.isValid())
   {
      if (DialogSet* set = findDialogSet(DialogSetId(*invite)))
      {
         set->setReferSubscription(subscription);
      }
   }
   return invite;
}

} // namespace resip
