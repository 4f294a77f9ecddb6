/*
 * Converts DNS answers from wire format into plain record structs with the help of c-ares.
 * parseDnsAnswer first maps the query's own status and stops there on an error; otherwise it
 * passes the bytes to the parser for the asked type, which appends records or overwrites the
 * status. The set that comes back pairs a coarse status for decisions with the c-ares code for log
 * lines.
 */
#include "sipstack/stack/DnsResourceRecord.h"

#include <ares.h>
#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>
#include <ostream>

namespace resip
{

namespace
{

// Time-outs, refusals and malformed answers all become Failure; only the two outcomes that say
// something about the name itself are kept apart.
DnsStatus
statusFromResolver(int aresStatus)
{
   switch (aresStatus)
   {
      case ARES_SUCCESS:
         return DnsStatus::Ok;
      case ARES_ENODATA:
         return DnsStatus::NoData;
      case ARES_ENOTFOUND:
         return DnsStatus::NotFound;
      default:
         return DnsStatus::Failure;
   }
}

void
parseNaptr(DnsRRSet& set, const unsigned char* answer, int length)
{
   ares_naptr_reply* replies = nullptr;
   int rc = ares_parse_naptr_reply(answer, length, &replies);
   if (rc != ARES_SUCCESS)
   {
      // Apart from "no data", a parser error means unusable bytes, so it is mapped through
      // ARES_EBADRESP to Failure. The exact code still goes into resolverStatus.
      set.status = statusFromResolver(rc == ARES_ENODATA ? ARES_ENODATA : ARES_EBADRESP);
      set.resolverStatus = rc;
      return;
   }
   for (ares_naptr_reply* r = replies; r; r = r->next)
   {
      DnsNaptrRecord rec;
      rec.order = r->order;
      rec.preference = r->preference;
      rec.flags = Data(reinterpret_cast<const char*>(r->flags));
      rec.service = Data(reinterpret_cast<const char*>(r->service));
      rec.regexp = Data(reinterpret_cast<const char*>(r->regexp));
      rec.replacement = Data(r->replacement ? r->replacement : "");
      set.naptr.push_back(std::move(rec));
   }
   // The reply list belongs to c-ares and must be released with its own function; passing the head
   // frees the whole list.
   ares_free_data(replies);
}

void
parseSrv(DnsRRSet& set, const unsigned char* answer, int length)
{
   ares_srv_reply* replies = nullptr;
   int rc = ares_parse_srv_reply(answer, length, &replies);
   if (rc != ARES_SUCCESS)
   {
      set.status = statusFromResolver(rc == ARES_ENODATA ? ARES_ENODATA : ARES_EBADRESP);
      set.resolverStatus = rc;
      return;
   }
   for (ares_srv_reply* r = replies; r; r = r->next)
   {
      DnsSrvRecord rec;
      rec.priority = r->priority;
      rec.weight = r->weight;
      rec.port = r->port;
      // A null host becomes an empty target, which DnsResult::onSrv skips.
      rec.target = Data(r->host ? r->host : "");
      set.srv.push_back(std::move(rec));
   }
   ares_free_data(replies);
}

void
parseHosts(DnsRRSet& set, bool v6, const unsigned char* answer, int length)
{
   // The address lists can be long when a name carries many records; the
   // TTL arrays cap what is read, which is plenty for choosing targets.
   constexpr int kMaxAddresses = 32;
   // Goes in as the capacity of the TTL array and comes back as the number of entries filled, so
   // it must be set before the parse call.
   int count = kMaxAddresses;
   int rc;
   if (v6)
   {
      ares_addr6ttl ttls[kMaxAddresses];
      // The null argument declines the hostent result, so there is nothing to free afterwards.
      rc = ares_parse_aaaa_reply(answer, length, nullptr, ttls, &count);
      if (rc == ARES_SUCCESS)
      {
         for (int i = 0; i < count; ++i)
         {
            // Zeroing leaves the port at 0; DnsResult::onHost sets the real one on the tuple it
            // builds.
            sockaddr_in6 sa{};
            sa.sin6_family = AF_INET6;
            std::memcpy(&sa.sin6_addr, &ttls[i].ip6addr, sizeof(sa.sin6_addr));
            set.hosts.push_back(DnsHostRecord{GenericIPAddress(sa)});
         }
      }
   }
   else
   {
      ares_addrttl ttls[kMaxAddresses];
      rc = ares_parse_a_reply(answer, length, nullptr, ttls, &count);
      if (rc == ARES_SUCCESS)
      {
         for (int i = 0; i < count; ++i)
         {
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_addr = ttls[i].ipaddr;
            set.hosts.push_back(DnsHostRecord{GenericIPAddress(sa)});
         }
      }
   }
   // Shared by both address families. On an error the loops above were skipped, so hosts stays
   // empty.
   if (rc != ARES_SUCCESS)
   {
      set.status = statusFromResolver(rc == ARES_ENODATA ? ARES_ENODATA : ARES_EBADRESP);
      set.resolverStatus = rc;
   }
}

} // namespace

Data
dnsTypeName(int rrType)
{
   switch (rrType)
   {
      case RR_A:
         return "A";
      case RR_AAAA:
         return "AAAA";
      case RR_SRV:
         return "SRV";
      case RR_NAPTR:
         return "NAPTR";
      default:
         return Data(rrType);
   }
}

const char*
toString(DnsStatus status)
{
   switch (status)
   {
      case DnsStatus::Ok:
         return "ok";
      case DnsStatus::NoData:
         return "no data";
      case DnsStatus::NotFound:
         return "not found";
      case DnsStatus::Failure:
         // Leaves the switch so that a value outside the enumeration also ends in "failure".
         break;
   }
   return "failure";
}

std::ostream&
operator<<(std::ostream& os, const DnsRRSet& set)
{
   os << dnsTypeName(set.rrType) << " " << set.name << ": " << toString(set.status);
   // The c-ares text is added only for Failure, where it tells a time-out from a refusal; the
   // other states already say it all.
   if (set.status == DnsStatus::Failure && set.resolverStatus != ARES_SUCCESS)
   {
      os << " (" << ares_strerror(set.resolverStatus) << ")";
   }
   else if (set.status == DnsStatus::Ok)
   {
      os << " " << (set.naptr.size() + set.srv.size() + set.hosts.size()) << " records";
   }
   return os;
}

DnsRRSet
parseDnsAnswer(const Data& name, int rrType, int resolverStatus, const unsigned char* answer,
               int length)
{
   DnsRRSet set;
   set.name = name;
   set.rrType = rrType;
   set.resolverStatus = resolverStatus;
   set.status = statusFromResolver(resolverStatus);
   if (set.status != DnsStatus::Ok)
   {
      return set;
   }
   // A success without bytes cannot be parsed, so it is turned into a failure with a matching code
   // for the log.
   if (answer == nullptr || length <= 0)
   {
      set.status = DnsStatus::Failure;
      set.resolverStatus = ARES_EBADRESP;
      return set;
   }
   switch (rrType)
   {
      case RR_NAPTR:
         parseNaptr(set, answer, length);
         break;
      case RR_SRV:
         parseSrv(set, answer, length);
         break;
      case RR_A:
         parseHosts(set, false, answer, length);
         break;
      case RR_AAAA:
         parseHosts(set, true, answer, length);
         break;
      default:
         // A type without a parser here is reported as "not implemented", not as an empty answer.
         set.status = DnsStatus::Failure;
         set.resolverStatus = ARES_ENOTIMP;
         return set;
   }
   // Keeps the rule that Ok comes with at least one record. DnsResult::onSrv gives up the plain
   // address lookup on Ok, so an empty Ok would end the search too early.
   if (set.status == DnsStatus::Ok && set.empty())
   {
      set.status = DnsStatus::NoData;
   }
   return set;
}

} // namespace resip
