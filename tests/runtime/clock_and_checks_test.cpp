// The runtime clock and the fatal check report.

#include "runtime_test_support.h"

#include "sdkcore/tovrin/tvrn_rtc/checks.h"
#include "sdkcore/tovrin/tvrn_rtc/timeutils.h"

#include <gtest/gtest.h>

using namespace tvrn_rtc;

namespace
{

TEST(RuntimeClock, MillisecondsFromNowAndBetween)
{
   const int64_t target = MsFromNow(500);
   const int64_t now = NowMs();
   EXPECT_LE(target - now, 500);
   // The clock is read again after the target was computed, so the difference can only shrink from
   // 500; ten milliseconds are allowed for that gap.
   EXPECT_GE(target - now, 490);
   EXPECT_EQ(MsBetween(target, now), target - now);
   // The result is the first argument minus the second, so it is negative when the first is
   // earlier.
   EXPECT_EQ(MsBetween(3, 10), -7);

   const int64_t before = NowMs();
   std::this_thread::sleep_for(std::chrono::milliseconds(15));
   EXPECT_GE(NowMs() - before, 15);
}

TEST(RuntimeClock, TestClockReplacesTheCounterWhileInstalled)
{
   const int64_t real = NowMs();
   {
      runtime_test::FakeClock clock(42);
      EXPECT_EQ(NowMs(), 42);
      clock.AdvanceMs(8);
      // 42 plus the advance of 8 is 50, and 5 more gives 55.
      EXPECT_EQ(MsFromNow(5), 55);
   }
   EXPECT_GE(NowMs(), real);
}

TEST(FatalCheckDeathTest, FailedCheckWritesTheFramedReportAndAborts)
{
   // This style runs the death test in a freshly started copy of the test program.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   const int one = 1;
   TVRN_CHECK(one == 1) << "never evaluated";
   // The anchors make the pattern cover the whole error output, so extra text before or after the
   // report fails too.
   EXPECT_DEATH({ TVRN_CHECK(one + 1 == 3) << "detail " << 7; },
                "^\n\n#\n# Fatal error in [^\n]*clock_and_checks_test\\.cpp, line [0-9]+\n"
                "# Check failed: one \\+ 1 == 3\n# detail 7\n#\n$");
}

} // namespace
