#pragma once
// One RFC 3263 resolution of a SIP URI into transport targets.
//
// lookup() decides from the URI what to ask: a numeric host needs no query;
// an explicit port means A/AAAA on the host; an explicit transport means the
// SRV records of that transport; otherwise NAPTR first (keeping only the
// transport types the stack has), then the SRV records it points to, or the
// SRV records of every transport the stack has when there is no usable
// NAPTR, and A/AAAA on the host when no SRV record exists at all. sips URIs
// resolve to TLS only. SRV targets are taken by priority and, within one
// priority, by weighted random choice. Targets on the interface's blacklist
// are offered after all others.
//
// Targets come lazily: available() tells whether one can be taken now, is
// still being looked up (the handler is called when that changes) or
// whether the resolution has run dry. Deleting the result cancels what it
// still waits for, so no late answer reaches its handler.
//
// Threads: the stack thread only. The handler is called on it, from a later
// process step of the DNS stub, or from inside lookup() when the answer is
// known without asking DNS.

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <vector>

#include "sipstack/rutil/BaseException.h"
#include "sipstack/rutil/Data.h"
#include "sipstack/rutil/Tuple.h"
#include "sipstack/stack/DnsResourceRecord.h"

namespace resip
{

class DnsHandler;
class DnsInterface;
class Uri;

// The index of the SRV record to try next among records: the lowest
// priority wins; within it, the RFC 2782 weighted choice for the value
// random (zero-weight records first, running sum of weights >= random modulo
// the total weight + 1). records must not be empty.
std::size_t selectSrvRecord(const std::vector<DnsSrvRecord>& records, unsigned int random);

class DnsResult : private DnsResultSink
{
public:
   enum Type
   {
      Available,
      Pending,
      Finished
   };

   class Exception : public BaseException
   {
   public:
      using BaseException::BaseException;
      const char* name() const noexcept override { return "DnsResult::Exception"; }
   };

   DnsResult(DnsInterface& dns, DnsHandler* handler);
   ~DnsResult() override;
   DnsResult(const DnsResult&) = delete;
   DnsResult& operator=(const DnsResult&) = delete;

   // Once per result; a second call is logged and ignored.
   void lookup(const Uri& uri);

   // May start the next query when the targets found so far are used up.
   Type available();
   // The next target; throws Exception unless available() is Available.
   Tuple next();

   // The host (or maddr) being resolved.
   const Data& target() const { return mTarget; }
   std::uint64_t getId() const { return mId; }

private:
   enum class Waiting
   {
      Nothing,
      Naptr,
      Srv,
      Host
   };
   struct SrvQuery
   {
      Data name;
      TransportType type;
   };
   struct HostLookup
   {
      Data host;
      int port = 0;
      TransportType type = UNKNOWN_TRANSPORT;
      bool aaaaToGo = false;
   };

   void onDnsResult(const DnsRRSet& result) override;
   void onNaptr(const DnsRRSet& result);
   void onSrv(const DnsRRSet& result);
   void onHost(const DnsRRSet& result);
   Type step();
   void startQuery(const Data& name, int rrType, Waiting what);
   bool startHostLookup(const Data& host, int port, TransportType type);
   void addNumeric(const Data& address, int port, TransportType type);
   void addDefaultSrvQueries();
   std::vector<TransportType> candidateTypes() const;
   void notifyHandler();

   DnsInterface& mDns;
   DnsHandler* mHandler;
   const std::uint64_t mId;
   bool mLookedUp = false;
   bool mSips = false;
   Data mTarget;

   std::uint64_t mQuery = 0;
   Waiting mWaiting = Waiting::Nothing;

   std::deque<SrvQuery> mSrvQueries;
   std::vector<DnsSrvRecord> mSrvs;
   TransportType mSrvType = UNKNOWN_TRANSPORT;
   HostLookup mHost;

   // A/AAAA on the target itself, when no SRV record turns up.
   bool mFallbackPending = false;
   int mFallbackPort = 0;
   TransportType mFallbackType = UNKNOWN_TRANSPORT;

   std::deque<Tuple> mResults;
   // Blacklisted targets, offered once everything else is used up.
   std::vector<Tuple> mDeferred;
   bool mDeferredReleased = false;

   friend std::ostream& operator<<(std::ostream& os, const DnsResult& result);
};

// "DnsResult[id] target"
std::ostream& operator<<(std::ostream& os, const DnsResult& result);

} // namespace resip
