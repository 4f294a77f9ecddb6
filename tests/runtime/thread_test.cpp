// A running Thread: FIFO delivery from many posters, Quit/Join draining,
// handler destruction, delayed posts on the real clock and start rules.

#include "runtime_test_support.h"

#include "sdkcore/tovrin/tvrn_rtc/event.h"
#include "sdkcore/tovrin/tvrn_rtc/nullsocketserver.h"
#include "sdkcore/tovrin/tvrn_rtc/thread.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>

using namespace tvrn_rtc;
using runtime_test::eventually;
using runtime_test::RecordingHandler;
using runtime_test::TrackedPayload;

namespace
{

using Ticket = std::pair<int, int>; // poster, sequence

// Notes the order in which tickets arrive and whether each arrived on the given thread. Every
// message posted to it must carry a TypedMessageData<Ticket>, since the cast is not checked.
class TicketHandler : public MessageHandler
{
public:
   explicit TicketHandler(Thread& thread) : mThread(thread) {}

   void handleMessage(QueuedMessage* msg) override
   {
      auto* ticket = static_cast<TypedMessageData<Ticket>*>(msg->payload);
      order.push_back(ticket->data);
      // Once false it stays false, so a single call on a wrong thread is enough to fail the test.
      allOnQueueThread = allOnQueueThread && mThread.IsCallingThread();
      delete msg->payload;
   }

   // Touched only on the queue's thread until it is joined.
   std::vector<Ticket> order;
   bool allOnQueueThread = true;

private:
   Thread& mThread;
};

TEST(ThreadDelivery, PostsFromManyThreadsArriveInFifoOrderOnTheQueueThread)
{
   constexpr int kPosters = 4;
   constexpr int kPerPoster = 500;
   Thread thread;
   TicketHandler handler(thread);
   ASSERT_TRUE(thread.Start());

   std::vector<std::thread> posters;
   for (int p = 0; p < kPosters; ++p)
   {
      posters.emplace_back([&, p] {
         for (int s = 0; s < kPerPoster; ++s)
         {
            thread.Post(TVRN_FROM_HERE, &handler, 1, new TypedMessageData<Ticket>(Ticket{p, s}));
         }
      });
   }
   for (std::thread& poster : posters)
   {
      poster.join();
   }
   // Called after the posters are joined, so nothing is posted too late. It lets the queue run
   // empty and ends its thread, after which order can be read without a lock.
   thread.Stop();

   ASSERT_EQ(handler.order.size(), static_cast<size_t>(kPosters * kPerPoster));
   std::map<int, int> next;
   for (const Ticket& t : handler.order)
   {
      // Posters may interleave freely, but each one's numbers must run 0, 1, 2 and so on. (0,0),
      // (1,0), (0,1) passes, while (0,1) before (0,0) fails. A poster's first lookup in the map
      // creates the expected 0.
      ASSERT_EQ(t.second, next[t.first]) << "poster " << t.first << " out of order";
      ++next[t.first];
   }
   EXPECT_TRUE(handler.allOnQueueThread);
}

// Blocks the queue's thread inside its first message until released, so the
// test can line up messages behind it.
class GateHandler : public MessageHandler
{
public:
   void handleMessage(QueuedMessage* msg) override
   {
      delete msg->payload;
      // Tells SetUp that the thread is now held here. It has to come before the wait, or both
      // sides would sit until their time limits.
      entered.Set();
      // The limit lets the thread go on by itself if a test never opens the gate.
      released.Wait(5000);
   }

   SignalEvent entered{true, false};
   SignalEvent released{true, false};
};

// Starts each test with the queue's thread stuck in the gate, so whatever is posted stays queued
// until gate.released is set. The gate and the handler are declared after the thread and destroyed
// before it, which is why TearDown stops the thread first.
class BlockedThread : public ::testing::Test
{
protected:
   void SetUp() override
   {
      ASSERT_TRUE(thread.Start());
      thread.Post(TVRN_FROM_HERE, &gate, 0);
      // From here on the gate message is being handled, so the test's own messages line up behind
      // it.
      ASSERT_TRUE(gate.entered.Wait(2000));
   }

