/*
 * Feeds a made-up interface table to the address filters and compares the resulting name and
 * address pairs, order included. The stricter filter wants interfaces that are up and running and
 * drops loopback, tunnel and self-assigned IPv4 addresses; the stack enumeration asks only for up
 * and not loopback. The last test applies the strict rules to the real host and traces each result
 * back to the raw entry it came from.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>

#include <vector>

#include "sipstack/rutil/DnsUtil.h"

namespace
{

using resip::Data;
using resip::DnsUtil;
using Raw = DnsUtil::RawInterface;
using List = DnsUtil::InterfaceList;

// The smallest set of flags the strict filter accepts; table rows add or drop single flags from
// it.
constexpr unsigned kUpRunning = IFF_UP | IFF_RUNNING;

// One table entry; family from the address text, none for "".
Raw entry(const char* name, unsigned flags, const char* address, int otherFamily = AF_UNSPEC)
{
   Raw r;
   r.name = name;
   r.flags = flags;
   // Stays in place only when the address text is empty, as in the AF_PACKET row; otherwise the
   // parsed address sets the family.
   r.family = otherFamily;
   if (*address != '\0')
   {
      // IPv4 is tried first, and whatever it refuses has to be IPv6.
      if (DnsUtil::inet_pton(address, r.v4))
      {
         r.family = AF_INET;
      }
      else
      {
         // A mistyped table address shows up here instead of as a puzzling difference in the
         // lists.
         EXPECT_TRUE(DnsUtil::inet_pton(address, r.v6)) << address;
         r.family = AF_INET6;
      }
   }
   return r;
}

// A host covering every row of the filter, in the order the system gave it.
std::vector<Raw> hostTable()
{
   // Some interfaces have several rows because the system reports one entry per address. Each row
   // is judged by itself: en3 loses its 169.254 address but keeps its IPv6 one.
   return {
      entry("lo", IFF_UP | IFF_RUNNING | IFF_LOOPBACK, "127.0.0.1"),
      entry("lo", IFF_UP | IFF_RUNNING | IFF_LOOPBACK, "::1"),
      entry("en0", kUpRunning, "", AF_PACKET),           // link-layer entry: no IP address
      entry("en0", kUpRunning, ""),                      // no address at all
      entry("en0", kUpRunning | IFF_BROADCAST, "192.168.1.20"), // Ethernet, both families
      entry("en0", kUpRunning, "fe80::1c2a:3bff:fe4d:5e6f"),
      entry("en1", IFF_UP, "10.0.0.7"),                  // up but not running
      entry("en2", IFF_RUNNING, "10.0.0.8"),             // running but not up
      entry("utun0", kUpRunning | IFF_POINTOPOINT, "10.8.0.2"), // VPN tunnel
      entry("utun0", kUpRunning, "fd00:8::2"),
      entry("en3", kUpRunning, "169.254.12.34"),         // self-assigned
      entry("en3", kUpRunning, "2001:db8::34"),          // ...but its IPv6 address counts
      entry("wlan0", kUpRunning | IFF_MULTICAST, "192.168.7.9"), // Wi-Fi
      entry("v6only", kUpRunning, "2001:db8:6::1"),     // IPv6 only
      entry("autun", kUpRunning, "192.0.2.1"),           // "utun" only at the start counts
   };
}

// Builds an expected list from plain literals, in the order written.
List pairs(std::initializer_list<std::pair<const char*, const char*>> items)
{
   List l;
   for (const auto& [n, a] : items)
   {
      l.emplace_back(n, a);
   }
   return l;
}

TEST(InterfaceLists, FilterKeepsOnlyUsableAddressesInSystemOrder)
{
   const List v4 = pairs({{"en0", "192.168.1.20"}, {"wlan0", "192.168.7.9"}, {"autun", "192.0.2.1"}});
   const List v6 = pairs({{"en0", "fe80::1c2a:3bff:fe4d:5e6f"},
                          {"en3", "2001:db8::34"},
                          {"v6only", "2001:db8:6::1"}});
   // Both families stay interleaved as in the table; this is not the IPv4 list followed by the
   // IPv6 list.
   const List both = pairs({{"en0", "192.168.1.20"},
                            {"en0", "fe80::1c2a:3bff:fe4d:5e6f"},
                            {"en3", "2001:db8::34"},
                            {"wlan0", "192.168.7.9"},
                            {"v6only", "2001:db8:6::1"},
                            {"autun", "192.0.2.1"}});
   struct Row
   {
      bool ipv4;
      bool ipv6;
      // A reference, so the lists, the empty one included, have to be declared before the rows and
      // outlive them.
      const List& expected;
   };
   const List none;
   const Row rows[] = {{true, false, v4}, {false, true, v6}, {true, true, both}, {false, false, none}};
   const std::vector<Raw> table = hostTable();
   for (const Row& r : rows)
   {
      EXPECT_EQ(DnsUtil::getInterfaceAddresses(table, r.ipv4, r.ipv6), r.expected)
         << "ipv4=" << r.ipv4 << " ipv6=" << r.ipv6;
   }

   List gotV4 = pairs({{"kept", "1.1.1.1"}}); // the lists are appended to
   List gotV6;
   // Splits the table by family in one call. The entry already in gotV4 must stay in front of the
   // new ones.
   DnsUtil::getInterfaceAddressLists(table, gotV4, gotV6);
   List expectedV4 = pairs({{"kept", "1.1.1.1"}});
   expectedV4.insert(expectedV4.end(), v4.begin(), v4.end());
   EXPECT_EQ(gotV4, expectedV4);
   EXPECT_EQ(gotV6, v6);

   EXPECT_TRUE(DnsUtil::getInterfaceAddresses({}, true, true).empty());
}

TEST(InterfaceLists, StackEnumerationKeepsEveryUpNonLoopbackAddress)
{
   const std::vector<Raw> table = hostTable();
   // Up is enough here, tunnels and self-assigned addresses included.
   EXPECT_EQ(DnsUtil::getInterfaces(table, Data::Empty, true, false),
             pairs({{"en0", "192.168.1.20"},
                    {"en1", "10.0.0.7"},
                    {"utun0", "10.8.0.2"},
                    {"en3", "169.254.12.34"},
                    {"wlan0", "192.168.7.9"},
                    {"autun", "192.0.2.1"}}));
   // A name limits the result to that interface, here with both of its families.
   EXPECT_EQ(DnsUtil::getInterfaces(table, "en0", true, true),
             pairs({{"en0", "192.168.1.20"}, {"en0", "fe80::1c2a:3bff:fe4d:5e6f"}}));
   // Asking for the loopback by name does not lift its exclusion.
   EXPECT_TRUE(DnsUtil::getInterfaces(table, "lo", true, true).empty());
}

TEST(InterfaceLists, RealHostEntriesAllPassTheFilter)
{
   const std::vector<Raw> table = DnsUtil::enumerateInterfaces();
   ASSERT_FALSE(table.empty()); // a host has at least its loopback
   const List both = DnsUtil::getInterfaceAddresses(true, true);
   // The form without a table reads the host itself, so both sides agree only while the interfaces
   // stay unchanged between the two calls.
   EXPECT_EQ(both, DnsUtil::getInterfaceAddresses(table, true, true));
   for (const auto& [name, address] : both)
   {
      EXPECT_FALSE(address.prefix("127.")) << name;
      EXPECT_NE(address, "::1") << name;
      EXPECT_FALSE(address.prefix("169.254.")) << name;
      EXPECT_FALSE(name.prefix("utun")) << name;
      EXPECT_TRUE(DnsUtil::isIpAddress(address)) << address;
      bool found = false;
      for (const Raw& r : table)
      {
         // The family decides which address member may be read; link-layer entries have neither
         // and never match.
         const bool sameAddress = r.family == AF_INET ? DnsUtil::inet_ntop(r.v4) == address
                                  : r.family == AF_INET6 ? DnsUtil::inet_ntop(r.v6) == address
                                                         : false;
         // Name and address are both needed, since one interface can hold several addresses.
         if (r.name == name && sameAddress)
         {
            found = true;
            // One comparison covers three rules: up and running must be set, and the loopback bit,
            // which is in the mask but not in kUpRunning, must be clear.
            EXPECT_EQ(r.flags & (IFF_UP | IFF_LOOPBACK | IFF_RUNNING), kUpRunning) << name;
         }
      }
      EXPECT_TRUE(found) << name << " " << address;
   }
   for (const auto& [name, address] : DnsUtil::getInterfaceAddresses(true, false))
   {
      EXPECT_TRUE(DnsUtil::isIpV4Address(address)) << name << " " << address;
   }
   for (const auto& [name, address] : DnsUtil::getInterfaceAddresses(false, true))
   {
      EXPECT_TRUE(DnsUtil::isIpV6Address(address)) << name << " " << address;
   }
   EXPECT_TRUE(DnsUtil::getInterfaceAddresses(false, false).empty());
}

} // namespace
