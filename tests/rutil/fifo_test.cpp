/*
 * Passes counted messages through the queues and checks order, ownership and wake-ups. The live
 * count in Msg shows whether a queue deleted what it still held, and CountingHandler shows how
 * often a queue announced new work. Posting hands a message to the queue, and taking it out hands
 * it back, which is why the tests wrap results in unique_ptr.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "sipstack/rutil/Fifo.h"

namespace
{

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Msg
{
   Msg(int p, int s) : producer(p), seq(s) { ++alive; }
   ~Msg() { --alive; }
   int producer;
   int seq;
   // Shared by all tests in the file, so a check for zero also relies on earlier tests having
   // freed their messages.
   static std::atomic<int> alive;
};
std::atomic<int> Msg::alive{0};

struct CountingHandler : resip::AsyncProcessHandler
{
   void handleProcessNotification() override { ++count; }
   // Atomic because several producer threads post to the same queue at once.
   std::atomic<int> count{0};
};

TEST(Fifo, KeepsEachProducersOrderAndLosesNothing)
{
   constexpr int kProducers = 4;
   constexpr int kPerProducer = 2000;
   CountingHandler handler;
   resip::Fifo<Msg> fifo(&handler);

   std::vector<std::thread> producers;
   for (int p = 0; p < kProducers; ++p)
   {
      // p is captured by value because the loop goes on changing it while the thread runs.
      producers.emplace_back([&fifo, p] {
         for (int s = 0; s < kPerProducer; ++s)
         {
            fifo.add(new Msg(p, s));
         }
      });
   }

   // Order is promised only within one producer; messages of different producers may mix, so each
   // has its own expected number.
   std::vector<int> nextSeq(kProducers, 0);
   for (int i = 0; i < kProducers * kPerProducer; ++i)
   {
      // The limit of 5000 ms turns a lost message into a failure instead of a hang.
      std::unique_ptr<Msg> m(fifo.getNext(5000));
      ASSERT_NE(m, nullptr) << "message " << i << " never arrived";
      ASSERT_EQ(m->seq, nextSeq[m->producer]) << "producer " << m->producer;
      ++nextSeq[m->producer];
   }
   for (auto& t : producers)
   {
      t.join();
   }
   EXPECT_FALSE(fifo.messageAvailable());
   // One notification for each single post, 4 * 2000 = 8000, read after the joins so that no
   // producer is still posting.
   EXPECT_EQ(handler.count.load(), kProducers * kPerProducer);
}

TEST(Fifo, TimedGetReturnsNullAfterTimeOutAndBlockingGetWaitsForPost)
{
   resip::Fifo<Msg> fifo;
   auto start = Clock::now();
   EXPECT_EQ(fifo.getNext(50), nullptr);
   // Slightly below the 50 ms asked for, to leave room for timer rounding.
   EXPECT_GE(Clock::now() - start, 45ms);
   EXPECT_EQ(fifo.getNext(0), nullptr);

   std::thread poster([&] {
      std::this_thread::sleep_for(20ms);
      fifo.add(new Msg(0, 7));
   });
   std::unique_ptr<Msg> m(fifo.getNext());
   poster.join();
   ASSERT_NE(m, nullptr);
   EXPECT_EQ(m->seq, 7);
}

TEST(Fifo, ClearAndDestructionDeleteQueuedMessages)
{
   {
      resip::Fifo<Msg> fifo;
      fifo.add(new Msg(0, 1));
      fifo.add(nullptr); // ignored
      // Returns the size after the post: 2, so the null before it took no place.
      EXPECT_EQ(fifo.add(std::make_unique<Msg>(0, 2)), 2u);
      fifo.clear();
      EXPECT_EQ(fifo.size(), 0u);
      EXPECT_EQ(Msg::alive.load(), 0);
      // Left in the queue on purpose: the end of the block destroys the queue, and the count after
      // it shows that this message went too.
      fifo.add(new Msg(0, 3));
   }
   EXPECT_EQ(Msg::alive.load(), 0);
}

TEST(TimeLimitFifo, SizeLimitRefusesExternalPostsButNeverInternalOnes)
{
   using F = resip::TimeLimitFifo<Msg>;
   F fifo(2);
   EXPECT_TRUE(fifo.add(new Msg(0, 0), F::EnforceTimeDepth));
   EXPECT_TRUE(fifo.add(new Msg(0, 1), F::IgnoreTimeDepth));

   // full: both external kinds are refused and stay the caller's
   for (F::DepthUsage usage : {F::EnforceTimeDepth, F::IgnoreTimeDepth})
   {
      EXPECT_FALSE(fifo.wouldAccept(usage));
      // Passed with get(), so the unique_ptr stays the owner. A refused post leaves the message
      // alone, and it is freed here exactly once.
      auto refused = std::make_unique<Msg>(0, 99);
      EXPECT_FALSE(fifo.add(refused.get(), usage));
   }
   EXPECT_TRUE(fifo.wouldAccept(F::InternalElement));
   // 48 internal posts on top of the two external ones bring the size to 50, far beyond the limit
   // of 2.
   for (int s = 2; s < 50; ++s)
   {
      ASSERT_TRUE(fifo.add(new Msg(0, s), F::InternalElement)) << s;
   }
   EXPECT_EQ(fifo.size(), 50u);
   for (int s = 0; s < 50; ++s)
   {
      std::unique_ptr<Msg> m(fifo.getNext(0));
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(m->seq, s);
   }
   // Refusal depends on the present fill, so the drained queue accepts again.
   EXPECT_TRUE(fifo.wouldAccept(F::EnforceTimeDepth));
}

TEST(TimeLimitFifo, WithoutLimitNothingIsRefused)
{
   using F = resip::TimeLimitFifo<Msg>;
   F fifo; // no time limit, no size limit
   for (int s = 0; s < 10000; ++s)
   {
      ASSERT_TRUE(fifo.add(new Msg(0, s), s % 2 ? F::EnforceTimeDepth : F::IgnoreTimeDepth));
   }
   EXPECT_EQ(fifo.size(), 10000u);
   EXPECT_FALSE(fifo.add(nullptr, F::InternalElement));
}

TEST(ProducerFifoBuffer, CollectsUntilFlushOrBatchSizeThenKeepsOrder)
{
   CountingHandler handler;
   resip::Fifo<Msg> fifo(&handler);
   {
      // The inner block ends the buffer before the queue, which its final flush still needs.
      resip::ProducerFifoBuffer<Msg> buffer(fifo, 3);
      buffer.add(new Msg(0, 0));
      buffer.add(new Msg(0, 1));
      EXPECT_EQ(fifo.size(), 0u);
      EXPECT_EQ(buffer.pending(), 2u);
      buffer.add(new Msg(0, 2)); // reaches the batch size
      EXPECT_EQ(fifo.size(), 3u);
      // Three messages but a single notification, so a consumer must drain the queue and not take
      // just one message per wake-up.
      EXPECT_EQ(handler.count.load(), 1); // one wake-up per batch
      buffer.add(new Msg(0, 3));
      buffer.flush();
      EXPECT_EQ(fifo.size(), 4u);
      buffer.flush(); // an empty flush wakes nobody
      EXPECT_EQ(handler.count.load(), 2);
      buffer.add(new Msg(0, 4));
   } // destruction flushes the rest
   EXPECT_EQ(fifo.size(), 5u);
   auto all = fifo.getAll();
   ASSERT_EQ(all.size(), 5u);
   for (int s = 0; s < 5; ++s)
   {
      EXPECT_EQ(all[s]->seq, s);
   }
}

} // namespace
