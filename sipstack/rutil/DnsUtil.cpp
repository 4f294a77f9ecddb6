/*
 * Turns socket addresses into text and back, and finds the name and addresses of the local host.
 * The text conversions wrap the system calls and report failure as an empty Data or false.
 * Interface lookups work in two steps: enumerateInterfaces copies the system's list into a table,
 * and the filters then pick entries from it, so the overloads that take a table never ask the
 * system. getLocalIpAddress draws on both halves, trying the host name before the interfaces.
 */
#include "sipstack/rutil/DnsUtil.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "sipstack/rutil/Socket.h"
#include "stackext/Log.h"

#ifndef HOST_NAME_MAX
#define HOST_NAME_MAX 255
#endif

namespace resip
{

namespace
{
// Address text of one table entry of family AF_INET or AF_INET6.
Data addressText(const DnsUtil::RawInterface& entry)
{
   // Every family other than AF_INET is read as IPv6, so callers check the family first; a
   // link-layer entry would otherwise print its zeroed v6 field as an address.
   return entry.family == AF_INET ? DnsUtil::inet_ntop(entry.v4) : DnsUtil::inet_ntop(entry.v6);
}

bool hasAddress(const DnsUtil::RawInterface& entry)
{
   return entry.family == AF_INET || entry.family == AF_INET6;
}

// Appends the entry to the list of its family when it passes the filter of
// the usable-address lists.
void filterUsable(const DnsUtil::RawInterface& entry, DnsUtil::InterfaceList* v4,
                  DnsUtil::InterfaceList* v6)
{
   const unsigned int wanted = IFF_UP | IFF_RUNNING;
   // The mask keeps three flags and the comparison wants exactly two of them, so a single test
   // demands up and running and rules out loopback: an entry with all three set differs from
   // wanted and is dropped.
   if ((entry.flags & (IFF_UP | IFF_LOOPBACK | IFF_RUNNING)) != wanted || !hasAddress(entry))
   {
      return;
   }
   DnsUtil::InterfaceList* target = entry.family == AF_INET ? v4 : v6;
   if (target == nullptr)
   {
      return;
   }
   const Data text = addressText(entry);
   if (text.empty() || entry.name.prefix("utun") || text.prefix("169.254."))
   {
      return;
   }
   target->emplace_back(entry.name, text);
}
} // namespace

Data
DnsUtil::inet_ntop(const in_addr& addr)
{
   char buf[INET_ADDRSTRLEN] = {0};
   return ::inet_ntop(AF_INET, &addr, buf, sizeof(buf)) ? Data(buf) : Data();
}

Data
DnsUtil::inet_ntop(const in6_addr& addr)
{
   char buf[INET6_ADDRSTRLEN] = {0};
   return ::inet_ntop(AF_INET6, &addr, buf, sizeof(buf)) ? Data(buf) : Data();
}

// The family field decides how many bytes are read, so addr must be the head of a complete
// sockaddr_in or sockaddr_in6. Copying into a local of the right type avoids reading through a
// cast pointer.
Data
DnsUtil::inet_ntop(const sockaddr& addr)
{
   if (addr.sa_family == AF_INET)
   {
      sockaddr_in v4;
      std::memcpy(&v4, &addr, sizeof(v4));
      return inet_ntop(v4.sin_addr);
   }
   if (addr.sa_family == AF_INET6)
   {
      sockaddr_in6 v6;
      std::memcpy(&v6, &addr, sizeof(v6));
      return inet_ntop(v6.sin6_addr);
   }
   return Data();
}

bool
DnsUtil::inet_pton(const Data& text, in_addr& addr)
{
   // c_str() stops at an embedded NUL; such text is no address.
   if (text.empty() || std::strlen(text.c_str()) != text.size())
   {
      return false;
   }
   // Parsed into a local first, so a failed call leaves the caller's addr as it was. The system
   // call returns 1 only for success; 0 means malformed text and -1 an unsupported family.
   in_addr out;
   if (::inet_pton(AF_INET, text.c_str(), &out) != 1)
   {
      return false;
   }
   addr = out;
   return true;
}

bool
DnsUtil::inet_pton(const Data& text, in6_addr& addr)
{
   if (text.empty() || std::strlen(text.c_str()) != text.size())
   {
      return false;
   }
   in6_addr out;
   if (::inet_pton(AF_INET6, text.c_str(), &out) != 1)
   {
      return false;
   }
   addr = out;
   return true;
}

bool
DnsUtil::isIpV4Address(const Data& text)
{
   in_addr a;
   return inet_pton(text, a);
}

bool
DnsUtil::isIpV6Address(const Data& text)
{
   in6_addr a;
   return inet_pton(text, a);
}

Data
DnsUtil::canonicalizeIpV6Address(const Data& text)
{
   // Parsing and printing again drops the spelling of the input, such as upper case and
   // written-out zero groups.
   in6_addr a;
   if (!inet_pton(text, a))
   {
      DebugLog(<< "DnsUtil: not an IPv6 address: " << text);
      return Data();
   }
   return inet_ntop(a);
}

Data
DnsUtil::getLocalHostName()
{
   char buf[HOST_NAME_MAX + 1] = {0};
   // The last byte is kept out of the call and stays zero, because a truncated name need not come
   // back terminated.
   if (::gethostname(buf, sizeof(buf) - 1) != 0)
   {
      ErrLog(<< "DnsUtil: gethostname failed: " << errorText(errno));
      return Data();
   }
   return Data(buf);
}

Data
DnsUtil::getLocalIpAddress(IpVersion version)
{
   const int family = version == V6 ? AF_INET6 : AF_INET;
   const Data host = getLocalHostName();
   if (!host.empty())
   {
      addrinfo hints{};
      hints.ai_family = family;
      // Naming one socket type keeps getaddrinfo from listing the same address once for each type.
      hints.ai_socktype = SOCK_DGRAM;
      addrinfo* result = nullptr;
      const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &result);
      if (rc == 0)
      {
         Data found;
         for (addrinfo* ai = result; ai != nullptr && found.empty(); ai = ai->ai_next)
         {
            if (ai->ai_addr != nullptr && ai->ai_family == family)
            {
               found = inet_ntop(*ai->ai_addr);
            }
         }
         ::freeaddrinfo(result);
         if (!found.empty())
         {
            return found;
         }
      }
      else
      {
         DebugLog(<< "DnsUtil: " << host << " does not resolve: " << ::gai_strerror(rc));
      }
   }
   const InterfaceList usable = getInterfaceAddresses(version == V4, version == V6);
   if (!usable.empty())
   {
      return usable.front().second;
   }
   return version == V6 ? Data("::1") : Data("127.0.0.1");
}

