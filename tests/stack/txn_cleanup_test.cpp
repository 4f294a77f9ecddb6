// Cleaning up ended transactions: its cost follows the transactions that
// ended, not the ones still alive (a busy UDP stack keeps tens of
// thousands in Completed for half a minute), and a transaction that ends
// inside a nested call survives until the outermost handler returns.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sipstack/stack/TransportFailure.h"
#include "tests/stack/txn_support.h"

namespace
{

using namespace txn_test;
using resip::SipMessage;

// Leaves count server non-INVITE transactions answered over UDP: each
// waits 32 s in Completed for retransmissions.
void fillWithCompletedServers(TxnHarness& h, int count)
{
   for (int i = 0; i < count; ++i)
   {
      h.map.handleFromWire(wireRequest(resip::OPTIONS, "live" + std::to_string(i), resip::UDP));
      h.map.handleFromTu(resip::Helper::makeResponse(*h.sink.tu.back(), 200));
   }
}

TEST(TransactionCleanup, CostFollowsEndedTransactionsNotLiveOnes)
{
   for (const int live : {1, 3000})
   {
      SCOPED_TRACE("live " + std::to_string(live));
      TxnHarness h;
      fillWithCompletedServers(h, live);
      ASSERT_EQ(h.map.serverCount(), static_cast<std::size_t>(live));
      const std::uint64_t base = h.map.sweepVisits();

      // Traffic that ends nothing looks at nothing: a request, its
      // retransmission, a client request and its provisional.
      std::unique_ptr<SipMessage> out = tuRequest(resip::OPTIONS, "out", resip::UDP);
      h.map.handleFromTu(std::unique_ptr<SipMessage>(out->clone()));
      h.map.handleFromWire(wireResponse(*out, 100, resip::UDP));
      h.map.handleFromWire(wireRequest(resip::OPTIONS, "live0", resip::UDP));
      EXPECT_EQ(h.map.sweepVisits(), base);

      // Transactions over TCP end at once: one visit each, alive or not.
      std::unique_ptr<SipMessage> tcp = tuRequest(resip::OPTIONS, "tcp", resip::TCP);
      h.map.handleFromTu(std::unique_ptr<SipMessage>(tcp->clone()));
      h.map.handleFromWire(wireResponse(*tcp, 200, resip::TCP));
      h.map.handleFromWire(wireRequest(resip::OPTIONS, "tcp-in", resip::TCP));
      h.map.handleFromTu(resip::Helper::makeResponse(*h.sink.tu.back(), 200));
      EXPECT_EQ(h.map.sweepVisits(), base + 2);
      EXPECT_EQ(h.map.findClient("tcp"), nullptr);
      EXPECT_EQ(h.map.findServer("tcp-in"), nullptr);
      EXPECT_EQ(h.map.serverCount(), static_cast<std::size_t>(live));

      // When the live ones end, each is visited, removed and reported once.
      h.advanceTo(64000);
      EXPECT_EQ(h.map.clientCount() + h.map.serverCount(), 0u);
      std::size_t serverEnds = 0;
      for (const std::string& e : h.sink.events)
      {
         serverEnds += e.find("end server OPTIONS") != std::string::npos;
      }
      EXPECT_EQ(serverEnds, static_cast<std::size_t>(live) + 1);
      // The live servers and the UDP client "out" timing out: nothing is
      // looked at twice.
      EXPECT_EQ(h.map.sweepVisits(), base + 2 + static_cast<std::size_t>(live) + 1);
   }
}

// A sink that reports a send failure from inside the send: the machine
// ends while its own startClient or retransmission is still running.
class FailingInsideSendSink : public RecordingSink
{
public:
   using RecordingSink::RecordingSink;
   void sendToWire(resip::SipMessage& msg, const resip::Tuple& target, const resip::Data& key,
                   bool isRetransmission) override
   {
      RecordingSink::sendToWire(msg, target, key, isRetransmission);
      if (failNext && map && !key.empty())
      {
         failNext = false;
         map->handleTransportFailure(
            resip::TransportFailure(key, resip::TransportFailure::Failure, 0));
      }
   }
   bool failNext = false;
};

TEST(TransactionCleanup, TransactionEndingInANestedCallLeavesAfterTheOutermost)
{
   struct Case
   {
      const char* name;
      resip::MethodTypes method;
      bool failFirstSend; // else: fail the first retransmission
      std::vector<std::string> expected;
   };
   const std::vector<Case> cases = {
      {"FirstSend", resip::OPTIONS, true,
       {"0 send OPTIONS", "0 tu 503 OPTIONS", "0 end client OPTIONS"}},
      {"InviteFirstSend", resip::INVITE, true,
       {"0 send INVITE", "0 tu 503 INVITE", "0 end client INVITE"}},
      {"Retransmission", resip::OPTIONS, false,
       {"0 send OPTIONS", "500 send OPTIONS re", "500 tu 503 OPTIONS",
        "500 end client OPTIONS"}},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      FakeClock clock;
      FailingInsideSendSink sink(clock);
      resip::TransactionMap map(sink);
      sink.map = &map;
      sink.failNext = c.failFirstSend;
      map.handleFromTu(tuRequest(c.method, "nested", resip::UDP));
      sink.failNext = true;
      for (;;)
      {
         const std::uint64_t wait = sink.timers.msTillNextTimer();
         if (wait == resip::TimerQueue<resip::TimerMessage>::NoTimer || clock.now + wait > 64000)
         {
            break;
         }
         clock.now += wait;
         sink.timers.process([&](resip::TimerMessage&& m) { map.handleTimer(m); });
      }
      EXPECT_EQ(sink.events, c.expected);
      EXPECT_EQ(map.clientCount(), 0u);
   }
}

} // namespace
