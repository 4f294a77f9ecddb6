/*
 * Supplies the default clock for timer queues, one shared instance that reads ResipClock.
 */
#include "sipstack/stack/TimerQueue.h"

#include "sipstack/rutil/Time.h"

namespace resip
{

std::uint64_t SystemTimerClock::nowMs() const
{
   return ResipClock::getTimeMs();
}

const SystemTimerClock& SystemTimerClock::instance()
{
   static const SystemTimerClock clock;
   return clock;
}

} // namespace resip
