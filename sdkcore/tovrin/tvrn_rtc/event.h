#pragma once
// A waitable event, manual or auto reset.
//
// Threads: any thread may Set, Reset and Wait. Set wakes every waiter; an
// auto-reset event lets only one Wait return true per Set.

#include <pthread.h>
#include <ctime>

namespace tvrn_rtc
{

constexpr int InfiniteWait = -1;

// The absolute time ms milliseconds after now, nanoseconds kept below one second.
timespec DeadlineAfter(const timespec& now, int ms);

class SignalEvent
{
public:
   SignalEvent(bool manualReset, bool initiallySignalled);
   ~SignalEvent();
   SignalEvent(const SignalEvent&) = delete;
   SignalEvent& operator=(const SignalEvent&) = delete;

   void Set();
   void Reset();
   // True when the event was signalled within ms (InfiniteWait: no limit).
   bool Wait(int ms);

private:
   pthread_mutex_t event_mutex_;
   pthread_cond_t event_cond_;
   const bool mManualReset;
   bool mSignalled;
};

} // namespace tvrn_rtc
