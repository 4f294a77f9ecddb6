// SignalEvent: manual and auto reset, timeouts, wake-ups across threads and
// the deadline arithmetic.

#include "runtime_test_support.h"

#include "sdkcore/tovrin/tvrn_rtc/event.h"

#include <gtest/gtest.h>

#include <string>

using namespace tvrn_rtc;

namespace
{

enum class Op
{
   Set,
   Reset,
   Wait0, // records the result
};

struct EventCase
{
   const char* name;
   bool manualReset;
   bool initiallySignalled;
   std::vector<Op> ops;
   // Holds one entry for each Wait0 in ops, in the same order.
   std::vector<bool> waitResults;
};

void PrintTo(const EventCase& c, std::ostream* os)
{
   *os << c.name;
}

class SignalEventSequence : public ::testing::TestWithParam<EventCase>
{
};

TEST_P(SignalEventSequence, WaitResultsFollowTheResetMode)
{
   const EventCase& c = GetParam();
   SignalEvent event(c.manualReset, c.initiallySignalled);
   std::vector<bool> results;
   for (Op op : c.ops)
   {
      switch (op)
      {
      case Op::Set:
         event.Set();
         break;
      case Op::Reset:
         event.Reset();
         break;
      case Op::Wait0:
         // A zero timeout polls: it reports the current state without blocking, and on an auto
         // reset event a success also uses up the signal.
         results.push_back(event.Wait(0));
         break;
      }
   }
   EXPECT_EQ(results, c.waitResults);
}

// Signals are not counted: in AutoSetOncePassesOnce two Set calls precede two waits, yet only the
// first wait succeeds.
INSTANTIATE_TEST_SUITE_P(
   Cases, SignalEventSequence,
   ::testing::Values(EventCase{"ManualStaysSignalled", true, true, {Op::Wait0, Op::Wait0}, {true, true}},
                     EventCase{"AutoConsumesTheSignal", false, true, {Op::Wait0, Op::Wait0}, {true, false}},
                     EventCase{"UnsignalledTimesOut", true, false, {Op::Wait0}, {false}},
                     EventCase{"AutoSetOncePassesOnce", false, false, {Op::Set, Op::Set, Op::Wait0, Op::Wait0},
                               {true, false}},
                     EventCase{"ManualReset", true, false, {Op::Set, Op::Wait0, Op::Reset, Op::Wait0},
                               {true, false}}),
   [](const ::testing::TestParamInfo<EventCase>& testInfo) { return std::string(testInfo.param.name); });

TEST(SignalEvent, FiniteWaitRunsItsTimeThenFails)
{
   SignalEvent event(false, false);
   const auto start = std::chrono::steady_clock::now();
   EXPECT_FALSE(event.Wait(40));
   const auto waited = std::chrono::steady_clock::now() - start;
   // One millisecond below the requested 40 leaves room for rounding; the upper bound is loose so
   // that a busy machine does not fail the test.
   EXPECT_GE(waited, std::chrono::milliseconds(39));
   EXPECT_LT(waited, std::chrono::milliseconds(1000));
}

TEST(SignalEvent, SetWakesAnUnlimitedWaiter)
{
   SignalEvent event(true, false);
   std::atomic<bool> woke{false};
   std::thread waiter([&] { woke = event.Wait(InfiniteWait); });
   // Gives the waiter time to block first. If it is late, the manual reset event stays signalled
   // and the wait still succeeds.
   std::this_thread::sleep_for(std::chrono::milliseconds(20));
   event.Set();
   waiter.join();
   EXPECT_TRUE(woke.load());
}

TEST(SignalEvent, AutoResetLetsOneWaiterThroughPerSet)
{
   SignalEvent event(false, false);
   std::atomic<int> passed{0};
   std::atomic<int> timedOut{0};
   std::vector<std::thread> waiters;
   for (int i = 0; i < 3; ++i)
   {
      // The conditional picks one of the two atomics by reference, and the increment then applies
      // to that one.
      waiters.emplace_back([&] { (event.Wait(300) ? passed : timedOut)++; });
   }
   std::this_thread::sleep_for(std::chrono::milliseconds(30));
   // One Set for three waiters: one passes and uses up the signal, and the other two run out their
   // 300 ms.
   event.Set();
   for (std::thread& waiter : waiters)
   {
      waiter.join();
   }
   EXPECT_EQ(passed.load(), 1);
   EXPECT_EQ(timedOut.load(), 2);
}

// The expected time is normalised, with tv_nsec below 1000000000.
struct DeadlineCase
{
   timespec now;
   int ms;
   timespec expected;
};

TEST(SignalEvent, DeadlineCarriesNanosecondsIntoSeconds)
{
   // In the third case 999999000 ns plus 999 ms makes 1998999000 ns, which carries one second and
   // leaves 998999000. The 2500 ms case splits into two whole seconds and 500000000 ns, and zero
   // milliseconds must leave the time unchanged.
   const DeadlineCase cases[] = {
      {{10, 999000000}, 1, {11, 0}}, // reaches one second exactly
      {{10, 500000000}, 499, {10, 999000000}},
      {{10, 999999000}, 999, {11, 998999000}},
      {{10, 0}, 2500, {12, 500000000}},
      {{10, 123}, 0, {10, 123}},
   };
   for (const DeadlineCase& c : cases)
   {
      const timespec got = DeadlineAfter(c.now, c.ms);
      EXPECT_EQ(got.tv_sec, c.expected.tv_sec) << c.now.tv_sec << "." << c.now.tv_nsec << " + " << c.ms;
      EXPECT_EQ(got.tv_nsec, c.expected.tv_nsec) << c.now.tv_sec << "." << c.now.tv_nsec << " + " << c.ms;
   }
}

} // namespace
