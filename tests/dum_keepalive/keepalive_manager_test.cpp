// The keep-alive manager on a real stack: its timers come back through the
// TU's fifo at the flow's interval and each sends a keep-alive; flows are
// counted per use, the smallest interval wins, and remove and a terminated
// connection stop them. The test thread plays the DUM: it hands every
// KeepAliveTimeout it finds back to the manager.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sipstack/dum/KeepAliveManager.h"
#include "sipstack/dum/KeepAliveTimeout.h"
#include "tests/stack/sipstack_support.h"
#include "tests/stack/transport_harness.h"
#include "tests/support/CaseName.h"

using namespace resip;
using sipstack_test::StackNode;
using Clock = std::chrono::steady_clock;

namespace
{

constexpr TransportKey kUdpKey = 41;
constexpr TransportKey kTcpKey = 42;

// A UDP socket on loopback that counts the keep-alives reaching it.
class DatagramPeer
{
public:
   DatagramPeer()
   {
      mFd = ::socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      EXPECT_EQ(::bind(mFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
   }
   ~DatagramPeer() { ::close(mFd); }
   DatagramPeer(const DatagramPeer&) = delete;
   DatagramPeer& operator=(const DatagramPeer&) = delete;

   int port() const { return transport_test::localPort(mFd); }
   Tuple flow(TransportKey key = kUdpKey) const
   {
      Tuple t("127.0.0.1", port(), UDP);
      t.mTransportKey = key;
      return t;
   }
   // Datagrams received so far; every one must be a bare CRLF.
   std::size_t poll()
   {
      char buf[64];
      for (;;)
      {
         const ssize_t n = ::recv(mFd, buf, sizeof(buf), MSG_DONTWAIT);
         if (n < 0)
         {
            return mArrivals.size();
         }
         EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "\r\n");
         mArrivals.push_back(Clock::now());
      }
   }
   const std::vector<Clock::time_point>& arrivals() const { return mArrivals; }

private:
   int mFd = -1;
   std::vector<Clock::time_point> mArrivals;
};

class KeepAliveManagerTest : public ::testing::Test
{
protected:
   KeepAliveManagerTest() : node("dum")
   {
      node.add(UDP, kUdpKey);
      tcp = node.add(TCP, kTcpKey);
      node.start();
      manager.setStack(*node.stack, node.tu);
   }

   // Runs the DUM side for ms: every timeout goes to the manager.
   // Returns how many timeouts came.
   int pump(int ms)
   {
      int timeouts = 0;
      const auto end = Clock::now() + std::chrono::milliseconds(ms);
      for (;;)
      {
         const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
         if (left <= 0)
         {
            return timeouts;
         }
         if (auto timeout = node.tu.takeAs<KeepAliveTimeout>(static_cast<int>(left)))
         {
            manager.process(*timeout);
            ++timeouts;
         }
      }
   }

