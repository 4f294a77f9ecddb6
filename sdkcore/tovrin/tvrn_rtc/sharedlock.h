#pragma once
// A shared/exclusive lock: many shared holders, or one exclusive holder.
// While a thread holds the exclusive side no new shared holder gets in, and
// the exclusive holder proceeds only once no shared holder remains.
//
// Threads: any thread. Not upgradable: a shared holder must not ask for the
// exclusive side, and must not take the shared side again while another
// thread may be waiting for the exclusive side.

#include "sdkcore/tovrin/tvrn_rtc/event.h"
#include "sdkcore/tovrin/tvrn_rtc/recursivelock.h"

namespace tvrn_rtc
{

class SharedLock
{
public:
   SharedLock();
   SharedLock(const SharedLock&) = delete;
   SharedLock& operator=(const SharedLock&) = delete;

   void LockShared();
   void UnlockShared();
   void LockExclusive();
   void UnlockExclusive();

private:
   RecursiveLock mExclusiveLock;
   RecursiveLock mSharedCountLock;
   SignalEvent mNoSharedHolder; // manual reset, signalled while the count is 0
   int mSharedCount = 0;
};

class SharedScope
{
public:
   explicit SharedScope(SharedLock& lock) : mLock(lock) { mLock.LockShared(); }
   ~SharedScope() { mLock.UnlockShared(); }
   SharedScope(const SharedScope&) = delete;
   SharedScope& operator=(const SharedScope&) = delete;

private:
   SharedLock& mLock;
};

class ExclusiveScope
{
public:
   explicit ExclusiveScope(SharedLock& lock) : mLock(lock) { mLock.LockExclusive(); }
   ~ExclusiveScope() { mLock.UnlockExclusive(); }
   ExclusiveScope(const ExclusiveScope&) = delete;
   ExclusiveScope& operator=(const ExclusiveScope&) = delete;

private:
   SharedLock& mLock;
};

} // namespace tvrn_rtc
