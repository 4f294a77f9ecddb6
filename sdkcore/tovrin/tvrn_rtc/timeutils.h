#pragma once
// The runtime's millisecond clock: monotonic, from an arbitrary start.
//
// Threads: any thread may read the clock. The test clock is installed by a
// test before it starts the threads that read it.

#include <cstdint>

namespace tvrn_rtc
{

// Replaces the monotonic counter while installed (tests only).
class ClockSource
{
public:
   virtual ~ClockSource() = default;
   virtual int64_t TimeNanos() const = 0;
};

// Installs clock (null restores the monotonic counter); returns the previous one.
ClockSource* SetClockForTesting(ClockSource* clock);

int64_t NowMs();
int64_t MsFromNow(int64_t ms);
int64_t MsBetween(int64_t a, int64_t b);

} // namespace tvrn_rtc
