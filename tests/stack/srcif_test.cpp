// Which local address routes to an account's server: the lookup end to end
// through a stack and the test responder on 127.0.0.1, and the transport
// selector's routing sockets and source cache.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "sipstack/rutil/Fifo.h"
#include "sipstack/stack/BaseSecurity.h"
#include "sipstack/stack/TlsTransport.h"
#include "sipstack/stack/TransportSelector.h"
#include "sipstack/stack/UdpTransport.h"
#include "stackext/DetermineSrcInterfaceCmd.h"
#include "tests/stack/dns_responder.h"
#include "tests/stack/dns_test_support.h"
#include "tests/stack/dns_wire_support.h"

using namespace resip;
using dnstest::DnsResponder;
using dnstest::LogCapture;
using dnswire::DnsNode;

namespace
{

struct ProfileCase
{
   const char* name;
   const char* from;
   const char* outboundProxy; // null: none
   const char* probed;        // the name DNS must be asked for
   const char* notProbed;
};

class SourceInterface : public ::testing::TestWithParam<ProfileCase>
{
protected:
   void SetUp() override
   {
      responder.start();
      for (const char* name : {"acct.test", "proxy.test", "from.test"})
      {
         responder.addA(name, "127.0.0.1");
      }
      node = std::make_unique<DnsNode>("dum", NameserverList{responder.address()});
      node->add(UDP, 21);
      node->start();
   }
   void TearDown() override
   {
      node->stop();
      responder.stop();
   }

   SharedPtr<UserProfile> profile(const char* from, const char* proxy) const
   {
      auto p = std::make_shared<UserProfile>();
      p->setDefaultFrom(NameAddr(Data(from)));
      if (proxy)
      {
         p->setOutboundProxy(Uri(Data(proxy)));
      }
      p->setTransportKey(21);
      return p;
   }

   DnsResponder responder;
   std::unique_ptr<DnsNode> node;
};

TEST_P(SourceInterface, TheCommandComesBackWithTheBareAddress)
{
   const ProfileCase& c = GetParam();
   node->stack->determineSourceInterface(
      new DetermineSrcInterfaceCmd(node->tu, profile(c.from, c.outboundProxy)));
   auto done = node->tu.takeAs<DetermineSrcInterfaceCmd>(5000);
   ASSERT_TRUE(done);
   EXPECT_EQ(done->getSourceInterface(), "127.0.0.1");
   EXPECT_GT(responder.queries(c.probed, DnsResponder::kA), 0);
   EXPECT_EQ(responder.queries(c.notProbed, DnsResponder::kA), 0);
}

const ProfileCase kProfiles[] = {
   {"DefaultFrom", "<sip:alice@acct.test:5070>", nullptr, "acct.test", "proxy.test"},
   {"OutboundProxy", "<sip:alice@from.test:5070>", "sip:proxy.test:5071", "proxy.test",
    "from.test"},
};

INSTANTIATE_TEST_SUITE_P(Profiles, SourceInterface, ::testing::ValuesIn(kProfiles),
                         [](const auto& info) { return std::string(info.param.name); });

// No DNS answer, or no target: nothing comes back, nothing leaks.
TEST_F(SourceInterface, FailureSendsNothingBack)
{
   for (const char* from : {"<sip:alice@nowhere.test>", "<sip:alice@[::1]:5070>"})
   {
      node->stack->determineSourceInterface(
         new DetermineSrcInterfaceCmd(node->tu, profile(from, nullptr)));
   }
   EXPECT_FALSE(node->tu.takeAs<DetermineSrcInterfaceCmd>(1500));
}

// The selector on the test thread (which plays the stack thread).
class RoutingSockets : public ::testing::Test
{
protected:
   RoutingSockets() : selector(nullptr, nullptr)
   {
      auto tls = std::make_unique<TlsTransport>(fifo, 0, V4, Data("127.0.0.1"), security,
                                                Data("client.test"));
      tls->setKey(kTls);
      selector.addTransport(std::move(tls));
      auto udp = std::make_unique<UdpTransport>(fifo, 0, V4, Data("127.0.0.1"));
      udp->setKey(kUdp);
      selector.addTransport(std::move(udp));
      probe.header(h_Vias).push_back(Via());
   }

   static constexpr TransportKey kTls = 7;
   static constexpr TransportKey kUdp = 8;
   // Connecting a UDP socket there fails (no broadcast permission); nothing
   // is sent.
   const Tuple unroutable{Data("255.255.255.255"), 5060, UDP};
   const Tuple reachable{Data("127.0.0.1"), 5060, UDP};

