// Stream peers that hold a connection without ever finishing anything:
// a header section or a body that trickles in and never completes is
// closed after the partial-message time-out, while a peer that keeps
// finishing messages (even with a partial one always behind them) stays.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>

#include "sipstack/stack/ConnectionTerminated.h"
#include "sipstack/stack/HeaderTypes.h"
#include "sipstack/stack/TcpTransport.h"
#include "tests/stack/transport_harness.h"

using namespace resip;
using namespace transport_test;

namespace
{

std::string
optionsFrom(int port, const std::string& callId)
{
   return request("OPTIONS", "TCP",
                  "127.0.0.1:" + std::to_string(port) + ";branch=z9hG4bK" + callId, callId);
}

struct StalledCase
{
   const char* name;
   // What the peer has sent by tick i (5 ms of wall clock each); the test
   // sends what is new.
   std::string (*script)(int tick);
   bool closed; // the transport closes it within the run
};

void
PrintTo(const StalledCase& c, std::ostream* os)
{
   *os << c.name;
}

std::string
trickledHeader(int tick)
{
   const std::string all = optionsFrom(5080, "trickle");
   // One byte every 10 ms: the header never completes in the run.
   return all.substr(0, std::min<std::size_t>(all.size() - 4, static_cast<std::size_t>(tick / 2)));
}

std::string
bodyThatNeverCompletes(int tick)
{
   std::string msg = optionsFrom(5081, "body");
   msg.replace(msg.find("Content-Length: 0"), 17, "Content-Length: 900");
   // The header at once, then a body byte now and then, never 900 of them.
   return msg + std::string(static_cast<std::size_t>(tick / 4), 'x');
}

std::string
messagesWithAPartialBehind(int tick)
{
   // A complete message every 100 ms, and always half of the next one.
   std::string sent;
   const int done = tick / 20;
   for (int i = 0; i <= done; ++i)
   {
      sent += optionsFrom(5082, "steady" + std::to_string(i));
   }
   const std::string next = optionsFrom(5082, "steady" + std::to_string(done + 1));
   return sent + next.substr(0, next.size() / 2);
}

class TcpStalledPeers : public ::testing::TestWithParam<StalledCase>
{
};

TEST_P(TcpStalledPeers, PartialInputIsBoundedInTime)
{
   const StalledCase& c = GetParam();
   LogCapture log(2);
   Harness h;
   TcpTransport& b = h.add<TcpTransport>(7, 0, V4, "127.0.0.1");
   b.setPartialMessageTimeoutMs(250);

   RawStream peer(b.getTuple());
   std::string sent;
   // A second of wall clock: several times the time-out.
   const auto start = std::chrono::steady_clock::now();
   for (;;)
   {
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
         std::chrono::steady_clock::now() - start).count();
      if (elapsed >= 1000 || peer.closed())
      {
         break;
      }
      const std::string now = c.script(static_cast<int>(elapsed / 5));
      if (now.size() > sent.size())
      {
         peer.send(now.substr(sent.size()));
         sent = now;
      }
      h.step(5);
      peer.poll();
   }
   h.runFor(20);
   peer.poll();

   EXPECT_EQ(peer.closed(), c.closed);
   EXPECT_EQ(h.countOf<ConnectionTerminated>(), c.closed ? 1u : 0u);
   EXPECT_EQ(b.getConnectionManager().size(), c.closed ? 0u : 1u);
   EXPECT_EQ(log.contains("has stayed incomplete"), c.closed);
   if (!c.closed)
   {
      EXPECT_GE(h.sipFor(7).size(), 6u);
   }
}

INSTANTIATE_TEST_SUITE_P(Peers, TcpStalledPeers,
                         ::testing::Values(StalledCase{"TrickledHeader", &trickledHeader, true},
                                           StalledCase{"BodyNeverComplete", &bodyThatNeverCompletes, true},
                                           StalledCase{"SteadyMessages", &messagesWithAPartialBehind, false}),
                         [](const ::testing::TestParamInfo<StalledCase>& i) { return std::string(i.param.name); });

} // namespace
