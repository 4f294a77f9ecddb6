/*
 * Starts and stops real threads and checks that waits end when signalled and time out when not.
 * CountingThread supplies the usual loop: test for shutdown, work, then wait for shutdown or a
 * timeout. Upper limits on elapsed time tell a prompt wake-up from a wait that simply ran out.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "sipstack/rutil/Condition.h"
#include "sipstack/rutil/Lock.h"
#include "sipstack/rutil/ThreadIf.h"

namespace
{

using namespace std::chrono_literals;

class CountingThread : public resip::ThreadIf
{
public:
   // Stopping has to happen here: thread() uses loops and finished, which are destroyed before the
   // base class destructor runs.
   ~CountingThread() override
   {
      shutdown();
      join();
   }
   std::atomic<int> loops{0};
   std::atomic<bool> finished{false};

protected:
   void thread() override
   {
      while (!isShutdown())
      {
         ++loops;
         waitForShutdown(1000);
      }
      finished = true;
   }
};

TEST(ThreadIf, RunsLoopUntilShutdownAndJoinsPromptly)
{
   CountingThread t;
   EXPECT_FALSE(t.isRunning());
   t.run();
   t.run(); // a second start is ignored, not a second thread
   EXPECT_TRUE(t.isRunning());
   // Waits for the first pass, so that the shutdown below meets a thread already in its loop and
   // the count comes out as 1.
   while (t.loops.load() == 0)
   {
      std::this_thread::sleep_for(1ms);
   }
   const auto start = std::chrono::steady_clock::now();
   t.shutdown();
   t.join();
   // shutdown wakes the 1 s wait at once
   EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
   EXPECT_TRUE(t.finished.load());
   EXPECT_TRUE(t.isShutdown());
   EXPECT_EQ(t.loops.load(), 1);
   t.join(); // joining twice is harmless
}

TEST(ThreadIf, CanRunAgainAfterJoin)
{
   CountingThread t;
   for (int round = 0; round < 2; ++round)
   {
      // Reset so that a true left from the first round cannot pass for the second.
      t.finished = false;
      t.run();
      t.shutdown();
      t.join();
      EXPECT_TRUE(t.finished.load()) << round;
   }
}

TEST(Condition, SignalWakesWaiterAndTimedWaitTimesOut)
{
   resip::Mutex mutex;
   resip::Condition cond;
   bool ready = false;

   {
      resip::Lock lock(mutex);
      const auto start = std::chrono::steady_clock::now();
      // Nobody signals yet, so the wait must time out and return false; 25 ms below leaves some
      // slack on the 30.
      EXPECT_FALSE(cond.wait(mutex, 30));
      EXPECT_GE(std::chrono::steady_clock::now() - start, 25ms);
   }

   std::thread signaller([&] {
      std::this_thread::sleep_for(20ms);
      resip::Lock lock(mutex);
      ready = true;
      cond.signal();
   });
   {
      resip::Lock lock(mutex);
      // Testing ready under the mutex covers a signal sent before this thread waits as well as a
      // wake-up without one.
      while (!ready)
      {
         cond.wait(mutex, 5000);
      }
   }
   signaller.join();
   // the mutex is free again after the waits
   EXPECT_TRUE(mutex.try_lock());
   mutex.unlock();
}

TEST(RecursiveMutex, SameThreadMayLockTwice)
{
   resip::RecursiveMutex m;
   resip::RecursiveLock outer(m);
   // With a mutex that is not recursive, this second lock on the same thread would deadlock.
   resip::RecursiveLock inner(m);
   SUCCEED();
}

} // namespace