   void TearDown() override
   {
      // Opened before Stop, which would otherwise have to wait for the gate's own limit. Setting
      // it again after a test has done so does no harm.
      gate.released.Set();
      thread.Stop();
   }

   TrackedPayload* payload(int tag) { return new TrackedPayload(tag, deletes); }

   std::atomic<int> deletes{0};
   Thread thread;
   GateHandler gate;
   RecordingHandler handler{&thread};
};

TEST_F(BlockedThread, QuitThenJoinDeliversQueuedMessagesAndDropsLaterOnes)
{
   for (int tag = 1; tag <= 5; ++tag)
   {
      thread.Post(TVRN_FROM_HERE, &handler, 1, payload(tag));
   }
   thread.Quit();
   for (int tag = 6; tag <= 8; ++tag)
   {
      thread.Post(TVRN_FROM_HERE, &handler, 1, payload(tag));
   }
   // The thread is still blocked, so these three can only be messages 6 to 8, freed by Post
   // itself.
   EXPECT_EQ(deletes.load(), 3);
   EXPECT_FALSE(thread.Start()) << "a second Start while running must fail";

   gate.released.Set();
   thread.Join();
   EXPECT_EQ(handler.tags(), (std::vector<int>{1, 2, 3, 4, 5}));
   // Five freed by the handler and three dropped.
   EXPECT_EQ(deletes.load(), 8);
   for (const auto& r : handler.received())
   {
      EXPECT_TRUE(r.onQueueThread);
   }

   // A joined thread can be started again and runs normally.
   gate.entered.Reset();
   gate.released.Reset();
   ASSERT_TRUE(thread.Start());
   thread.Post(TVRN_FROM_HERE, &handler, 1, payload(9));
   // The five from the first run plus the new one. Its arrival also shows that the earlier Quit no
   // longer blocks posts.
   EXPECT_TRUE(eventually([&] { return handler.received().size() == 6; }));
}

TEST_F(BlockedThread, DestroyedHandlerReceivesNothingMore)
{
   std::atomic<int> victimCalls{0};
   // Counts its calls in a variable outside itself, so the number can be read after the object is
   // gone.
   struct Victim : MessageHandler
   {
      explicit Victim(std::atomic<int>& calls) : mCalls(calls) {}
      void handleMessage(QueuedMessage* msg) override
      {
         ++mCalls;
         delete msg->payload;
      }
      std::atomic<int>& mCalls;
   };

   auto victim = std::make_unique<Victim>(victimCalls);
   for (int tag = 1; tag <= 4; ++tag)
   {
      thread.Post(TVRN_FROM_HERE, victim.get(), tag, payload(tag));
   }
   // Covers the delayed messages as well as the ready ones.
   thread.PostAfter(TVRN_FROM_HERE, 1, victim.get(), 5, payload(5));
   thread.Post(TVRN_FROM_HERE, &handler, 6, payload(6));
   // Every live queue is swept, not only the one the handler used last.
   MessageQueue otherQueue(std::make_unique<NullSocketServer>());
   otherQueue.Post(TVRN_FROM_HERE, victim.get(), 7, payload(7));
   // Done while the gate holds the thread, so none of the messages can have been handled yet.
   // Destroying the handler removes its messages from both queues.
   victim.reset();
   // Tags 1 to 5 from the thread and 7 from the other queue. Tag 6 belongs to the other handler
   // and stays.
   EXPECT_EQ(deletes.load(), 6);

   gate.released.Set();
   EXPECT_TRUE(eventually([&] { return handler.received().size() == 1; }));
   std::this_thread::sleep_for(std::chrono::milliseconds(20)); // past the delayed one's due time
   thread.Stop();
   EXPECT_EQ(victimCalls.load(), 0);
   EXPECT_EQ(handler.tags(), (std::vector<int>{6}));
}

TEST(ThreadDelivery, DelayedPostsWaitOnTheRealClock)
{
   Thread thread;
   RecordingHandler handler(&thread);
   ASSERT_TRUE(thread.Start());
   std::atomic<int> deletes{0};
   // Taken before the first post, so the measured time covers the full 60 ms delay.
   const int64_t posted = NowMs();
   thread.PostAfter(TVRN_FROM_HERE, 60, &handler, 1, new TrackedPayload(60, deletes));
   thread.PostAfter(TVRN_FROM_HERE, 25, &handler, 1, new TrackedPayload(25, deletes));
   thread.Post(TVRN_FROM_HERE, &handler, 1, new TrackedPayload(0, deletes));

   ASSERT_TRUE(eventually([&] { return handler.received().size() == 1; }));
   EXPECT_TRUE(eventually([&] { return handler.received().size() == 3; }));
   const int64_t took = NowMs() - posted;
   thread.Stop();
   EXPECT_EQ(handler.tags(), (std::vector<int>{0, 25, 60}));
   // Only a lower bound, since a busy machine may deliver later but must not deliver earlier.
   EXPECT_GE(took, 60);
}

// Handlers may post to their own queue: no runtime lock is held meanwhile.
class EchoHandler : public MessageHandler
{
public:
   explicit EchoHandler(Thread& thread) : mThread(thread) {}

