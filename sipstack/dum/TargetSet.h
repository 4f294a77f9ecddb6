#pragma once
// The targets a redirected request may still try, best first: Contacts of
// 3xx answers ordered by q (highest first; equal q in the order received;
// no q counts as 1.0), and the targets already tried, which never come back.
//
// Threads: the DUM thread only (owned by the RedirectManager).

#include <cstddef>
#include <list>
#include <vector>

#include "sipstack/stack/NameAddr.h"
#include "sipstack/stack/Uri.h"

namespace resip
{

class SipMessage;

class TargetSet
{
public:
   // Targets tried and waiting together; beyond that, redirects add none,
   // so a server that redirects to a new target every time is left.
   static constexpr std::size_t maxTargets = 20;

   // Adds the 3xx's Contacts that are neither tried nor already waiting.
   void addTargets(const SipMessage& response);
   // Marks the URI as tried and drops it from the waiting targets.
   void addTried(const Uri& target);
   bool isTried(const Uri& target) const;
   // The best waiting target, now marked as tried; false when none is left.
   bool takeNext(NameAddr& target);
   bool empty() const noexcept { return mTargets.empty(); }
   std::vector<NameAddr> waitingTargets() const;

   // Thousandths: q=0.5 -> 500; missing or unreadable -> 1000.
   static int qValue(const NameAddr& contact);

private:
   struct Target
   {
      NameAddr contact;
      int q;
   };
   bool isWaiting(const Uri& uri) const;

   std::list<Target> mTargets;
   std::vector<Uri> mTried;
};

} // namespace resip
