/*
 * Keeps the redirect targets still to be tried, highest q first, and the URIs already used.
 * addTargets filters the Contacts of an answer into the waiting list, and takeNext moves the front
 * one over to the tried list. Both lists are checked before a target is added, so a URI offered
 * again by a later answer is not queued twice.
 */
#include "sipstack/dum/TargetSet.h"

#include <algorithm>

#include "sipstack/stack/ParseException.h"
#include "sipstack/stack/SipMessage.h"
#include "stackext/Log.h"

namespace resip
{

int
TargetSet::qValue(const NameAddr& contact)
{
   try
   {
      if (contact.exists(p_q))
      {
         // Out-of-range values are pulled in, so 1500 counts as 1000. A missing or unreadable q
         // also gives 1000 and ranks with the highest.
         return std::clamp(contact.param(p_q), 0, 1000);
      }
   }
   catch (const ParseException& e)
   {
      InfoLog(<< "Unreadable q of redirect target " << contact.uri() << ": " << e);
   }
   return 1000;
}

void
TargetSet::addTargets(const SipMessage& response)
{
   if (!response.exists(h_Contacts))
   {
      return;
   }
   for (const NameAddr& contact : response.header(h_Contacts))
   {
      // Inside the loop, so that one unreadable Contact costs only itself and the rest are still
      // considered.
      try
      {
         if (contact.isAllContacts() || !contact.uri().isSipLike())
         {
            InfoLog(<< "Redirect target not followed: " << contact);
            continue;
         }
         Target target{contact, qValue(contact)};
         // A Request-URI carries no headers and no method.
         target.contact.uri().removeEmbedded();
         target.contact.uri().remove(p_method);
         // Compared after the stripping, so Contacts that differ only in method or embedded
         // headers count as one target.
         if (isTried(target.contact.uri()) || isWaiting(target.contact.uri()))
         {
            continue;
         }
         // Tried targets count as well, which bounds a whole chain of redirects and not just one
         // answer. Later Contacts would meet the same limit, hence the break.
         if (mTried.size() + mTargets.size() >= maxTargets)
         {
            InfoLog(<< "Redirect target not followed, " << maxTargets
                    << " targets known already: " << contact.uri());
            break;
         }
         // After every waiting target of the same or a higher q: equal q
         // keeps the order received, across answers too.
         auto pos = std::find_if(mTargets.begin(), mTargets.end(),
                                 [&](const Target& t) { return t.q < target.q; });
         // With 1000, 500, 500 waiting, a new 700 goes in before the first 500 and a new 500 goes
         // last.
         mTargets.insert(pos, std::move(target));
      }
      catch (const ParseException& e)
      {
         InfoLog(<< "Unreadable redirect Contact skipped: " << e);
      }
   }
}

void
TargetSet::addTried(const Uri& target)
{
   if (!isTried(target))
   {
      mTried.push_back(target);
   }
   // A URI used without going through takeNext must also leave the waiting list, or it would be
   // handed out again.
   mTargets.remove_if([&](const Target& t) { return t.contact.uri() == target; });
}

bool
TargetSet::isTried(const Uri& target) const
{
   return std::any_of(mTried.begin(), mTried.end(), [&](const Uri& u) { return u == target; });
}

bool
TargetSet::isWaiting(const Uri& uri) const
{
   return std::any_of(mTargets.begin(), mTargets.end(),
                      [&](const Target& t) { return t.contact.uri() == uri; });
}

bool
TargetSet::takeNext(NameAddr& target)
{
   if (mTargets.empty())
   {
      return false;
   }
   target = mTargets.front().contact;
   // Recorded as soon as it is handed out, whether or not the attempt succeeds.
   mTried.push_back(target.uri());
   mTargets.pop_front();
   return true;
}

std::vector<NameAddr>
TargetSet::waitingTargets() const
{
   std::vector<NameAddr> out;
   for (const Target& t : mTargets)
   {
      out.push_back(t.contact);
   }
   return out;
}

} // namespace resip
