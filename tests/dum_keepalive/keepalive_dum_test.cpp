// The keep-alive manager inside a DialogUsageManager: the DUM gives it the
// stack, hands its timers back from the fifo, and a connection that ends
// because the peer never answered our pings makes it forget the flow.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/KeepAliveManager.h"
#include "sipstack/dum/MasterProfile.h"
#include "sipstack/stack/TcpBaseTransport.h"
#include "tests/stack/sipstack_support.h"
#include "tests/stack/transport_harness.h"

using namespace resip;
using Clock = std::chrono::steady_clock;
using sipstack_test::StackNode;

namespace
{

constexpr TransportKey kTcpKey = 51;
constexpr int kPongTimeoutMs = 300;

// The stack's own test TU (registered first) takes the peer's request, so
// the test learns the flow; the DUM gets the timers and the notices.
class DumKeepAlive : public ::testing::Test
{
protected:
   DumKeepAlive() : node("flow-learner")
   {
      tcp = node.add(TCP, kTcpKey);
      static_cast<TcpBaseTransport*>(tcp)->setPongTimeoutMs(kPongTimeoutMs);
      dum = std::make_unique<DialogUsageManager>(*node.stack);
      dum->setMasterProfile(SharedPtr<MasterProfile>(new MasterProfile));
      dum->setKeepAliveManager(std::make_unique<KeepAliveManager>());
      node.start();
   }
   ~DumKeepAlive() override
   {
      node.stop();
      dum.reset();
   }

   // Runs the DUM thread's loop until pred holds or ms passed.
   bool runDumUntil(const std::function<bool()>& pred, int ms)
   {
      const auto end = Clock::now() + std::chrono::milliseconds(ms);
      while (!pred())
      {
         if (Clock::now() >= end)
         {
            return false;
         }
         dum->process(20);
      }
      return true;
   }

   StackNode node;
   Transport* tcp = nullptr;
   std::unique_ptr<DialogUsageManager> dum;
};

TEST_F(DumKeepAlive, UnansweredPingsEndTheFlowAndTheManagerForgetsIt)
{
   transport_test::RawStream peer(tcp->getTuple());
   ASSERT_TRUE(peer.send(transport_test::request("OPTIONS", "TCP",
                                                 "127.0.0.1:5999;branch=z9hG4bKkad1", "kad-1")));
   auto request = node.tu.takeRequest(OPTIONS);
   ASSERT_TRUE(request);
   const Tuple flow = request->getSource();

   KeepAliveManager& manager = *dum->getKeepAliveManager();
   manager.add(flow, 1, true);
   manager.add(flow, 1, true);
   ASSERT_EQ(manager.useCount(flow), 2);

   // The first ping comes after the interval; the peer stays silent.
   EXPECT_TRUE(runDumUntil(
      [&] {
         peer.poll();
         return peer.buffer().size() >= 4;
      },
      2500));
   EXPECT_EQ(peer.buffer().substr(0, 4), "\r\n\r\n");
   EXPECT_TRUE(runDumUntil([&] { return manager.useCount(flow) == 0; }, 3000))
      << "the flow outlived its connection";
   peer.poll();
   EXPECT_TRUE(peer.closed());
}

} // namespace
