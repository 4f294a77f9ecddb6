// The DUM's loop: commands posted from many threads at once each run
// exactly once, in the order each thread posted them, on the thread that
// calls process; an idle process returns after its timeout, a post wakes a
// waiting one at once, and a throwing command does not stop the loop.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/DumCommand.h"
#include "sipstack/stack/SipStack.h"
#include "tests/dum/dum_node.h"

using namespace resip;
using namespace dum_test;
using Clock = std::chrono::steady_clock;

namespace
{

struct CommandRun
{
   int thread;
   int seq;
   std::thread::id ranOn;
};

// Records its run; counts its deletions so a leak or a double run shows.
class RecordingCommand : public DumCommandAdapter
{
public:
   // Keeps references to the run list and the counter, so both must outlive the queued commands.
   RecordingCommand(int thread, int seq, std::vector<CommandRun>& runs, std::atomic<int>& deleted)
      : mThread(thread), mSeq(seq), mRuns(runs), mDeleted(deleted)
   {
   }
   // Atomic because the test thread reads the count while the loop thread is still deleting
   // commands.
   ~RecordingCommand() override { ++mDeleted; }
   // Appends without a lock, which works because commands run on one thread; the recorded thread
   // id checks just that.
   void executeCommand() override { mRuns.push_back({mThread, mSeq, std::this_thread::get_id()}); }

private:
   int mThread;
   int mSeq;
   std::vector<CommandRun>& mRuns;
   std::atomic<int>& mDeleted;
};

class ThrowingCommand : public DumCommandAdapter
{
public:
   explicit ThrowingCommand(bool stdException) : mStd(stdException) {}
   void executeCommand() override
   {
      // One exception derives from std::exception and the other is a plain int. A loop that caught
      // only std::exception would let the 42 through.
      if (mStd)
      {
         throw std::runtime_error("command failed");
      }
      throw 42;
   }

private:
   bool mStd;
};

class DumLoopTest : public ::testing::Test
{
protected:
   SipStack stack;
   DialogUsageManager dum{stack};
};

TEST_F(DumLoopTest, CommandsFromEightThreadsRunOnceInPerThreadOrderOnTheDumThread)
{
   constexpr int threads = 8;
   constexpr int perThread = 200;
   std::vector<CommandRun> runs; // touched only by the DUM thread
   std::atomic<int> deleted{0};
   std::atomic<bool> stop{false};
   std::atomic<std::thread::id> dumThread{};

   std::thread loop([&] {
      dumThread = std::this_thread::get_id();
      // After stop is set the loop still goes on until the queue is empty, so posted commands
      // aren't left behind.
      while (!stop || dum.messageAvailable())
      {
         // The 10 ms limit bounds how long a waiting loop can overlook stop.
         dum.process(10);
      }
   });

   std::atomic<int> ready{0};
   std::vector<std::thread> posters;
   for (int t = 0; t < threads; ++t)
   {
      posters.emplace_back([&, t] {
         ++ready;
         // Holds the threads back until all eight are running, so their posts really overlap.
         while (ready < threads)
         {
            std::this_thread::yield();
         }
         for (int i = 0; i < perThread; ++i)
         {
            dum.post(new RecordingCommand(t, i, runs, deleted));
         }
      });
   }
   for (auto& p : posters)
   {
      p.join();
   }
   // 8 times 200 gives 1600 deletions. A command is deleted after its run, so reaching the count
   // means the runs are done.
   ASSERT_TRUE(waitFor([&] { return deleted.load() == threads * perThread; }));
   stop = true;
   // Once the loop thread is joined, the run list can be read here without a lock.
   loop.join();

   ASSERT_EQ(runs.size(), static_cast<std::size_t>(threads * perThread));
   std::map<int, int> next;
   for (const CommandRun& r : runs)
   {
      // A new map entry starts at 0, so each thread's numbers must come as 0, 1, 2 up to 199. How
      // the threads mix is left open. A repeated or skipped command breaks the count.
      EXPECT_EQ(r.seq, next[r.thread]) << "thread " << r.thread;
      next[r.thread] = r.seq + 1;
      EXPECT_EQ(r.ranOn, dumThread.load());
   }
   EXPECT_EQ(deleted.load(), threads * perThread);
}

TEST_F(DumLoopTest, IdleProcessReturnsAfterItsTimeout)
{
   const auto start = Clock::now();
   EXPECT_FALSE(dum.process(100));
   const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
   // The bounds leave 10 ms below and 150 ms above the timeout for coarse clocks and a busy
   // machine.
   EXPECT_GE(took.count(), 90);
   EXPECT_LT(took.count(), 250);
}

TEST_F(DumLoopTest, PostWakesAWaitingProcessAtOnce)
{
   std::atomic<bool> ran{false};
   std::atomic<long long> tookMs{-1};
   std::thread loop([&] {
      const auto start = Clock::now();
      dum.process(5000);
      tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
   });
   // Gives the other thread time to start waiting. Were the post first, process would find the
   // message at once and no wake-up would be tested.
   std::this_thread::sleep_for(std::chrono::milliseconds(50));
   dum.post(new FunctionCommand([&] { ran = true; }));
   loop.join();
   EXPECT_TRUE(ran);
   // Far below the 5000 ms timeout, so it was the post that ended the wait.
   EXPECT_LT(tookMs.load(), 1000);
}

TEST_F(DumLoopTest, ProcessHandlesOneMessageAndSaysWhetherMoreWait)
{
   int runs = 0;
   dum.post(new FunctionCommand([&] { ++runs; }));
   dum.post(new FunctionCommand([&] { ++runs; }));
   EXPECT_TRUE(dum.process(0));
   EXPECT_EQ(runs, 1);
   // False although a message was handled: the result says whether more are waiting, not whether
   // there was work.
   EXPECT_FALSE(dum.process(0));
   EXPECT_EQ(runs, 2);
}

TEST_F(DumLoopTest, ThrowingCommandsAreCaughtAndTheLoopGoesOn)
{
   bool after = false;
   dum.post(new ThrowingCommand(true));
   dum.post(new ThrowingCommand(false));
   dum.post(new FunctionCommand([&] { after = true; }));
   // One pass for each message. The last command gets its turn only if both exceptions stayed
   // inside process.
   for (int i = 0; i < 3; ++i)
   {
      EXPECT_NO_THROW(dum.process(0));
   }
   EXPECT_TRUE(after);
}

} // namespace
