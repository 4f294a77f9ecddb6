#pragma once
// What the transport selector asks of DNS: result objects for RFC 3263
// resolution, the transport types the stack has right now (a type is only
// chosen while at least one transport of it exists), and a short blacklist
// of targets that failed lately, which results offer last.
//
// Threads: the stack thread only.

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "sipstack/rutil/Tuple.h"

namespace resip
{

class DnsHandler;
class DnsResult;
class DnsStub;
class Uri;

class DnsInterface
{
public:
   static constexpr unsigned int kDefaultBlacklistMs = 32000;
   static constexpr std::size_t kMaxBlacklisted = 32;

   explicit DnsInterface(DnsStub& stub);
   ~DnsInterface();
   DnsInterface(const DnsInterface&) = delete;
   DnsInterface& operator=(const DnsInterface&) = delete;

   // The caller owns the result; deleting it drops any answer still to come.
   std::unique_ptr<DnsResult> createDnsResult(DnsHandler* handler);
   // Starts resolving uri into result (see DnsResult::lookup).
   void lookup(DnsResult* result, const Uri& uri);

   // One call per transport added or removed; counted per type and version.
   void addTransportType(TransportType type, IpVersion version);
   void removeTransportType(TransportType type, IpVersion version);
   bool isSupported(TransportType type, IpVersion version) const;
   // Of either IP version.
   bool isSupported(TransportType type) const;

   // The target failed: results offer it after every other target until
   // durationMs have passed. The list keeps the newest kMaxBlacklisted.
   void blacklist(const Tuple& target, unsigned int durationMs = kDefaultBlacklistMs);
   bool isBlacklisted(const Tuple& target) const;
   void clearBlacklist() { mBlacklist.clear(); }

   DnsStub& getStub() { return mStub; }

private:
   struct Blacklisted
   {
      Tuple target;
      std::uint64_t untilMs;
   };
   void dropExpired(std::uint64_t nowMs) const;

   DnsStub& mStub;
   std::map<std::pair<TransportType, IpVersion>, unsigned int> mTransportCounts;
   mutable std::vector<Blacklisted> mBlacklist;
};

} // namespace resip
