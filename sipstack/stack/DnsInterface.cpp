/*
 * Keeps the two facts that steer target selection: how many transports exist per type and IP
 * version, and which targets failed lately. Result objects created here hold a reference back and
 * consult both while they resolve. The blacklist has no timer; expired entries are removed when a
 * target is added or looked up.
 */
#include "sipstack/stack/DnsInterface.h"

#include <algorithm>

#include "sipstack/rutil/Time.h"
#include "sipstack/stack/DnsResult.h"
#include "sipstack/stack/DnsStub.h"
#include "stackext/Log.h"

namespace resip
{

DnsInterface::DnsInterface(DnsStub& stub) : mStub(stub)
{
}

DnsInterface::~DnsInterface() = default;

std::unique_ptr<DnsResult>
DnsInterface::createDnsResult(DnsHandler* handler)
{
   return std::make_unique<DnsResult>(*this, handler);
}

void
DnsInterface::lookup(DnsResult* result, const Uri& uri)
{
   if (result == nullptr)
   {
      ErrLog(<< "DNS lookup without a result object");
      return;
   }
   result->lookup(uri);
}

void
DnsInterface::addTransportType(TransportType type, IpVersion version)
{
   // A missing entry starts at zero, so the first transport of a kind makes it 1.
   ++mTransportCounts[{type, version}];
}

void
DnsInterface::removeTransportType(TransportType type, IpVersion version)
{
   auto it = mTransportCounts.find({type, version});
   if (it == mTransportCounts.end() || it->second == 0)
   {
      ErrLog(<< "removeTransportType: no " << toData(type) << " " << toData(version)
             << " transport was counted");
      return;
   }
   if (--it->second == 0)
   {
      // Two UDP V4 transports need two removals before the pair stops being selectable.
      mTransportCounts.erase(it);
      InfoLog(<< "DNS no longer selects " << toData(type) << " " << toData(version));
   }
}

bool
DnsInterface::isSupported(TransportType type, IpVersion version) const
{
   auto it = mTransportCounts.find({type, version});
   return it != mTransportCounts.end() && it->second > 0;
}

bool
DnsInterface::isSupported(TransportType type) const
{
   return isSupported(type, V4) || isSupported(type, V6);
}

void
DnsInterface::dropExpired(std::uint64_t nowMs) const
{
   // An entry ends in the millisecond it names: listed at 1000 for 32000 ms, it is gone at 33000.
   mBlacklist.erase(std::remove_if(mBlacklist.begin(), mBlacklist.end(),
                                   [nowMs](const Blacklisted& b) { return b.untilMs <= nowMs; }),
                    mBlacklist.end());
}

void
DnsInterface::blacklist(const Tuple& target, unsigned int durationMs)
{
   std::uint64_t now = ResipClock::getTimeMs();
   dropExpired(now);
   auto it = std::find_if(mBlacklist.begin(), mBlacklist.end(),
                          [&target](const Blacklisted& b) { return b.target == target; });
   // Listing a target again restarts its period and moves it to the newest end.
   if (it != mBlacklist.end())
   {
      mBlacklist.erase(it);
   }
   // The front is the entry listed longest ago, not necessarily the one that expires first, since
   // durations can differ.
   if (mBlacklist.size() >= kMaxBlacklisted)
   {
      mBlacklist.erase(mBlacklist.begin());
   }
   mBlacklist.push_back(Blacklisted{target, now + durationMs});
   InfoLog(<< "DNS target blacklisted for " << durationMs << " ms: " << target);
}

bool
DnsInterface::isBlacklisted(const Tuple& target) const
{
   if (mBlacklist.empty())
   {
      return false;
   }
   dropExpired(ResipClock::getTimeMs());
   return std::any_of(mBlacklist.begin(), mBlacklist.end(),
                      [&target](const Blacklisted& b) { return b.target == target; });
}

} // namespace resip
