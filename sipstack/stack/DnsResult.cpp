/*
 * Resolves a SIP URI into a sequence of targets, one DNS query at a time. lookup() sorts out the
 * cases and queues the work, step() advances it until a target, a pending query or the end is
 * reached, and onDnsResult() feeds an answer in and steps again. Later queries start only when the
 * targets found so far are used up, so taking a target with next() and then calling available()
 * can put the result back into the pending state. The handler is called as the last action,
 * because it may delete the object.
 */
#include "sipstack/stack/DnsResult.h"

#include <algorithm>
#include <atomic>
#include <ostream>

#include "sipstack/rutil/DnsUtil.h"
#include "sipstack/rutil/Random.h"
#include "sipstack/stack/DnsHandler.h"
#include "sipstack/stack/DnsInterface.h"
#include "sipstack/stack/DnsStub.h"
#include "sipstack/stack/ParamTag.h"
#include "sipstack/stack/Uri.h"
#include "stackext/Log.h"

namespace resip
{

namespace
{

std::atomic<std::uint64_t> gNextResultId{1};

int
defaultPort(TransportType type)
{
   return type == TLS ? 5061 : 5060;
}

Data
srvPrefix(TransportType type)
{
   switch (type)
   {
      case UDP:
         return "_sip._udp.";
      case TCP:
         return "_sip._tcp.";
      default:
         return "_sips._tcp.";
   }
}

// The NAPTR services the stack can use; UNKNOWN_TRANSPORT for the rest.
TransportType
naptrServiceType(const Data& service)
{
   if (service.isEqualNoCase("SIP+D2U"))
   {
      return UDP;
   }
   if (service.isEqualNoCase("SIP+D2T"))
   {
      return TCP;
   }
   if (service.isEqualNoCase("SIPS+D2T"))
   {
      return TLS;
   }
   return UNKNOWN_TRANSPORT;
}

// An IPv6 host stands in brackets in a URI, but the address test and the tuple need the bare text:
// "[::1]" becomes "::1".
Data
stripBrackets(const Data& host)
{
   if (host.size() >= 2 && host[0] == '[' && host[host.size() - 1] == ']')
   {
      return host.substr(1, host.size() - 2);
   }
   return host;
}

} // namespace

// Returns the index of one record from the group with the lowest priority number, chosen by
// weight. The list must not be empty.
std::size_t
selectSrvRecord(const std::vector<DnsSrvRecord>& records, unsigned int random)
{
   int lowest = records.front().priority;
   for (const DnsSrvRecord& r : records)
   {
      lowest = std::min(lowest, r.priority);
   }
   // Zero-weight records go first so that they keep a small chance.
   std::vector<std::size_t> group;
   unsigned long total = 0;
   for (std::size_t i = 0; i < records.size(); ++i)
   {
      if (records[i].priority == lowest && records[i].weight == 0)
      {
         group.push_back(i);
      }
   }
   for (std::size_t i = 0; i < records.size(); ++i)
   {
      if (records[i].priority == lowest && records[i].weight > 0)
      {
         group.push_back(i);
         total += static_cast<unsigned long>(records[i].weight);
      }
   }
   // With no weights to go by, the first record of the group in answer order wins and the random
   // number is not used.
   if (total == 0)
   {
      return group.front();
   }
   // Weights 0, 10 and 30 give a total of 40 and a pick from 0 to 40. The running sums are 0, 10
   // and 40, so pick 0 takes the first record, 1 to 10 the second and 11 to 40 the third.
   unsigned long pick = random % (total + 1);
   unsigned long running = 0;
   for (std::size_t i : group)
   {
      running += static_cast<unsigned long>(std::max(records[i].weight, 0));
      if (running >= pick)
      {
         return i;
      }
   }
   return group.back();
}

DnsResult::DnsResult(DnsInterface& dns, DnsHandler* handler)
   : mDns(dns), mHandler(handler), mId(gNextResultId++)
{
}

DnsResult::~DnsResult()
{
   mHandler = nullptr;
   // The stub was given this object as the receiver, so an open query must be cancelled before the
   // object goes away.
   if (mQuery)
   {
      mDns.getStub().cancel(mQuery);
      mQuery = 0;
   }
}

// The order is the preference used when neither the URI nor NAPTR names a transport. A sips URI
// leaves only TLS.
std::vector<TransportType>
DnsResult::candidateTypes() const
{
   std::vector<TransportType> types;
   const TransportType order[] = {UDP, TCP, TLS};
   for (TransportType t : order)
   {
      if ((!mSips || t == TLS) && mDns.isSupported(t))
      {
         types.push_back(t);
      }
   }
   return types;
}

void
DnsResult::lookup(const Uri& uri)
{
   if (mLookedUp)
   {
      ErrLog(<< *this << ": lookup called twice, ignored");
      return;
   }
   // Set before the URI is examined, so a rejected URI uses up the object as well.
   mLookedUp = true;

   if (!uri.isSipLike())
   {
      InfoLog(<< "DNS cannot resolve a " << uri.scheme() << " URI");
      notifyHandler();
      return;
   }
   mSips = uri.scheme().isEqualNoCase("sips");
   // maddr, when present, replaces the host as the name to resolve.
   mTarget = stripBrackets(uri.exists(p_maddr) ? uri.param(p_maddr) : uri.host());
   if (mTarget.empty())
   {
      InfoLog(<< "DNS: URI without a host");
      notifyHandler();
      return;
   }

   TransportType transport = UNKNOWN_TRANSPORT;
   if (uri.exists(p_transport))
   {
      transport = toTransportType(uri.param(p_transport));
      // For sips, "tcp" names the layer beneath TLS, so it is read as TLS; UDP is turned down
      // below.
      if (mSips && transport == TCP)
      {
         transport = TLS;
      }
      if (transport != UDP && transport != TCP && transport != TLS)
      {
         InfoLog(<< "DNS: unsupported transport " << uri.param(p_transport) << " for " << mTarget);
         notifyHandler();
         return;
      }
      if (mSips && transport != TLS)
      {
         InfoLog(<< "DNS: a sips URI cannot use " << toData(transport));
         notifyHandler();
         return;
      }
   }
   int port = uri.port();

   DebugLog(<< *this << ": lookup " << uri.scheme() << " " << mTarget << " port=" << port
            << " transport=" << toData(transport));

   // A numeric host needs no query. Without port and transport it gets UDP and 5060, or TLS and
   // 5061 for sips.
   if (DnsUtil::isIpAddress(mTarget))
   {
      TransportType type = transport != UNKNOWN_TRANSPORT ? transport : (mSips ? TLS : UDP);
      addNumeric(mTarget, port ? port : defaultPort(type), type);
   }
   else if (port != 0)
   {
      // An explicit port rules out NAPTR and SRV, so just the address lookup is queued.
      mFallbackPending = true;
      mFallbackType = transport != UNKNOWN_TRANSPORT ? transport : (mSips ? TLS : UDP);
      mFallbackPort = port;
   }
   else if (transport != UNKNOWN_TRANSPORT)
   {
      if (mDns.isSupported(transport))
      {
         mSrvQueries.push_back(SrvQuery{srvPrefix(transport) + mTarget, transport});
      }
      // The address lookup stands by behind the SRV query; onSrv cancels it if SRV records exist.
      mFallbackPending = true;
      mFallbackType = transport;
      mFallbackPort = defaultPort(transport);
   }
   else
   {
      startQuery(mTarget, RR_NAPTR, Waiting::Naptr);
   }

   // A numeric target is available at once, so the handler can be called before lookup() returns.
   if (step() != Pending)
   {
      notifyHandler();
   }
}

void
DnsResult::addNumeric(const Data& address, int port, TransportType type)
{
   Tuple t(address, port, DnsUtil::isIpV6Address(address) ? V6 : V4, type, mTarget);
   // The type may exist for the other IP version only, so the check needs the version of this
   // address.
   if (!mDns.isSupported(type, t.ipVersion()))
   {
      InfoLog(<< "DNS: no " << toData(type) << " " << toData(t.ipVersion()) << " transport for "
              << address);
      return;
   }
   mResults.push_back(t);
}

void
DnsResult::startQuery(const Data& name, int rrType, Waiting what)
{
   // Tells onDnsResult which step the coming answer belongs to; one value is enough because a
   // single query is open at a time.
   mWaiting = what;
   mQuery = mDns.getStub().query(name, rrType, this);
}

// True means a query is under way. False tells step() to look again: a numeric host may have added
// a target, or no transport fits.
bool
DnsResult::startHostLookup(const Data& host, int port, TransportType type)
{
   if (DnsUtil::isIpAddress(host))
   {
      addNumeric(host, port, type);
      return false;
   }
   bool v4 = mDns.isSupported(type, V4);
   bool v6 = mDns.isSupported(type, V6);
   if (!v4 && !v6)
   {
      DebugLog(<< *this << ": no " << toData(type) << " transport for " << host);
      return false;
   }
   mHost.host = host;
   mHost.port = port;
   mHost.type = type;
   // With both IP versions A is asked first. AAAA follows from step() once the A targets are used
   // up, and before another SRV record can overwrite mHost.
   mHost.aaaaToGo = v4 && v6;
   startQuery(host, v4 ? RR_A : RR_AAAA, Waiting::Host);
   return true;
}

void
DnsResult::addDefaultSrvQueries()
{
   for (TransportType t : candidateTypes())
   {
      mSrvQueries.push_back(SrvQuery{srvPrefix(t) + mTarget, t});
   }
}

void
DnsResult::onNaptr(const DnsRRSet& result)
{
   std::vector<DnsNaptrRecord> usable;
   if (result.status == DnsStatus::Ok)
   {
      for (const DnsNaptrRecord& r : result.naptr)
      {
         TransportType type = naptrServiceType(r.service);
         // Only the "s" flag says that the replacement is a name for an SRV query; other records
         // are passed over.
         if (!r.flags.isEqualNoCase("s") || type == UNKNOWN_TRANSPORT || r.replacement.empty())
         {
            continue;
         }
         if ((mSips && type != TLS) || !mDns.isSupported(type))
         {
            continue;
         }
         usable.push_back(r);
      }
   }
   // Order decides first: order 10 with preference 50 comes before order 20 with preference 10.
   // Equal records keep their answer order.
   std::stable_sort(usable.begin(), usable.end(),
                    [](const DnsNaptrRecord& a, const DnsNaptrRecord& b) {
                       return a.order != b.order ? a.order < b.order
                                                 : a.preference < b.preference;
                    });
   for (const DnsNaptrRecord& r : usable)
   {
      TransportType type = naptrServiceType(r.service);
      // Repeated NAPTR records would otherwise cause the same SRV query twice.
      bool seen = std::any_of(mSrvQueries.begin(), mSrvQueries.end(), [&](const SrvQuery& q) {
         return q.type == type && q.name.isEqualNoCase(r.replacement);
      });
      if (!seen)
      {
         mSrvQueries.push_back(SrvQuery{r.replacement, type});
      }
   }
   if (mSrvQueries.empty())
   {
      DebugLog(<< *this << ": no usable NAPTR (" << result << "), trying SRV");
      addDefaultSrvQueries();
   }
   // The last resort is an address lookup of the domain itself, with the most preferred supported
   // type and its default port.
   std::vector<TransportType> types = candidateTypes();
   if (!types.empty())
   {
      mFallbackPending = true;
      mFallbackType = types.front();
      mFallbackPort = defaultPort(mFallbackType);
   }
}

void
DnsResult::onSrv(const DnsRRSet& result)
{
   // A failed or empty answer leaves mFallbackPending set, so the address lookup can still run
   // after the remaining SRV queries.
   if (result.status != DnsStatus::Ok)
   {
      DebugLog(<< *this << ": " << result);
      return;
   }
   // Any SRV record, even "." (service not offered here), rules out the
   // plain A/AAAA fall-back.
   mFallbackPending = false;
   mSrvs.clear();
   for (const DnsSrvRecord& r : result.srv)
   {
      if (!r.target.empty() && r.target != "." && r.port > 0)
      {
         mSrvs.push_back(r);
      }
   }
}

void
DnsResult::onHost(const DnsRRSet& result)
{
   if (result.status != DnsStatus::Ok)
   {
      DebugLog(<< *this << ": " << result);
      return;
   }
   for (const DnsHostRecord& h : result.hosts)
   {
      Tuple t(h.address, mHost.type);
      t.setPort(mHost.port);
      t.setTargetDomain(mTarget);
      // An address whose IP version has no transport of this type could not be sent to, so it is
      // dropped.
      if (mDns.isSupported(mHost.type, t.ipVersion()))
      {
         mResults.push_back(t);
      }
   }
}

void
DnsResult::onDnsResult(const DnsRRSet& result)
{
   // Cleared before step() runs, which would otherwise report Pending for a query that has just
   // been answered.
   mQuery = 0;
   Waiting what = mWaiting;
   mWaiting = Waiting::Nothing;
   switch (what)
   {
      case Waiting::Naptr:
         onNaptr(result);
         break;
      case Waiting::Srv:
         onSrv(result);
         break;
      case Waiting::Host:
         onHost(result);
         break;
      case Waiting::Nothing:
         return;
   }
   if (step() != Pending)
   {
      notifyHandler();
   }
}

// Works from the nearest source of targets to the farthest: ready results, the open query, the
// AAAA half of a host, remaining SRV records, further SRV queries, the address fall-back and
// finally the blacklisted targets. Calling it again without taking a target does not skip one.
DnsResult::Type
DnsResult::step()
{
   for (;;)
   {
      // Blacklisted targets are set aside until nothing else is left. Once released they are no
      // longer tested, or they would move back and forth without end.
      while (!mDeferredReleased && !mResults.empty() && mDns.isBlacklisted(mResults.front()))
      {
         DebugLog(<< *this << ": blacklisted, tried last: " << mResults.front());
         mDeferred.push_back(mResults.front());
         mResults.pop_front();
      }
      if (!mResults.empty())
      {
         return Available;
      }
      if (mQuery)
      {
         return Pending;
      }
      if (mHost.aaaaToGo)
      {
         mHost.aaaaToGo = false;
         startQuery(mHost.host, RR_AAAA, Waiting::Host);
         return Pending;
      }
      if (!mSrvs.empty())
      {
         // Drawn afresh from the records still left, so a higher priority number gets its turn
         // only after the lower ones are used up.
         std::size_t i = selectSrvRecord(mSrvs, static_cast<unsigned int>(Random::getRandom()));
         DnsSrvRecord chosen = mSrvs[i];
         mSrvs.erase(mSrvs.begin() + static_cast<std::ptrdiff_t>(i));
         if (startHostLookup(chosen.target, chosen.port, mSrvType))
         {
            return Pending;
         }
         continue;
      }
      if (!mSrvQueries.empty())
      {
         SrvQuery q = mSrvQueries.front();
         mSrvQueries.pop_front();
         mSrvType = q.type;
         startQuery(q.name, RR_SRV, Waiting::Srv);
         return Pending;
      }
      // Reached only when the SRV queries are spent and none of them returned records.
      if (mFallbackPending)
      {
         // Cleared first so that the fall-back runs at most once, even when it yields nothing.
         mFallbackPending = false;
         if (startHostLookup(mTarget, mFallbackPort, mFallbackType))
         {
            return Pending;
         }
         continue;
      }
      if (!mDeferred.empty())
      {
         mDeferredReleased = true;
         mResults.insert(mResults.end(), mDeferred.begin(), mDeferred.end());
         mDeferred.clear();
         continue;
      }
      return Finished;
   }
}

// More than a query of state: it may start the next DNS query, and after Pending the answer
// arrives through the handler.
DnsResult::Type
DnsResult::available()
{
   return step();
}

Tuple
DnsResult::next()
{
   // Throws when the result is pending or finished, so callers should see Available first.
   if (step() != Available)
   {
      throw Exception("No DNS target available", __FILE__, __LINE__);
   }
   Tuple t = mResults.front();
   mResults.pop_front();
   return t;
}

void
DnsResult::notifyHandler()
{
   // Last thing the caller does: the handler may delete this result.
   if (mHandler)
   {
      mHandler->handle(this);
   }
}

std::ostream&
operator<<(std::ostream& os, const DnsResult& result)
{
   return os << "DnsResult[" << result.mId << "] " << result.mTarget;
}

} // namespace resip
