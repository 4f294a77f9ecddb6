#include "sdkcore/tovrin/tvrn_rtc/recursivelock.h"

#include "sdkcore/tovrin/tvrn_rtc/checks.h"

#include <cerrno>
#include <sched.h>

namespace tvrn_rtc
{

namespace
{
constexpr int kSpinAttempts = 3000;
}

RecursiveLock::RecursiveLock()
{
   TVRN_CHECK(sem_init(&mSemaphore, 0, 0) == 0);
}

RecursiveLock::~RecursiveLock()
{
   sem_destroy(&mSemaphore);
}

void RecursiveLock::Enter()
{
   const std::thread::id self = std::this_thread::get_id();
   bool acquired = false;
   for (int attempt = 0; attempt < kSpinAttempts; ++attempt)
   {
      if (mOwner.load(std::memory_order_relaxed) == self)
      {
         mLockQueue.fetch_add(1, std::memory_order_relaxed);
         acquired = true;
         break;
      }
      // Read before the compare-and-swap so spinners do not write the shared line.
      int expected = 0;
      if (mLockQueue.load(std::memory_order_relaxed) == 0 &&
          mLockQueue.compare_exchange_strong(expected, 1, std::memory_order_acquire))
      {
         acquired = true;
         break;
      }
      sched_yield();
   }

   if (!acquired)
   {
      // Counted as a sleeper: the owner's last Leave posts the semaphore once
      // for us, even if it runs before we reach sem_wait.
      if (mLockQueue.fetch_add(1, std::memory_order_acquire) + 1 > 1)
      {
         while (sem_wait(&mSemaphore) != 0 && errno == EINTR)
         {
         }
      }
   }

   mOwner.store(self, std::memory_order_relaxed);
   ++mRecursionCount;
}

void RecursiveLock::Leave()
{
   // Read our own count before releasing: afterwards it belongs to the next owner.
   const bool lastLeave = --mRecursionCount == 0;
   if (lastLeave)
   {
      mOwner.store(std::thread::id(), std::memory_order_relaxed);
   }
   const int remaining = mLockQueue.fetch_sub(1, std::memory_order_release) - 1;
   if (remaining > 0 && lastLeave)
   {
      sem_post(&mSemaphore);
   }
}

} // namespace tvrn_rtc
