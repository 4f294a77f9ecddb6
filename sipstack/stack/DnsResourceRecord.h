#pragma once
// The records the SIP resolver reads from DNS answers (NAPTR, SRV, A and
// AAAA), one answer's worth of them, and the interface that receives it.
//
// Threads: value types; each copy belongs to the thread that holds it. A
// DnsResultSink is called on the thread that processes the DNS stub (the
// stack thread).

#include <iosfwd>
#include <vector>

#include "sipstack/rutil/Data.h"
#include "sipstack/rutil/GenericIPAddress.h"

namespace resip
{

// Query types by their DNS numbers.
enum DnsRRType
{
   RR_A = 1,
   RR_AAAA = 28,
   RR_SRV = 33,
   RR_NAPTR = 35
};

// "A", "AAAA", "SRV", "NAPTR", else the number.
Data dnsTypeName(int rrType);

struct DnsNaptrRecord
{
   int order = 0;
   int preference = 0;
   Data flags;
   Data service;
   Data regexp;
   Data replacement;
};

struct DnsSrvRecord
{
   int priority = 0;
   int weight = 0;
   int port = 0;
   Data target;
};

// One A or AAAA address; the port is 0.
struct DnsHostRecord
{
   GenericIPAddress address;
};

// How a query ended.
enum class DnsStatus
{
   Ok,         // records below
   NoData,     // the name exists but has no record of this type
   NotFound,   // NXDOMAIN
   Failure     // time-out, refused, server failure, malformed answer, no resolver
};

const char* toString(DnsStatus status);

// One query's answer. Only the vector of the asked type is filled.
struct DnsRRSet
{
   DnsStatus status = DnsStatus::Failure;
   // The resolver library's own status code, for log lines.
   int resolverStatus = 0;
   int rrType = 0;
   Data name;
   std::vector<DnsNaptrRecord> naptr;
   std::vector<DnsSrvRecord> srv;
   std::vector<DnsHostRecord> hosts;

   bool empty() const { return naptr.empty() && srv.empty() && hosts.empty(); }
};

std::ostream& operator<<(std::ostream& os, const DnsRRSet& set);

// Receives the answer of one query it started; called once per query that
// was not cancelled.
class DnsResultSink
{
public:
   virtual ~DnsResultSink() = default;
   virtual void onDnsResult(const DnsRRSet& result) = 0;
};

// Reads a wire-format answer for a query of rrType. resolverStatus is the
// resolver library's status for the query; anything but success gives the
// matching DnsStatus without looking at the bytes. A success whose bytes do
// not parse is Failure; one that holds no record of the type is NoData.
DnsRRSet parseDnsAnswer(const Data& name, int rrType, int resolverStatus,
                        const unsigned char* answer, int length);

} // namespace resip
