// The queue driven by hand on the test thread: delayed ordering, Clear,
// TimeToNext, the peek slot and messages that are never delivered.

#include "runtime_test_support.h"

#include "sdkcore/tovrin/tvrn_rtc/messagequeue.h"
#include "sdkcore/tovrin/tvrn_rtc/nullsocketserver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace tvrn_rtc;
using runtime_test::FakeClock;
using runtime_test::RecordingHandler;
using runtime_test::TrackedPayload;

namespace
{

// Drives a MessageQueue by hand, with no thread of its own, so that each delivery happens at a
// chosen fake time. Messages enter through Post, PostAfter or PostAtTime, leave through Get and
// reach a handler through Dispatch; drain() joins the last two. Recorded tags show what was
// delivered and in which order, while the shared deletes counter shows that payloads were freed,
// delivered or not. The Clear tests fill the peek slot, the FIFO and the delayed heap, then
// compare what was taken out with what is left.
constexpr int64_t kStartMs = 1000000;

// Members are destroyed in reverse order: the queue goes before deletes and clock, so payloads it
// frees on the way out can still count themselves.
class HandDrivenQueue : public ::testing::Test
{
protected:
   // Hands every message that is due now to its handler.
   void drain()
   {
      QueuedMessage msg;
      // A wait of 0 makes Get return false as soon as nothing is due, which ends the loop and
      // leaves later messages in place.
      while (queue.Get(&msg, 0))
      {
         queue.Dispatch(&msg);
      }
   }

   // The caller gives the raw pointer away by posting it. The queue or the handler then deletes
   // it, and the destructor adds one to deletes.
   TrackedPayload* payload(int tag) { return new TrackedPayload(tag, deletes); }

