// A process out of descriptors with a peer waiting to be accepted: the
// listening socket must not wake the poll loop again and again while
// nothing can be accepted, and the waiting peer is accepted once
// descriptors are back. Runs in a child process, since it lowers the
// descriptor limit.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "sipstack/stack/TcpTransport.h"
#include "tests/stack/transport_harness.h"

using namespace resip;
using namespace transport_test;

namespace
{

void
acceptWithoutDescriptors()
{
   LogCapture log(0);
   Harness h;
   TcpTransport& b = h.add<TcpTransport>(61, 0, V4, "127.0.0.1");
   // One peer accepted and gone first, so that the listening socket has
   // been served once (the sanitizers check that call once, with the
   // descriptors they need) and no connection is left to give up.
   {
      RawStream first(b.getTuple());
      if (!h.runUntil([&] { return b.getConnectionManager().size() == 1; }))
      {
         std::_Exit(4);
      }
   }
   if (!h.runUntil([&] { return b.getConnectionManager().size() == 0; }))
   {
      std::_Exit(5);
   }
   // Connected in the kernel's backlog, not yet accepted.
   RawStream waiting(b.getTuple());

   rlimit old{};
   ::getrlimit(RLIMIT_NOFILE, &old);
   const int lowest = ::dup(0);
   ::close(lowest);
   rlimit rl = old;
   rl.rlim_cur = static_cast<rlim_t>(lowest);
   ::setrlimit(RLIMIT_NOFILE, &rl);

   // Half a second with nothing to accept into: count how often the poll
   // loop was woken up for the listening socket.
   int wakeups = 0;
   const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
   while (std::chrono::steady_clock::now() < end)
   {
      const auto before = std::chrono::steady_clock::now();
      h.step(20);
      if (std::chrono::steady_clock::now() - before < std::chrono::milliseconds(10))
      {
         ++wakeups;
      }
   }
   const std::size_t reports = LogCapture::count("Transport error " + std::to_string(EMFILE));
   ::setrlimit(RLIMIT_NOFILE, &old);

   // At most one wake-up per pause (500 ms / 250 ms), with some slack.
   if (wakeups > 5 || reports > 5)
   {
      std::fprintf(stderr, "poll loop woke %d times, %zu accept errors reported\n", wakeups, reports);
      std::_Exit(1);
   }
   if (!LogCapture::contains("Not accepting on "))
   {
      std::_Exit(2);
   }
   // Descriptors are back: the waiting peer is accepted.
   if (!h.runUntil([&] { return b.getConnectionManager().size() == 1; }, 2000))
   {
      std::_Exit(3);
   }
   std::_Exit(0);
}

TEST(TcpAcceptDeathTest, OutOfDescriptorsDoesNotSpinThePollLoop)
{
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   EXPECT_EXIT(acceptWithoutDescriptors(), ::testing::ExitedWithCode(0), "");
}

} // namespace
