/*
 * Shared holders pass briefly through the exclusive lock to be counted; an exclusive holder keeps
 * that lock and waits for the count to reach zero.
 */
#include "sdkcore/tovrin/tvrn_rtc/sharedlock.h"

namespace tvrn_rtc
{

SharedLock::SharedLock() : mNoSharedHolder(true, true)
{
}

void SharedLock::LockShared()
{
   RecursiveLockScope exclusive(mExclusiveLock);
   RecursiveLockScope count(mSharedCountLock);
   if (mSharedCount++ == 0)
   {
      mNoSharedHolder.Reset();
   }
}

void SharedLock::UnlockShared()
{
   // Taking mExclusiveLock here would deadlock with a thread that holds it while waiting for this
   // count.
   RecursiveLockScope count(mSharedCountLock);
   if (--mSharedCount == 0)
   {
      mNoSharedHolder.Set();
   }
}

void SharedLock::LockExclusive()
{
   mExclusiveLock.Enter();
   mNoSharedHolder.Wait(InfiniteWait);
}

void SharedLock::UnlockExclusive()
{
   mExclusiveLock.Leave();
}

} // namespace tvrn_rtc
