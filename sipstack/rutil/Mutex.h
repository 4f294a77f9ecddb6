#pragma once
// Thin mutex wrappers so stack code reads the same everywhere.
//
// Threads: any thread; that is their purpose. A Mutex is not recursive: the
// thread that holds it must not lock it again (use RecursiveMutex for that).

#include <mutex>

namespace resip
{

class Mutex
{
public:
   Mutex() = default;
   Mutex(const Mutex&) = delete;
   Mutex& operator=(const Mutex&) = delete;

   void lock() { mMutex.lock(); }
   void unlock() { mMutex.unlock(); }
   bool try_lock() { return mMutex.try_lock(); }

   // For Condition, which waits on the underlying mutex.
   std::mutex& native() { return mMutex; }

private:
   std::mutex mMutex;
};

class RecursiveMutex
{
public:
   RecursiveMutex() = default;
   RecursiveMutex(const RecursiveMutex&) = delete;
   RecursiveMutex& operator=(const RecursiveMutex&) = delete;

   void lock() { mMutex.lock(); }
   void unlock() { mMutex.unlock(); }
   bool try_lock() { return mMutex.try_lock(); }

private:
   std::recursive_mutex mMutex;
};

} // namespace resip