   FakeClock clock{kStartMs};
   std::atomic<int> deletes{0};
   MessageQueue queue{std::make_unique<NullSocketServer>()};
   RecordingHandler handler;
};

TEST_F(HandDrivenQueue, DelayedPostsLeaveByDueTimeThenPostingOrder)
{
   queue.PostAfter(TVRN_FROM_HERE, 30, &handler, 1, payload(1));
   queue.PostAfter(TVRN_FROM_HERE, 10, &handler, 2, payload(2));
   queue.PostAtTime(TVRN_FROM_HERE, int64_t{kStartMs + 30}, &handler, 3, payload(3));
   queue.PostAfter(TVRN_FROM_HERE, 10, &handler, 4, payload(4));
   // The 32-bit overload takes an absolute time as well; 1000020 fits, so the cast loses nothing.
   queue.PostAtTime(TVRN_FROM_HERE, static_cast<uint32_t>(kStartMs + 20), &handler, 5, payload(5));
   queue.PostAfter(TVRN_FROM_HERE, -5, &handler, 6, payload(6)); // already overdue
   // Posted last but delivered first: a plain post is ready at once, ahead of the overdue message
   // 6, which still has to come over from the delayed ones.
   queue.Post(TVRN_FROM_HERE, &handler, 7, payload(7));

   struct Step
   {
      int64_t atMs;
      std::vector<int> delivered; // cumulative
      // Expected after the drain. At +10, for example, messages 2 and 4 have left and message 5 is
      // due at +20, which gives 10.
      int timeToNext;
   };
   const Step steps[] = {
      {kStartMs, {7, 6}, 10},
      {kStartMs + 9, {7, 6}, 1},
      {kStartMs + 10, {7, 6, 2, 4}, 10}, // due exactly at its due time
      {kStartMs + 25, {7, 6, 2, 4, 5}, 5},
      {kStartMs + 40, {7, 6, 2, 4, 5, 1, 3}, InfiniteWait},
   };
   for (const Step& step : steps)
   {
      SCOPED_TRACE("at +" + std::to_string(step.atMs - kStartMs));
      clock.SetMs(step.atMs);
      drain();
      EXPECT_EQ(handler.tags(), step.delivered);
      EXPECT_EQ(queue.TimeToNext(), step.timeToNext);
   }
   EXPECT_EQ(deletes.load(), 7);
}

TEST_F(HandDrivenQueue, TimeToNextIsZeroWhenReadyAndNeverNegative)
{
   EXPECT_EQ(queue.TimeToNext(), InfiniteWait);
   queue.PostAfter(TVRN_FROM_HERE, 50, &handler, 1);
   EXPECT_EQ(queue.TimeToNext(), 50);
   clock.AdvanceMs(80); // overdue, not yet moved by Get
   // The due time passed 30 ms ago, yet the result is 0 and not -30.
   EXPECT_EQ(queue.TimeToNext(), 0);
   // Puts the delayed message back to 50 ms ahead, so the 0 below can only come from the message
   // that is ready.
   clock.AdvanceMs(-80);
   queue.Post(TVRN_FROM_HERE, &handler, 2);
   EXPECT_EQ(queue.TimeToNext(), 0);
}

TEST_F(HandDrivenQueue, PeekKeepsTheMessageForTheNextGet)
{
   queue.Post(TVRN_FROM_HERE, &handler, 1, payload(1));
   queue.Post(TVRN_FROM_HERE, &handler, 2, payload(2));
   QueuedMessage first;
   QueuedMessage again;
   ASSERT_TRUE(queue.Peek(&first));
   ASSERT_TRUE(queue.Peek(&again));
   EXPECT_EQ(first.id, 1u);
   // Both peeks show the same message and the same payload pointer. The queue still owns it, so
   // neither copy may be deleted here; drain() frees it through the handler.
   EXPECT_EQ(again.payload, first.payload);
   drain();
   EXPECT_EQ(handler.tags(), (std::vector<int>{1, 2}));
}

TEST_F(HandDrivenQueue, DisposedMessagesAreNeverDeliveredButFreed)
{
   queue.Post(TVRN_FROM_HERE, nullptr, DisposeMessageId, payload(1));
   // A delay of 0 takes the delayed route, and a real handler is set, so the id alone must keep
   // this message from being delivered.
   queue.PostAfter(TVRN_FROM_HERE, 0, &handler, DisposeMessageId, payload(2));
   queue.Post(TVRN_FROM_HERE, &handler, 3, payload(3));
   drain();
   EXPECT_EQ(handler.tags(), (std::vector<int>{3}));
   // Two disposed payloads plus the one that the handler deleted.
   EXPECT_EQ(deletes.load(), 3);
}

TEST_F(HandDrivenQueue, MessageWithoutHandlerIsDroppedNotDispatched)
{
   queue.Post(TVRN_FROM_HERE, nullptr, 5, payload(1));
   drain();
   EXPECT_EQ(deletes.load(), 1);
}

TEST_F(HandDrivenQueue, QuitDeliversWhatIsQueuedAndDropsLaterPosts)
{
   queue.Post(TVRN_FROM_HERE, &handler, 1, payload(1));
   queue.PostAfter(TVRN_FROM_HERE, 0, &handler, 2, payload(2));
   queue.Quit();
   queue.Post(TVRN_FROM_HERE, &handler, 3, payload(3));
   // All three ways of posting have to refuse the message after Quit and free its payload
   // themselves, as no one else will.
   queue.PostAfter(TVRN_FROM_HERE, 0, &handler, 4, payload(4));
   queue.PostAtTime(TVRN_FROM_HERE, int64_t{kStartMs}, &handler, 5, payload(5));
   EXPECT_EQ(deletes.load(), 3); // dropped at once
   EXPECT_TRUE(queue.HasQuit());

   QueuedMessage msg;
   // Even an unlimited wait returns once nothing is due.
   while (queue.Get(&msg, InfiniteWait))
   {
      queue.Dispatch(&msg);
   }
   EXPECT_EQ(handler.tags(), (std::vector<int>{1, 2}));

   // Opens the queue for posts again; without it message 6 would be dropped like 3 to 5.
   queue.ClearQuit();
   queue.Post(TVRN_FROM_HERE, &handler, 6, payload(6));
   drain();
   EXPECT_EQ(handler.tags(), (std::vector<int>{1, 2, 6}));
}

TEST_F(HandDrivenQueue, DestroyingTheQueueFreesEveryPendingPayload)
{
   {
      MessageQueue doomed(std::make_unique<NullSocketServer>());
      doomed.Post(TVRN_FROM_HERE, &handler, 1, payload(1));
      doomed.PostAfter(TVRN_FROM_HERE, 100, &handler, 2, payload(2));
      doomed.Post(TVRN_FROM_HERE, &handler, 3, payload(3));
      QueuedMessage msg;
      // Moves message 1 into the peek slot. With 2 delayed and 3 in the FIFO, the destructor has a
      // payload to free in each of the three places.
      ASSERT_TRUE(doomed.Peek(&msg));
   }
   EXPECT_EQ(deletes.load(), 3);
   EXPECT_TRUE(handler.received().empty());
}

// Clear matches by handler (null: any) and id (AnyMessageId: any), and
// reaches the peek slot, the FIFO and the delayed heap.
struct ClearCase
{
   // Also becomes the test's name suffix, so it must be unique and made of letters and digits.
   const char* name;
   bool byHandlerA; // else null handler
   uint32_t id;
   std::vector<int> removedTags; // in peek, FIFO, heap order
   std::vector<int> remainingTags;
};

// GoogleTest finds this by argument type and uses it to print the parameter; otherwise a failure
// would show raw bytes.
void PrintTo(const ClearCase& c, std::ostream* os)
{
   *os << c.name;
}

class ClearMatching : public HandDrivenQueue, public ::testing::WithParamInterface<ClearCase>
{
protected:
   // Tags: tens digit = handler (1 A, 2 B), units = id; 3xx = delayed.
   void fill()
   {
      queue.Post(TVRN_FROM_HERE, &handlerA, 1, payload(11));
      queue.Post(TVRN_FROM_HERE, &handlerA, 2, payload(12));
      queue.Post(TVRN_FROM_HERE, &handlerB, 1, payload(21));
      queue.Post(TVRN_FROM_HERE, &handlerB, 2, payload(22));
      // The delays set the order 311, 322, 312, which the expected lists rely on.
      queue.PostAfter(TVRN_FROM_HERE, 10, &handlerA, 1, payload(311));
      queue.PostAfter(TVRN_FROM_HERE, 20, &handlerB, 2, payload(322));
      queue.PostAfter(TVRN_FROM_HERE, 30, &handlerA, 2, payload(312));
      QueuedMessage peeked;
      ASSERT_TRUE(queue.Peek(&peeked)); // (A, 1) now waits in the peek slot
   }