   StackNode node;
   Transport* tcp = nullptr;
   KeepAliveManager manager;
};

TEST_F(KeepAliveManagerTest, DatagramFlowGetsACrlfEveryInterval)
{
   DatagramPeer peer;
   const auto start = Clock::now();
   manager.add(peer.flow(), 1, false);
   // Short pumps, so that each arrival is timed when it comes.
   for (int i = 0; i < 125; ++i)
   {
      pump(20);
      peer.poll();
   }
   ASSERT_EQ(peer.poll(), 2u);
   const auto first = peer.arrivals()[0] - start;
   const auto gap = peer.arrivals()[1] - peer.arrivals()[0];
   EXPECT_GE(first, std::chrono::milliseconds(950));
   EXPECT_GE(gap, std::chrono::milliseconds(950));
   EXPECT_LT(gap, std::chrono::milliseconds(1300));
}

TEST_F(KeepAliveManagerTest, StreamFlowGetsADoubleCrlfOnItsConnection)
{
   // The flow is the connection the stack saw the peer's request arrive on.
   transport_test::RawStream peer(tcp->getTuple());
   ASSERT_TRUE(peer.send(transport_test::request("OPTIONS", "TCP",
                                                 "127.0.0.1:5999;branch=z9hG4bKkam1", "kam-1")));
   auto request = node.tu.takeRequest(OPTIONS);
   ASSERT_TRUE(request);
   manager.add(request->getSource(), 1, true);
   pump(1400);
   peer.poll();
   EXPECT_EQ(peer.buffer(), "\r\n\r\n");
   ASSERT_TRUE(peer.send("\r\n"));
}

// Each row: a script of uses on one flow (and maybe a second flow), then
// what the manager must hold and whether keep-alives still flow.
struct Op
{
   enum Kind
   {
      Add,
      Remove,
      Terminated,
      AddOnOtherTransport
   } kind;
   int interval = 0;
   // The connection of the flow the use names (flow keys grow with each
   // new connection).
   FlowKey connection = 7;
};

struct CountingCase
{
   const char* name;
   std::vector<Op> ops;
   int uses;
   int interval;
   bool sends;
};

class KeepAliveCounting : public KeepAliveManagerTest,
                          public ::testing::WithParamInterface<CountingCase>
{
};

TEST_P(KeepAliveCounting, UsesAndIntervalDecideWhetherKeepAlivesGo)
{
   const CountingCase& c = GetParam();
   DatagramPeer peer;
   for (const Op& op : c.ops)
   {
      Tuple flow = peer.flow();
      flow.mFlowKey = op.connection;
      switch (op.kind)
      {
         case Op::Add:
            manager.add(flow, op.interval, false);
            break;
         case Op::Remove:
            manager.remove(flow);
            break;
         case Op::Terminated:
            manager.connectionTerminated(flow);
            break;
         case Op::AddOnOtherTransport:
            // Same peer, another transport of ours: a flow of its own.
            manager.add(peer.flow(kUdpKey + 100), 1, false);
            break;
      }
   }
   EXPECT_EQ(manager.useCount(peer.flow()), c.uses) << c.name;
   EXPECT_EQ(manager.intervalSeconds(peer.flow()), c.interval) << c.name;
   pump(1500);
   EXPECT_EQ(peer.poll() > 0, c.sends) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
   Cases, KeepAliveCounting,
   ::testing::Values(
      CountingCase{"one use", {{Op::Add, 1}}, 1, 1, true},
      CountingCase{"two uses, one removed", {{Op::Add, 1}, {Op::Add, 1}, {Op::Remove}}, 1, 1, true},
      CountingCase{"two uses, both removed",
                   {{Op::Add, 1}, {Op::Add, 1}, {Op::Remove}, {Op::Remove}},
                   0,
                   0,
                   false},
      CountingCase{"removed more often than added",
                   {{Op::Add, 1}, {Op::Remove}, {Op::Remove}, {Op::Add, 1}},
                   1,
                   1,
                   true},
      CountingCase{"a shorter interval takes over at once", {{Op::Add, 30}, {Op::Add, 1}}, 2, 1, true},
      CountingCase{"a longer interval does not", {{Op::Add, 1}, {Op::Add, 30}}, 2, 1, true},
      CountingCase{"interval 0 counts but sends nothing", {{Op::Add, 0}}, 1, 0, false},
      CountingCase{"interval 0 then a real one", {{Op::Add, 0}, {Op::Add, 1}}, 2, 1, true},
      CountingCase{"terminated forgets every use",
                   {{Op::Add, 1}, {Op::Add, 1}, {Op::Terminated}},
                   0,
                   0,
                   false},
      CountingCase{"an older connection's end leaves the flow",
                   {{Op::Add, 1}, {Op::Terminated, 0, 6}},
                   1,
                   1,
                   true},
      CountingCase{"the newest connection's end leaves the older one's uses",
                   {{Op::Add, 1}, {Op::Add, 1, 8}, {Op::Terminated, 0, 8}},
                   1,
                   1,
                   true},
      CountingCase{"a late remove of a gone connection's use spares its successor",
                   {{Op::Add, 1},
                    {Op::Terminated},
                    {Op::Add, 1, 8},
                    {Op::Add, 1, 8},
                    {Op::Remove},
                    {Op::Remove, 0, 8}},
                   1,
                   1,
                   true},
      CountingCase{"another transport's flow is counted apart",
                   {{Op::AddOnOtherTransport}, {Op::Add, 30}},
                   1,
                   30,
                   false}),
   tovrin::test::CaseName());

// A flow removed and added again starts a new timer chain: the old chain's
// timeout must not double the rate.
TEST_F(KeepAliveManagerTest, ReaddedFlowKeepsOneTimer)
{
   DatagramPeer peer;
   manager.add(peer.flow(), 1, false);
   pump(300);
   manager.remove(peer.flow());
   manager.add(peer.flow(), 1, false);
   pump(2250);
   // One chain: about one keep-alive per second, not two.
   EXPECT_EQ(peer.poll(), 2u);
}

TEST_F(KeepAliveManagerTest, WithoutAStackNothingIsArmed)
{
   KeepAliveManager lone;
   DatagramPeer peer;
   lone.add(peer.flow(), 1, false);
   EXPECT_EQ(lone.useCount(peer.flow()), 1);
   EXPECT_EQ(pump(1300), 0);
}

} // namespace
