/*
 * Reads the wall clock and the monotonic clock as unsigned microsecond counts; milliseconds are
 * cut down from the latter.
 */
#include "sipstack/rutil/Time.h"

#include <chrono>
#include <ctime>

namespace resip
{

std::uint64_t ResipClock::getSystemTime()
{
   const auto now = std::chrono::system_clock::now().time_since_epoch();
   return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

std::uint64_t ResipClock::getTimeMicroSec()
{
   timespec ts{};
   ::clock_gettime(CLOCK_MONOTONIC, &ts);
   // For example 2 s and 1500 ns give 2000001; the odd 500 ns are dropped.
   return static_cast<std::uint64_t>(ts.tv_sec) * 1000000ULL +
          static_cast<std::uint64_t>(ts.tv_nsec) / 1000ULL;
}

std::uint64_t ResipClock::getTimeMs()
{
   return getTimeMicroSec() / 1000ULL;
}

} // namespace resip
