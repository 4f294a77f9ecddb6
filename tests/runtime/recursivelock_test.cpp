// The spinning recursive lock: recursion, hand-over to a sleeping waiter and
// mutual exclusion under heavy contention.

#include "runtime_test_support.h"

#include "sdkcore/tovrin/tvrn_rtc/recursivelock.h"

#include <gtest/gtest.h>

using namespace tvrn_rtc;
using runtime_test::eventually;
using runtime_test::runWithWatchdog;

namespace
{

TEST(RecursiveLock, FreeOnlyAfterTheOwnersLastLeaveWhichWakesTheSleeper)
{
   RecursiveLock lock;
   std::atomic<bool> waiterGotIt{false};
   lock.Enter();
   lock.Enter();
   std::thread waiter([&] {
      RecursiveLockScope scope(lock);
      waiterGotIt = true;
   });

   // Long enough for the waiter to give up spinning and sleep on the semaphore.
   std::this_thread::sleep_for(std::chrono::milliseconds(60));
   EXPECT_FALSE(waiterGotIt.load());
   lock.Leave();
   std::this_thread::sleep_for(std::chrono::milliseconds(30));
   EXPECT_FALSE(waiterGotIt.load()) << "an inner Leave released the lock";
   lock.Leave();
   EXPECT_TRUE(eventually([&] { return waiterGotIt.load(); }));
   waiter.join();

   // Free again: this thread gets straight in.
   lock.Enter();
   lock.Leave();
}

TEST(RecursiveLock, ContentionNeverLosesAWakeUpOrAdmitsTwoOwners)
{
   constexpr int kThreads = 8;
   constexpr int kRounds = 300;
   RecursiveLock lock;
   long counter = 0; // guarded by lock only
   std::atomic<int> inside{0};
   std::atomic<bool> overlap{false};

   runWithWatchdog("recursive lock stress", [&] {
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t)
      {
         threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round)
            {
               RecursiveLockScope outer(lock);
               if (inside.fetch_add(1) != 0)
               {
                  overlap = true;
               }
               {
                  RecursiveLockScope nested(lock);
                  ++counter;
               }
               // Now and then hold on long enough that the others exhaust
               // their spinning and go to sleep.
               if ((round + t) % 25 == 0)
               {
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
               }
               inside.fetch_sub(1);
            }
         });
      }
      for (std::thread& thread : threads)
      {
         thread.join();
      }
   });

   EXPECT_FALSE(overlap.load());
   EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
}

} // namespace
