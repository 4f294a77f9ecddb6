#pragma once
// A recursive lock that spins (yielding) before it sleeps, so that the short
// critical sections of the message queues stay clear of kernel waits.
//
// Threads: any thread may enter; the owning thread may enter again and must
// leave as often as it entered. Only the owner may leave.

#include <atomic>
#include <semaphore.h>
#include <thread>

namespace tvrn_rtc
{

class RecursiveLock
{
public:
   RecursiveLock();
   ~RecursiveLock();
   RecursiveLock(const RecursiveLock&) = delete;
   RecursiveLock& operator=(const RecursiveLock&) = delete;

   void Enter();
   void Leave();

private:
   // 0 free, 1 held, plus one per thread that went to sleep (and, for the
   // owner, one per nested entry).
   std::atomic<int> mLockQueue{0};
   int mRecursionCount = 0;
   sem_t mSemaphore;
   std::atomic<std::thread::id> mOwner{};
};

class RecursiveLockScope
{
public:
   explicit RecursiveLockScope(RecursiveLock& lock) : mLock(lock) { mLock.Enter(); }
   ~RecursiveLockScope() { mLock.Leave(); }
   RecursiveLockScope(const RecursiveLockScope&) = delete;
   RecursiveLockScope& operator=(const RecursiveLockScope&) = delete;

private:
   RecursiveLock& mLock;
};

} // namespace tvrn_rtc
