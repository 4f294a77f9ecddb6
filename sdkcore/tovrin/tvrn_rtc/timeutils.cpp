/*
 * Takes nanoseconds from the installed test clock, or from CLOCK_MONOTONIC when there is none, and
 * cuts them to whole milliseconds.
 */
#include "sdkcore/tovrin/tvrn_rtc/timeutils.h"

#include <atomic>
#include <ctime>

namespace tvrn_rtc
{

namespace
{
std::atomic<ClockSource*> gTestClock{nullptr};

int64_t monotonicNanos()
{
   timespec ts{};
   clock_gettime(CLOCK_MONOTONIC, &ts);
   // Widened before multiplying, so a narrow time_t cannot overflow.
   return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
} // namespace

ClockSource* SetClockForTesting(ClockSource* clock)
{
   return gTestClock.exchange(clock);
}

int64_t NowMs()
{
   ClockSource* clock = gTestClock.load(std::memory_order_acquire);
   const int64_t nanos = clock ? clock->TimeNanos() : monotonicNanos();
   return nanos / 1000000;
}

int64_t MsFromNow(int64_t ms)
{
   return NowMs() + ms;
}

// Positive when a is the later time: 1500 and 1200 give 300.
int64_t MsBetween(int64_t a, int64_t b)
{
   return a - b;
}

} // namespace tvrn_rtc
