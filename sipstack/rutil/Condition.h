#pragma once
// Condition variable that waits on a resip::Mutex held by the caller.
//
// Threads: any thread may signal; a waiter must hold the mutex it passes
// (through a Lock) while it waits. Spurious wake-ups are possible, so test
// the predicate in a loop.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "sipstack/rutil/Mutex.h"

namespace resip
{

class Condition
{
public:
   Condition() = default;
   Condition(const Condition&) = delete;
   Condition& operator=(const Condition&) = delete;

   // The caller holds mutex locked; it is held again on return.
   void wait(Mutex& mutex)
   {
      std::unique_lock<std::mutex> lk(mutex.native(), std::adopt_lock);
      mCond.wait(lk);
      lk.release();
   }

   // False when the time ran out without a signal. ms <= 0 returns at once.
   bool wait(Mutex& mutex, int ms)
   {
      if (ms <= 0)
      {
         return false;
      }
      std::unique_lock<std::mutex> lk(mutex.native(), std::adopt_lock);
      const bool signalled =
         mCond.wait_for(lk, std::chrono::milliseconds(ms)) == std::cv_status::no_timeout;
      lk.release();
      return signalled;
   }

   void signal() { mCond.notify_one(); }
   void broadcast() { mCond.notify_all(); }

private:
   std::condition_variable mCond;
};

} // namespace resip