std::vector<DnsUtil::RawInterface>
DnsUtil::enumerateInterfaces()
{
   std::vector<RawInterface> table;
   ifaddrs* list = nullptr;
   if (::getifaddrs(&list) != 0)
   {
      ErrLog(<< "DnsUtil: getifaddrs failed: " << errorText(errno));
      return table;
   }
   for (ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next)
   {
      RawInterface entry;
      entry.name = Data(ifa->ifa_name);
      entry.flags = ifa->ifa_flags;
      // An entry without an address keeps AF_UNSPEC and is still stored; the filters drop it by
      // its family.
      if (ifa->ifa_addr != nullptr)
      {
         entry.family = ifa->ifa_addr->sa_family;
         if (entry.family == AF_INET)
         {
            sockaddr_in v4;
            std::memcpy(&v4, ifa->ifa_addr, sizeof(v4));
            entry.v4 = v4.sin_addr;
         }
         else if (entry.family == AF_INET6)
         {
            sockaddr_in6 v6;
            std::memcpy(&v6, ifa->ifa_addr, sizeof(v6));
            entry.v6 = v6.sin6_addr;
         }
      }
      table.push_back(std::move(entry));
   }
   ::freeifaddrs(list);
   return table;
}

DnsUtil::InterfaceList
DnsUtil::getInterfaces(const Data& matching, bool ipv4, bool ipv6)
{
   return getInterfaces(enumerateInterfaces(), matching, ipv4, ipv6);
}

DnsUtil::InterfaceList
DnsUtil::getInterfaces(const std::vector<RawInterface>& table, const Data& matching, bool ipv4,
                       bool ipv6)
{
   InterfaceList result;
   for (const RawInterface& entry : table)
   {
      // Looser than filterUsable: running is not required, and tunnel or 169.254. addresses stay
      // in.
      if (!(entry.flags & IFF_UP) || (entry.flags & IFF_LOOPBACK))
      {
         continue;
      }
      if (!((entry.family == AF_INET && ipv4) || (entry.family == AF_INET6 && ipv6)))
      {
         continue;
      }
      if (!matching.empty() && entry.name != matching)
      {
         continue;
      }
      Data text = addressText(entry);
      if (!text.empty())
      {
         result.emplace_back(entry.name, std::move(text));
      }
   }
   return result;
}

DnsUtil::InterfaceList
DnsUtil::getInterfaceAddresses(bool ipv4, bool ipv6)
{
   if (!ipv4 && !ipv6)
   {
      return InterfaceList();
   }
   return getInterfaceAddresses(enumerateInterfaces(), ipv4, ipv6);
}

DnsUtil::InterfaceList
DnsUtil::getInterfaceAddresses(const std::vector<RawInterface>& table, bool ipv4, bool ipv6)
{
   // One list for both families keeps the system's order across them.
   InterfaceList result;
   for (const RawInterface& entry : table)
   {
      // Both families point at the same list; a family not asked for gets null, which filterUsable
      // skips.
      filterUsable(entry, ipv4 ? &result : nullptr, ipv6 ? &result : nullptr);
   }
   return result;
}

void
DnsUtil::getInterfaceAddressLists(InterfaceList& ipv4List, InterfaceList& ipv6List)
{
   getInterfaceAddressLists(enumerateInterfaces(), ipv4List, ipv6List);
}

void
DnsUtil::getInterfaceAddressLists(const std::vector<RawInterface>& table, InterfaceList& ipv4List,
                                  InterfaceList& ipv6List)
{
   // Neither list is cleared, so entries already there stay in front of the new ones.
   for (const RawInterface& entry : table)
   {
      filterUsable(entry, &ipv4List, &ipv6List);
   }
}

} // namespace resip
