// SharedLock: shared holders coexist; the exclusive side excludes both ways.

#include "runtime_test_support.h"

#include "sdkcore/tovrin/tvrn_rtc/sharedlock.h"

#include <gtest/gtest.h>

using namespace tvrn_rtc;
using runtime_test::eventually;
using runtime_test::runWithWatchdog;

namespace
{

// Checks SharedLock with real threads, first in small staged scenes and then under load. The
// staged tests hold the lock on one thread and watch through atomic flags whether another gets in.
// The stress test counts readers and writers inside the lock and records an overlap if the counts
// contradict each other.
TEST(SharedLock, SharedHoldersCoexist)
{
   SharedLock lock;
   SharedScope mine(lock);
   std::atomic<bool> second{false};
   std::thread other([&] {
      SharedScope theirs(lock);
      second = true;
   });
   // The scope named mine is still open, so the flag can only be set if both threads hold the lock
   // together.
   EXPECT_TRUE(eventually([&] { return second.load(); }));
   other.join();
}

TEST(SharedLock, ExclusiveWaitsForSharedHoldersAndBlocksNewOnes)
{
   SharedLock lock;
   std::atomic<bool> exclusiveIn{false};
   std::atomic<bool> lateSharedIn{false};

   // Locked without a scope object because it has to be released midway, before the writer is
   // joined.
   lock.LockShared();
   std::thread writer([&] {
      ExclusiveScope scope(lock);
      exclusiveIn = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      // Checked while the exclusive scope is still open; after it closes the late reader may
      // enter.
      EXPECT_FALSE(lateSharedIn.load()) << "a shared holder got in beside the exclusive one";
   });
   std::this_thread::sleep_for(std::chrono::milliseconds(30));
   EXPECT_FALSE(exclusiveIn.load()) << "exclusive side entered while a shared holder remained";

   lock.UnlockShared();
   // The late reader starts only once the writer is inside, so it cannot slip in ahead of it.
   ASSERT_TRUE(eventually([&] { return exclusiveIn.load(); }));
   std::thread lateReader([&] {
      SharedScope scope(lock);
      lateSharedIn = true;
   });
   writer.join();
   lateReader.join();
   EXPECT_TRUE(lateSharedIn.load());
}

TEST(SharedLock, ReadersAndWritersNeverOverlap)
{
   SharedLock lock;
   std::atomic<int> readers{0};
   std::atomic<int> writers{0};
   std::atomic<bool> violated{false};

   runWithWatchdog("shared lock stress", [&] {
      std::vector<std::thread> threads;
      for (int t = 0; t < 6; ++t)
      {
         // Threads 0 and 1 write, 2 to 5 read.
         const bool writer = t < 2;
         threads.emplace_back([&, writer] {
            for (int round = 0; round < 300; ++round)
            {
               if (writer)
               {
                  ExclusiveScope scope(lock);
                  // Both sides raise their own counter before looking at the other's. If a reader
                  // and a writer were inside together, at least one of them would see the other.
                  if (writers.fetch_add(1) != 0 || readers.load() != 0)
                  {
                     violated = true;
                  }
                  // Giving up the processor while inside offers the other threads a chance to
                  // break in.
                  std::this_thread::yield();
                  // Must come before the scope closes, or the next holder could still count this
                  // one.
                  writers.fetch_sub(1);
               }
               else
               {
                  SharedScope scope(lock);
                  readers.fetch_add(1);
                  if (writers.load() != 0)
                  {
                     violated = true;
                  }
                  std::this_thread::yield();
                  readers.fetch_sub(1);
               }
            }
         });
      }
      for (std::thread& thread : threads)
      {
         thread.join();
      }
   });
   EXPECT_FALSE(violated.load());
}

} // namespace
