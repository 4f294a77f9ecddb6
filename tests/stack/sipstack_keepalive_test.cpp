// Keep-alives the stack sends on behalf of a TU: the double CRLF on the
// stream connection of a flow and the wait for its single CRLF answer, the
// CRLF to a datagram peer, and flows that name no connection or transport.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <string>
#include <thread>

#include "sipstack/stack/ConnectionTerminated.h"
#include "sipstack/stack/TcpBaseTransport.h"
#include "tests/stack/sipstack_support.h"
#include "tests/stack/transport_harness.h"
#include "tests/support/CaseName.h"

using namespace resip;
using sipstack_test::StackNode;
using transport_test::RawStream;

namespace
{

constexpr TransportKey kTcpKey = 31;
constexpr TransportKey kUdpKey = 32;
constexpr int kPongTimeoutMs = 400;

// A TCP transport with a short pong wait, a raw peer connected to it, and
// the flow the stack saw the peer's first request on.
class StreamFlow
{
public:
   StreamFlow() : node("keepalive")
   {
      transport = node.add(TCP, kTcpKey);
      static_cast<TcpBaseTransport*>(transport)->setPongTimeoutMs(kPongTimeoutMs);
      node.start();
      peer = std::make_unique<RawStream>(transport->getTuple());
      EXPECT_TRUE(peer->send(transport_test::request(
         "OPTIONS", "TCP", "127.0.0.1:5999;branch=z9hG4bKka1", "ka-call-1")));
      auto request = node.tu.takeRequest(OPTIONS);
      if (request)
      {
         flow = request->getSource();
      }
      EXPECT_NE(flow.mFlowKey, 0u);
   }

