#pragma once
// Address text conversions, the local host's name and addresses, and the
// host's interface enumeration.
//
// Threads: static functions without shared state; any thread.

#include <netinet/in.h>
#include <sys/socket.h>

#include <list>
#include <utility>
#include <vector>

#include "sipstack/rutil/Data.h"
#include "sipstack/rutil/Tuple.h"

namespace resip
{

class DnsUtil
{
public:
   // (interface name as the system names it, address text).
   using InterfaceEntry = std::pair<Data, Data>;
   using InterfaceList = std::list<InterfaceEntry>;

   // One address of one interface as the system reports it; the input of
   // the filters below, so they can be fed any host's interface table.
   struct RawInterface
   {
      Data name;
      // IFF_* flags.
      unsigned int flags = 0;
      // AF_INET or AF_INET6 with the matching address; AF_UNSPEC when the
      // entry has no address, any other family for a link-layer entry.
      int family = AF_UNSPEC;
      in_addr v4{};
      in6_addr v6{};
   };

   // ---- address text ----
   // Bare text without port or brackets; empty when the conversion fails.
   static Data inet_ntop(const in_addr& addr);
   static Data inet_ntop(const in6_addr& addr);
   static Data inet_ntop(const sockaddr& addr);
   // False (and addr untouched) when the text is no address of that family.
   static bool inet_pton(const Data& text, in_addr& addr);
   static bool inet_pton(const Data& text, in6_addr& addr);

   // Dotted decimal with four parts, e.g. "192.0.2.1".
   static bool isIpV4Address(const Data& text);
   // Textual IPv6 address without brackets or zone, e.g. "2001:db8::1".
   static bool isIpV6Address(const Data& text);
   static bool isIpAddress(const Data& text) { return isIpV4Address(text) || isIpV6Address(text); }
   // The system's canonical text ("2001:DB8:0::1" -> "2001:db8::1"); empty
   // for text that is no IPv6 address.
   static Data canonicalizeIpV6Address(const Data& text);

   // ---- local host ----
   // gethostname(); empty (and logged) when the system gives none.
   static Data getLocalHostName();
   // The first address of that version that the host's own name resolves
   // to; failing that the first usable interface address; failing that the
   // loopback address.
   static Data getLocalIpAddress(IpVersion version = V4);

   // ---- interfaces ----
   // The host's interface table in the system's order (getifaddrs); empty
   // and logged when it cannot be read.
   static std::vector<RawInterface> enumerateInterfaces();

   // The stack's own enumeration, for domain aliases: every address of the
   // asked versions on interfaces that are up and not loopback, in the
   // system's order; with matching non-empty only interfaces of that name.
   static InterfaceList getInterfaces(const Data& matching = Data::Empty, bool ipv4 = true,
                                      bool ipv6 = true);
   static InterfaceList getInterfaces(const std::vector<RawInterface>& table, const Data& matching,
                                      bool ipv4, bool ipv6);

   // Usable addresses for telling networks apart: up and running, not
   // loopback, with an address of an asked family, and neither a "utun"
   // tunnel nor a 169.254. self-assigned address; in the system's order.
   // Both flags false gives an empty list.
   static InterfaceList getInterfaceAddresses(bool ipv4, bool ipv6);
   static InterfaceList getInterfaceAddresses(const std::vector<RawInterface>& table, bool ipv4,
                                              bool ipv6);
   // The same filter for both families in one enumeration; appends to the lists.
   static void getInterfaceAddressLists(InterfaceList& ipv4List, InterfaceList& ipv6List);
   static void getInterfaceAddressLists(const std::vector<RawInterface>& table,
                                        InterfaceList& ipv4List, InterfaceList& ipv6List);
};

} // namespace resip
