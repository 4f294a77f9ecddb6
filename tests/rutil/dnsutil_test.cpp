/*
 * Runs the address helpers over texts that are and are not IP addresses, then converts between
 * text and binary form, and last asks the real host for its name and addresses. The host's answers
 * differ between machines, so only their form is checked.
 */
#include <gtest/gtest.h>

#include "sipstack/rutil/DnsUtil.h"

namespace
{

using resip::Data;
using resip::DnsUtil;

TEST(DnsUtil, AddressTextTestsAndConversions)
{
   struct Row
   {
      Data text;
      bool v4;
      bool v6;
   };
   // Only the bare address counts: blanks, brackets, a zone suffix such as "%eth0" or a missing
   // part make the text no address.
   const Row rows[] = {
      {"127.0.0.1", true, false},
      {"255.255.255.255", true, false},
      {"256.1.1.1", false, false},
      {"1.2.3", false, false},
      {"1.2.3.4.5", false, false},
      {" 1.2.3.4", false, false},
      {Data("1.2.3.4\0", 8), false, false}, // an embedded NUL is no address
      {"::1", false, true},
      {"2001:db8::1", false, true},
      {"::ffff:192.0.2.1", false, true},
      {"[::1]", false, false},
      {"fe80::1%eth0", false, false},
      {"2001:db8:::1", false, false},
      {"example.com", false, false},
      {"", false, false},
   };
   for (const Row& r : rows)
   {
      EXPECT_EQ(DnsUtil::isIpV4Address(r.text), r.v4) << r.text;
      EXPECT_EQ(DnsUtil::isIpV6Address(r.text), r.v6) << r.text;
      EXPECT_EQ(DnsUtil::isIpAddress(r.text), r.v4 || r.v6) << r.text;
   }

   in_addr a4;
   // Has to succeed for the test to go on, because a4 starts uninitialised and is used again in
   // the sockaddr below.
   ASSERT_TRUE(DnsUtil::inet_pton("192.0.2.33", a4));
   EXPECT_EQ(DnsUtil::inet_ntop(a4), "192.0.2.33");
   in6_addr a6;
   ASSERT_TRUE(DnsUtil::inet_pton("2001:DB8:0:0:0:0:0:1", a6));
   EXPECT_EQ(DnsUtil::inet_ntop(a6), "2001:db8::1");
   EXPECT_FALSE(DnsUtil::inet_pton("bogus", a6));

   EXPECT_EQ(DnsUtil::canonicalizeIpV6Address("2001:0DB8:0000::0001"), "2001:db8::1");
   // An IPv4 text has no IPv6 form, which shows as an empty result.
   EXPECT_EQ(DnsUtil::canonicalizeIpV6Address("127.0.0.1"), "");

   sockaddr_in sin{};
   // Set before the cast below, since the family is what tells a reader of a plain sockaddr which
   // address layout it holds.
   sin.sin_family = AF_INET;
   sin.sin_addr = a4;
   EXPECT_EQ(DnsUtil::inet_ntop(reinterpret_cast<const sockaddr&>(sin)), "192.0.2.33");
}

TEST(DnsUtil, LocalHostNameAndAddress)
{
   EXPECT_FALSE(DnsUtil::getLocalHostName().empty());
   const Data v4 = DnsUtil::getLocalIpAddress(resip::V4);
   EXPECT_TRUE(DnsUtil::isIpV4Address(v4)) << v4;
   // a host without IPv6 still gets an IPv6 text (the loopback at worst)
   const Data v6 = DnsUtil::getLocalIpAddress(resip::V6);
   EXPECT_TRUE(DnsUtil::isIpV6Address(v6)) << v6;
}

} // namespace
