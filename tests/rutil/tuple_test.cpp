/*
 * Checks how a transport address is parsed, printed, classified, compared and converted. Most
 * tests walk a table of literal expectations, building a Tuple from text, port and transport type
 * and reading it back through its accessors. The comparison test ties operator==, operator< and
 * hash together, since ordered and hashed containers rely on their agreement. The last test passes
 * addresses through GenericIPAddress and raw socket addresses and back.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <unordered_set>
#include <vector>

#include "sipstack/rutil/GenericIPAddress.h"
#include "sipstack/rutil/Tuple.h"

namespace
{

using resip::Data;
using resip::Tuple;

std::string printed(const Tuple& t)
{
   std::ostringstream os;
   os << t;
   return os.str();
}

TEST(Tuple, PrintFormShowsVersionAddressPortTypeAndKeys)
{
   Tuple v4("127.0.0.1", 5060, resip::UDP);
   v4.mTransportKey = 3;
   v4.mFlowKey = 17;
   EXPECT_EQ(printed(v4), "[ V4 127.0.0.1:5060 UDP key=3 flow=17 ]");

   // The printed form puts a V6 address in brackets, which keeps its colons apart from the one
   // before the port.
   Tuple v6("::1", 5060, resip::TCP);
   EXPECT_EQ(printed(v6), "[ V6 [::1]:5060 TCP key=0 flow=0 ]");

   // A default Tuple is the V4 any address with port 0 and no known transport.
   EXPECT_EQ(printed(Tuple()), "[ V4 0.0.0.0:0 UNKNOWN_TRANSPORT key=0 flow=0 ]");
}

TEST(Tuple, TransportNamesRoundTripAndNumbersAreFixed)
{
   struct Row
   {
      resip::TransportType type;
      int number;
      const char* name;
   };
   // The numbers are written out so that reordering or inserting enum values fails here instead of
   // silently changing them.
   const Row rows[] = {{resip::UNKNOWN_TRANSPORT, 0, "UNKNOWN_TRANSPORT"},
                       {resip::TLS, 1, "TLS"},
                       {resip::TCP, 2, "TCP"},
                       {resip::UDP, 3, "UDP"},
                       {resip::SCTP, 4, "SCTP"},
                       {resip::DCCP, 5, "DCCP"},
                       {resip::DTLS, 6, "DTLS"},
                       {resip::WS, 7, "WS"},
                       {resip::WSS, 8, "WSS"}};
   for (const Row& r : rows)
   {
      EXPECT_EQ(static_cast<int>(r.type), r.number) << r.name;
      EXPECT_EQ(resip::toData(r.type), r.name);
      EXPECT_EQ(resip::toTransportType(r.name), r.type) << r.name;
   }
   // Lookup by name ignores case, and a name it does not know gives UNKNOWN_TRANSPORT.
   EXPECT_EQ(resip::toTransportType("udp"), resip::UDP);
   EXPECT_EQ(resip::toTransportType("QUIC"), resip::UNKNOWN_TRANSPORT);
   // A value outside the enum's named range must still give a text.
   EXPECT_EQ(resip::toData(static_cast<resip::TransportType>(42)), "UNKNOWN_TRANSPORT");
   EXPECT_EQ(static_cast<int>(resip::V4), 0);
   EXPECT_EQ(static_cast<int>(resip::V6), 1);
   EXPECT_EQ(resip::toData(resip::V6), "V6");
}

TEST(Tuple, AddressTextKindsAndClassification)
{
   // shown is the normalised text read back from the Tuple, which may differ from the input text;
   // the three flags are the expected classification.
   struct Row
   {
      const char* text;
      bool v4;
      const char* shown;
      bool loopback;
      bool any;
      bool priv;
   };
   const Row rows[] = {
      {"127.0.0.1", true, "127.0.0.1", true, false, false},
      {"127.10.0.2", true, "127.10.0.2", true, false, false},
      {"0.0.0.0", true, "0.0.0.0", false, true, false},
      {"", true, "0.0.0.0", false, true, false},
      {"10.1.2.3", true, "10.1.2.3", false, false, true},
      {"172.16.0.1", true, "172.16.0.1", false, false, true},
      {"172.31.255.255", true, "172.31.255.255", false, false, true},
      {"172.32.0.1", true, "172.32.0.1", false, false, false},
      {"192.168.1.1", true, "192.168.1.1", false, false, true},
      {"8.8.8.8", true, "8.8.8.8", false, false, false},
      {"::1", false, "::1", true, false, false},
      {"[::1]", false, "::1", true, false, false},
      {"::", false, "::", false, true, false},
      {"2001:DB8:0:0::1", false, "2001:db8::1", false, false, false},
      {"fd00::5", false, "fd00::5", false, false, true},
      {"::ffff:127.0.0.1", false, "::ffff:127.0.0.1", true, false, false},
      {"not.an.address", true, "0.0.0.0", false, true, false}, // logged, any address
   };
   for (const Row& r : rows)
   {
      // No version is passed here, so it has to come from the text.
      Tuple t(r.text, 5062, resip::UDP);
      EXPECT_EQ(t.isV4(), r.v4) << r.text;
      EXPECT_EQ(t.ipVersion(), r.v4 ? resip::V4 : resip::V6) << r.text;
      EXPECT_EQ(t.presentationFormat(), r.shown) << r.text;
      EXPECT_EQ(Tuple::inet_ntop(t), r.shown) << r.text;
      EXPECT_EQ(t.getPort(), 5062) << r.text;
      EXPECT_EQ(t.isLoopback(), r.loopback) << r.text;
      EXPECT_EQ(t.isAnyInterface(), r.any) << r.text;
      EXPECT_EQ(t.isPrivateAddress(), r.priv) << r.text;
   }
   // With empty text the explicit version decides which any address results.
   Tuple anyV6("", 5060, resip::V6, resip::TCP, "example.com");
   EXPECT_FALSE(anyV6.isV4());
   EXPECT_TRUE(anyV6.isAnyInterface());
   EXPECT_EQ(anyV6.getTargetDomain(), "example.com");
   // 70000 does not fit in 16 bits. The port becomes 0, not the 4464 that plain truncation would
   // leave.
   Tuple badPort("10.0.0.1", 70000, resip::UDP);
   EXPECT_EQ(badPort.getPort(), 0);
}

TEST(Tuple, EqualityOrderAndHashIgnoreKeysAndDomain)
{
   Tuple a("10.0.0.1", 5060, resip::UDP);
   Tuple b = a;
   // These three fields are changed in b alone, yet equality, order and hash must not notice.
   b.mTransportKey = 9;
   b.setFlowKey(1234);
   b.setTargetDomain("example.org");
   EXPECT_EQ(a, b);
   EXPECT_FALSE(a < b);
   EXPECT_FALSE(b < a);
   EXPECT_EQ(a.hash(), b.hash());
   EXPECT_EQ(b.getTransportKey(), 9u);
   EXPECT_EQ(b.mFlowKey, 1234u);

   // ascending: V4 before V6, then address, port, type
   const std::vector<Tuple> sorted = {
      Tuple("9.255.255.255", 5060, resip::UDP), Tuple("10.0.0.1", 5060, resip::TLS),
      Tuple("10.0.0.1", 5060, resip::TCP),      Tuple("10.0.0.1", 5060, resip::UDP),
      Tuple("10.0.0.1", 5061, resip::TLS),      Tuple("10.0.0.2", 1, resip::TLS),
      Tuple("::", 0, resip::TLS),               Tuple("::1", 5060, resip::UDP),
   };
   for (std::size_t i = 0; i < sorted.size(); ++i)
   {
      for (std::size_t j = 0; j < sorted.size(); ++j)
      {
         EXPECT_EQ(sorted[i] < sorted[j], i < j) << sorted[i] << " vs " << sorted[j];
         EXPECT_EQ(sorted[i] == sorted[j], i == j) << sorted[i] << " vs " << sorted[j];
      }
   }
   std::unordered_set<Tuple> hashed(sorted.begin(), sorted.end());
   hashed.insert(b);
   // b differs from sorted[3] only in keys and domain, so it is no new element
   EXPECT_EQ(hashed.size(), sorted.size());
   EXPECT_EQ(hashed.count(a), 1u);
   // The transport type is left out of this comparison as well: UDP on 5060 matches TCP on port 1.
   EXPECT_TRUE(a.isEqualWithoutPort(Tuple("10.0.0.1", 1, resip::TCP)));
   EXPECT_FALSE(a.isEqualWithoutPort(Tuple("::1", 5060, resip::UDP)));
}

TEST(Tuple, SocketAddressAndGenericAddressRoundTrip)
{
   for (const char* text : {"192.0.2.7", "2001:db8::7"})
   {
      const Tuple t(text, 53, resip::UDP);
      const resip::GenericIPAddress g = t.toGenericIPAddress();
      EXPECT_EQ(g.isVersion4(), t.isV4()) << text;
      EXPECT_EQ(g.port(), 53);
      EXPECT_EQ(g.length(), t.length());
      EXPECT_EQ(resip::GenericIPAddress(t), g);

      // A raw socket address carries no transport type, so it is given again, here deliberately a
      // different one.
      const Tuple back(g.address, resip::TCP);
      EXPECT_EQ(back.presentationFormat(), text);
      EXPECT_EQ(back.getPort(), 53);
      EXPECT_EQ(back.getType(), resip::TCP);
      EXPECT_EQ(Tuple(g, resip::UDP), t);

      std::ostringstream os;
      os << g;
      EXPECT_EQ(os.str(), t.isV4() ? std::string(text) + ":53" : "[" + std::string(text) + "]:53");
   }
   EXPECT_NE(Tuple("192.0.2.7", 53, resip::UDP).toGenericIPAddress(),
             Tuple("192.0.2.7", 54, resip::UDP).toGenericIPAddress());

   // A family that is neither V4 nor V6 must not be read as an address; the result falls back to
   // the V4 any address.
   sockaddr unknown{};
   unknown.sa_family = AF_UNIX;
   const Tuple fromUnknown(unknown, resip::UDP);
   EXPECT_TRUE(fromUnknown.isV4());
   EXPECT_TRUE(fromUnknown.isAnyInterface());
}

} // namespace