   std::vector<int> remaining()
   {
      // Passes the longest delay of 30 ms, so the delayed messages come out too. The loop bypasses
      // the handlers, deletes the payloads itself and leaves the queue empty for the next fill().
      clock.AdvanceMs(100);
      std::vector<int> tags;
      QueuedMessage msg;
      while (queue.Get(&msg, 0))
      {
         tags.push_back(static_cast<TrackedPayload*>(msg.payload)->tag);
         delete msg.payload;
      }
      return tags;
   }

   RecordingHandler handlerA;
   RecordingHandler handlerB;
};

TEST_P(ClearMatching, RemovesExactlyTheMatchingMessages)
{
   const ClearCase& c = GetParam();
   MessageHandler* target = c.byHandlerA ? &handlerA : nullptr;

   // Into a list: nothing is freed, the caller gets them in order.
   fill();
   MessageList removed;
   // Ownership moves to the list, so the loop below has to delete the payloads. For handler A and
   // id 1 it yields 11 from the peek slot and 311 from the heap.
   queue.Clear(target, c.id, &removed);
   std::vector<int> removedTags;
   for (QueuedMessage& msg : removed)
   {
      removedTags.push_back(static_cast<TrackedPayload*>(msg.payload)->tag);
      delete msg.payload;
   }
   EXPECT_EQ(removedTags, c.removedTags);
   EXPECT_EQ(remaining(), c.remainingTags);

   // Without a list: the payloads are deleted on the spot.
   deletes = 0;
   fill();
   queue.Clear(target, c.id);
   // Read before remaining(), whose own deletions would raise the counter.
   EXPECT_EQ(deletes.load(), static_cast<int>(c.removedTags.size()));
   EXPECT_EQ(remaining(), c.remainingTags);
}

INSTANTIATE_TEST_SUITE_P(
   Cases, ClearMatching,
   ::testing::Values(ClearCase{"HandlerAnyId", true, AnyMessageId, {11, 12, 311, 312}, {21, 22, 322}},
                     ClearCase{"HandlerOneId", true, 1, {11, 311}, {12, 21, 22, 322, 312}},
                     ClearCase{"AnyHandlerOneId", false, 2, {12, 22, 322, 312}, {11, 21, 311}},
                     ClearCase{"Everything", false, AnyMessageId, {11, 12, 21, 22, 311, 322, 312}, {}}),
   [](const ::testing::TestParamInfo<ClearCase>& testInfo) { return std::string(testInfo.param.name); });

} // namespace
