/*
 * Builds the event from a flag guarded by a mutex and a condition variable to sleep on. Set raises
 * the flag and wakes the sleepers, which recheck it under the mutex; with auto reset the first to
 * see it lowers it, so the others sleep on. A Set that comes before the Wait is kept in the flag.
 */
#include "sdkcore/tovrin/tvrn_rtc/event.h"

#include "sdkcore/tovrin/tvrn_rtc/checks.h"

#include <sys/time.h>

namespace tvrn_rtc
{

timespec DeadlineAfter(const timespec& now, int ms)
{
   timespec deadline{};
   deadline.tv_sec = now.tv_sec + ms / 1000;
   deadline.tv_nsec = now.tv_nsec + static_cast<long>(ms % 1000) * 1000000L;
   // One carry is enough, as both parts are below one second: 10 s and 600000000 ns plus 1500 ms
   // gives 11 s and 1100000000 ns, which becomes 12 s and 100000000 ns.
   if (deadline.tv_nsec >= 1000000000L)
   {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
   }
   return deadline;
}

SignalEvent::SignalEvent(bool manualReset, bool initiallySignalled)
   : mManualReset(manualReset), mSignalled(initiallySignalled)
{
   TVRN_CHECK(pthread_mutex_init(&event_mutex_, NULL) == 0);
   TVRN_CHECK(pthread_cond_init(&event_cond_, NULL) == 0);
}

SignalEvent::~SignalEvent()
{
   pthread_mutex_destroy(&event_mutex_);
   pthread_cond_destroy(&event_cond_);
}

void SignalEvent::Set()
{
   pthread_mutex_lock(&event_mutex_);
   mSignalled = true;
   pthread_cond_broadcast(&event_cond_);
   pthread_mutex_unlock(&event_mutex_);
}

void SignalEvent::Reset()
{
   pthread_mutex_lock(&event_mutex_);
   mSignalled = false;
   pthread_mutex_unlock(&event_mutex_);
}

bool SignalEvent::Wait(int ms)
{
   timespec deadline{};
   if (ms != InfiniteWait)
   {
      // The condition variable times out on the wall clock.
      timeval tv{};
      gettimeofday(&tv, nullptr);
      const timespec now{tv.tv_sec, static_cast<long>(tv.tv_usec) * 1000L};
      deadline = DeadlineAfter(now, ms < 0 ? 0 : ms);
   }

   pthread_mutex_lock(&event_mutex_);
   int error = 0;
   // Loops because a wake-up can be spurious or another waiter may have taken the signal. The
   // deadline is absolute, so repeats don't lengthen the wait.
   while (!mSignalled && error == 0)
   {
      if (ms == InfiniteWait)
      {
         error = pthread_cond_wait(&event_cond_, &event_mutex_);
      }
      else
      {
         error = pthread_cond_timedwait(&event_cond_, &event_mutex_, &deadline);
      }
   }

   // The flag decides, not the error: a signal that arrives right at the timeout still counts.
   if (!mSignalled)
   {
      pthread_mutex_unlock(&event_mutex_);
      return false;
   }
   if (!mManualReset)
   {
      mSignalled = false;
   }
   pthread_mutex_unlock(&event_mutex_);
   return true;
}

} // namespace tvrn_rtc