   Fifo<TransactionMessage> fifo;
   BaseSecurity security;
   TransportSelector selector;
   SipMessage probe;
};

TEST_F(RoutingSockets, TlsAnswersFromTheCacheWhenRoutingFails)
{
   LogCapture log;
   for (TransportKey key : {kTls, kUdp})
   {
      const Tuple source = selector.determineSourceInterface(probe, reachable, key);
      EXPECT_EQ(source.presentationFormat(), "127.0.0.1");
      EXPECT_EQ(source.getPort(), 0);
   }
   EXPECT_EQ(log.count("Created routing socket4 key:7"), 1);
   EXPECT_EQ(log.levelOf("Created routing socket4 key:7"), 1);

   const Tuple cached = selector.determineSourceInterface(probe, unroutable, kTls);
   EXPECT_EQ(cached.presentationFormat(), "127.0.0.1");
   std::ostringstream line;
   line << "Use cached source for TLS transport ->" << cached;
   EXPECT_EQ(log.levelOf(line.str()), 3);

   EXPECT_THROW(selector.determineSourceInterface(probe, unroutable, kUdp), Transport::Exception);
   // Without a cached source TLS fails like any other.
   selector.closeRoutingSockets(kTls);
   EXPECT_THROW(selector.determineSourceInterface(probe, unroutable, kTls), Transport::Exception);
}

TEST_F(RoutingSockets, ClosingAKeyClosesItsSocketsAndKeyZerosOnly)
{
   LogCapture log;
   Tuple keyed = reachable;
   keyed.setTransportKey(kUdp);
   // Key 0 takes the target's key.
   selector.determineSourceInterface(probe, keyed, 0);
   EXPECT_EQ(log.count("Created routing socket4 key:8"), 1);
   selector.determineSourceInterface(probe, reachable, kTls);
   selector.determineSourceInterface(probe, reachable, 0);
   auto& v4 = selector.routingSockets(V4);
   ASSERT_EQ(v4.size(), 3u);

   selector.closeRoutingSockets(kTls);
   EXPECT_EQ(v4.count(kTls), 0u);
   EXPECT_EQ(v4.count(0), 0u);
   EXPECT_EQ(v4.count(kUdp), 1u);
   EXPECT_EQ(selector.sourceCache().count(kTls), 0u);
   EXPECT_EQ(selector.sourceCache().count(kUdp), 1u);
   EXPECT_EQ(log.count("Delete routing socket key:7"), 1);

   selector.determineSourceInterface(probe, reachable, kTls);
   EXPECT_EQ(log.count("Created routing socket4 key:7"), 2);
}

} // namespace

namespace
{

bool waitFor(const std::function<bool()>& done, int ms)
{
   for (int i = 0; i < ms / 10 && !done(); ++i)
   {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
   }
   return done();
}

// A stream connection of the account's key ends: the key's routing socket
// goes, and the next lookup makes a new one.
TEST(SourceInterfaceTermination, AConnectionEndClosesTheKeysRoutingSocket)
{
   LogCapture log;
   DnsResponder responder;
   responder.start();
   responder.addA("acct.test", "127.0.0.1");
   DnsNode node("dum", NameserverList{responder.address()});
   node.add(TCP, 31);
   auto server = std::make_unique<sipstack_test::StackNode>("server");
   const int port = server->add(TCP, 1)->port();
   server->start();
   node.start();

   auto profile = std::make_shared<UserProfile>();
   profile->setDefaultFrom(NameAddr(Data("<sip:alice@acct.test:5070;transport=tcp>")));
   profile->setTransportKey(31);
   auto lookup = [&] {
      node.stack->determineSourceInterface(new DetermineSrcInterfaceCmd(node.tu, profile));
      return node.tu.takeAs<DetermineSrcInterfaceCmd>(5000) != nullptr;
   };
   ASSERT_TRUE(lookup());
   EXPECT_EQ(log.count("Created routing socket4 key:31"), 1);

   node.stack->send(
      dnswire::makeOptions("sip:b@127.0.0.1:" + std::to_string(port) + ";transport=tcp"),
      &node.tu);
   ASSERT_TRUE(server->tu.takeRequest(OPTIONS, 5000));
   server.reset();
   ASSERT_TRUE(waitFor([&] { return log.count("Delete routing socket key:31") == 1; }, 5000));

   ASSERT_TRUE(lookup());
   EXPECT_EQ(log.count("Created routing socket4 key:31"), 2);
   node.stop();
   responder.stop();
}

} // namespace
