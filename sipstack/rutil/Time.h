#pragma once
// Clocks. getSystemTime is the wall clock (it jumps when the host's time is
// set) for time stamps and SDP versions; getTimeMs / getTimeMicroSec are
// monotonic and are what timers and time-outs measure with.
//
// Threads: stateless; any thread may call it.

#include <cstdint>

namespace resip
{

class ResipClock
{
public:
   // Microseconds since 1970-01-01 00:00:00 UTC.
   static std::uint64_t getSystemTime();
   // Milliseconds / microseconds on a clock that never goes back; its zero
   // is some arbitrary moment (usually boot).
   static std::uint64_t getTimeMs();
   static std::uint64_t getTimeMicroSec();
};

} // namespace resip