   // Waits until the peer has received at least n bytes (or closed).
   std::string peerReceived(std::size_t n, int ms = 2000)
   {
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      while (peer->poll() && peer->buffer().size() < n && std::chrono::steady_clock::now() < end)
      {
         std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return peer->buffer();
   }

   std::unique_ptr<ConnectionTerminated> terminated(int ms)
   {
      return node.tu.takeAs<ConnectionTerminated>(ms);
   }

   StackNode node;
   Transport* transport = nullptr;
   std::unique_ptr<RawStream> peer;
   Tuple flow;
};

struct StreamCase
{
   const char* name;
   bool expectPong;
   bool peerAnswers;
   bool closed;
};

class StreamKeepAlive : public ::testing::TestWithParam<StreamCase>
{
};

TEST_P(StreamKeepAlive, PingGoesOnTheFlowAndAMissingPongClosesIt)
{
   const StreamCase& c = GetParam();
   StreamFlow s;
   s.node.stack->sendKeepAlive(s.flow, c.expectPong);
   EXPECT_EQ(s.peerReceived(4), "\r\n\r\n");
   if (c.peerAnswers)
   {
      ASSERT_TRUE(s.peer->send("\r\n"));
   }
   auto terminated = s.terminated(kPongTimeoutMs * 4);
   if (!c.closed)
   {
      EXPECT_FALSE(terminated) << "connection closed although " << c.name;
      EXPECT_TRUE(s.peer->poll());
      return;
   }
   ASSERT_TRUE(terminated);
   EXPECT_EQ(terminated->getFlowKey(), s.flow.mFlowKey);
   EXPECT_EQ(terminated->getTransportKey(), kTcpKey);
   const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
   while (s.peer->poll() && std::chrono::steady_clock::now() < end)
   {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
   }
   EXPECT_TRUE(s.peer->closed());
}

INSTANTIATE_TEST_SUITE_P(
   Cases, StreamKeepAlive,
   ::testing::Values(StreamCase{"the peer answered", true, true, false},
                     StreamCase{"the peer never answers", true, false, true},
                     StreamCase{"no pong was awaited", false, false, false}),
   tovrin::test::CaseName());

// A pong answers the pings sent before it, not later ones; and pinging on
// while a pong is awaited does not push the deadline back, so a peer that
// never answers is dropped even when we ping it often.
TEST(StreamKeepAliveSequence, EachPingNeedsAPongAndRepeatedPingsDoNotExtendTheWait)
{
   StreamFlow s;
   s.node.stack->sendKeepAlive(s.flow);
   ASSERT_EQ(s.peerReceived(4), "\r\n\r\n");
   ASSERT_TRUE(s.peer->send("\r\n"));
   EXPECT_FALSE(s.terminated(kPongTimeoutMs * 2));

   const auto firstUnanswered = std::chrono::steady_clock::now();
   std::unique_ptr<ConnectionTerminated> terminated;
   for (int i = 0; i < 40 && !terminated; ++i)
   {
      s.node.stack->sendKeepAlive(s.flow);
      terminated = s.terminated(kPongTimeoutMs / 4);
   }
   ASSERT_TRUE(terminated) << "pings kept an unanswering peer alive";
   const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - firstUnanswered)
                          .count();
   EXPECT_GE(waited, kPongTimeoutMs - 50);
   EXPECT_LT(waited, kPongTimeoutMs + 400);
}

// A flow whose connection is gone (or that names none) gets no ping and no
// new connection: a keep-alive must never open one.
TEST(StreamKeepAliveWithoutConnection, SendsNothingAndConnectsNowhere)
{
   StackNode node("keepalive");
   node.add(TCP, kTcpKey);
   node.start();

   const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
   ASSERT_GE(listener, 0);
   sockaddr_in addr{};
   addr.sin_family = AF_INET;
   addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
   ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
   ASSERT_EQ(::listen(listener, 4), 0);
   const int port = transport_test::localPort(listener);

   for (FlowKey key : {FlowKey(0), FlowKey(987654321)})
   {
      Tuple flow("127.0.0.1", port, TCP);
      flow.mTransportKey = kTcpKey;
      flow.mFlowKey = key;
      node.stack->sendKeepAlive(flow);
   }
   pollfd waiting{listener, POLLIN, 0};
   EXPECT_EQ(::poll(&waiting, 1, 300), 0) << "a keep-alive opened a connection";
   ::close(listener);
   EXPECT_FALSE(node.tu.takeAs<ConnectionTerminated>(100));
}

struct DatagramCase
{
   const char* name;
   // 0: our UDP transport's key.
   TransportKey key;
   bool useOwnKey;
   bool received;
};

class DatagramKeepAlive : public ::testing::TestWithParam<DatagramCase>
{
};

TEST_P(DatagramKeepAlive, CrlfReachesThePeerFromOurTransport)
{
   const DatagramCase& c = GetParam();
   StackNode node("keepalive");
   Transport* udp = node.add(UDP, kUdpKey);
   node.start();

   const int peer = ::socket(AF_INET, SOCK_DGRAM, 0);
   ASSERT_GE(peer, 0);
   sockaddr_in addr{};
   addr.sin_family = AF_INET;
   addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
   ASSERT_EQ(::bind(peer, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
   timeval tv{0, 500000};
   ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));

   Tuple flow("127.0.0.1", transport_test::localPort(peer), UDP);
   flow.mTransportKey = c.useOwnKey ? kUdpKey : c.key;
   node.stack->sendKeepAlive(flow);

   char buf[64];
   sockaddr_in from{};
   socklen_t fromLen = sizeof(from);
   const ssize_t n =
      ::recvfrom(peer, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
   ::close(peer);
   if (!c.received)
   {
      EXPECT_LT(n, 0) << c.name;
      return;
   }
   ASSERT_EQ(n, 2) << c.name;
   EXPECT_EQ(std::string(buf, 2), "\r\n");
   EXPECT_EQ(ntohs(from.sin_port), udp->port());
}

INSTANTIATE_TEST_SUITE_P(
   Cases, DatagramKeepAlive,
   ::testing::Values(DatagramCase{"flow of our transport", 0, true, true},
                     DatagramCase{"flow without a transport key", 0, false, true},
                     DatagramCase{"flow of an unknown transport", 4242, false, false}),
   [](const ::testing::TestParamInfo<DatagramCase>& info) {
      std::string n = info.param.name;
      for (char& ch : n)
      {
         ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      }
      return n;
   });

} // namespace
