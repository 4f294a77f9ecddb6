#pragma once
// Scoped lock over any of the stack's mutexes (or anything with lock/unlock).
//
// Threads: lives on the stack of the thread that locks; never shared.

#include "sipstack/rutil/Mutex.h"

namespace resip
{

template <class Lockable>
class LockT
{
public:
   explicit LockT(Lockable& lockable) : mLockable(lockable) { mLockable.lock(); }
   ~LockT() { mLockable.unlock(); }
   LockT(const LockT&) = delete;
   LockT& operator=(const LockT&) = delete;

private:
   Lockable& mLockable;
};

using Lock = LockT<Mutex>;
using RecursiveLock = LockT<RecursiveMutex>;

} // namespace resip