   void handleMessage(QueuedMessage* msg) override
   {
      auto* hops = static_cast<TypedMessageData<int>*>(msg->payload);
      sawSelf = sawSelf && Thread::ForCallingThread() == &mThread;
      // The payload counts 0, 1, 2, 3: three messages post a successor and the fourth reports the
      // end.
      if (hops->data < 3)
      {
         mThread.Post(TVRN_FROM_HERE, this, 1, new TypedMessageData<int>(hops->data + 1));
      }
      else
      {
         done.Set();
      }
      // Comes last because hops points into this payload.
      delete msg->payload;
   }

   SignalEvent done{true, false};
   bool sawSelf = true;

private:
   Thread& mThread;
};

TEST(ThreadDelivery, HandlerCanPostToItsOwnQueue)
{
   Thread thread;
   EchoHandler echo(thread);
   ASSERT_TRUE(thread.Start());
   thread.Post(TVRN_FROM_HERE, &echo, 1, new TypedMessageData<int>(0));
   EXPECT_TRUE(echo.done.Wait(2000));
   // done is set before the handler returns, so the thread is stopped before sawSelf is read.
   thread.Stop();
   EXPECT_TRUE(echo.sawSelf);
   EXPECT_FALSE(thread.IsCallingThread());
}

TEST(ThreadStart, RunnableRunsInsteadOfTheLoopOnTheNewThread)
{
   struct Probe : Runnable
   {
      void Run(Thread* thread) override
      {
         ranOn = thread;
         isCalling = thread->IsCallingThread();
         current = Thread::ForCallingThread();
      }
      Thread* ranOn = nullptr;
      bool isCalling = false;
      Thread* current = nullptr;
   } probe;

   Thread thread;
   ASSERT_TRUE(thread.Start(&probe));
   // Returns once Run has finished; no Quit is needed, as no message loop is running. The probe's
   // plain fields may be read from here on.
   thread.Join();
   EXPECT_EQ(probe.ranOn, &thread);
   EXPECT_TRUE(probe.isCalling);
   EXPECT_EQ(probe.current, &thread);

   // Starts as a non-null pointer, so the null below proves that the lambda really stored its
   // result.
   Thread* foreign = &thread;
   std::thread([&] { foreign = Thread::ForCallingThread(); }).join();
   EXPECT_EQ(foreign, nullptr);
}

TEST(ThreadStart, DestructorDrainsAndJoins)
{
   std::atomic<int> deletes{0};
   // The handler and the counter live outside the block because the thread's destructor still
   // delivers messages that use them.
   RecordingHandler handler;
   {
      Thread thread;
      ASSERT_TRUE(thread.Start());
      for (int tag = 1; tag <= 3; ++tag)
      {
         thread.Post(TVRN_FROM_HERE, &handler, 1, new TrackedPayload(tag, deletes));
      }
   }
   EXPECT_EQ(handler.tags(), (std::vector<int>{1, 2, 3}));
   EXPECT_EQ(deletes.load(), 3);
}

} // namespace
