// The timer queue: deadline order, post order for equal deadlines, the wait
// until the next entry, re-arming from a handler, payload ownership.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sipstack/stack/TimerQueue.h"
#include "tests/stack/txn_support.h"

namespace
{

using txn_test::FakeClock;
using Queue = resip::TimerQueue<std::string>;

// Runs one round of process and returns the payloads in the order they were handed over; entries
// not yet due stay in the queue.
std::vector<std::string> drain(Queue& q)
{
   std::vector<std::string> out;
   q.process([&](std::string&& s) { out.push_back(s); });
   return out;
}

// A deadline is the clock at add plus the delay: late 1300, b1 and b2 1100, b3 1050 + 50 = 1100,
// now 1050. A tie is settled by the order of the add calls, not by the length of the delay.
TEST(TimerQueue, DeadlineOrderThenPostOrder)
{
   FakeClock clock;
   clock.now = 1000;
   Queue q(clock);
   EXPECT_EQ(q.msTillNextTimer(), Queue::NoTimer);
   q.add(300, "late");
   q.add(100, "b1");
   q.add(100, "b2");
   clock.now = 1050;
   q.add(50, "b3"); // same deadline as b1, b2, posted after them
   q.add(0, "now");
   EXPECT_EQ(q.msTillNextTimer(), 0u);
   EXPECT_EQ(drain(q), std::vector<std::string>{"now"});
   EXPECT_EQ(q.msTillNextTimer(), 50u);
   clock.now = 1099;
   EXPECT_TRUE(drain(q).empty());
   clock.now = 1100;
   EXPECT_EQ(drain(q), (std::vector<std::string>{"b1", "b2", "b3"}));
   EXPECT_EQ(q.msTillNextTimer(), 200u);
   clock.now = 5000; // late processing hands out everything overdue
   EXPECT_EQ(drain(q), std::vector<std::string>{"late"});
   EXPECT_TRUE(q.empty());
}

TEST(TimerQueue, EntriesAddedByAHandlerWaitForTheNextRound)
{
   FakeClock clock;
   Queue q(clock);
   q.add(0, "first");
   int calls = 0;
   // The new entry is due at once, as the fake clock stands still; if process took it in the same
   // round, this handler would run without end.
   const std::size_t handed = q.process([&](std::string&&) {
      ++calls;
      q.add(0, "re-armed");
   });
   EXPECT_EQ(handed, 1u);
   EXPECT_EQ(calls, 1);
   EXPECT_EQ(drain(q), std::vector<std::string>{"re-armed"});
}

TEST(TimerQueue, AThrowingHandlerLosesNothingStillQueued)
{
   FakeClock clock;
   Queue q(clock);
   q.add(0, "a");
   q.add(0, "b");
   // The entry a is spent although its handler threw, while b stays for the next round.
   EXPECT_THROW(q.process([](std::string&&) { throw std::runtime_error("x"); }),
                std::runtime_error);
   EXPECT_EQ(drain(q), std::vector<std::string>{"b"});
}

TEST(TimerQueue, OwnsMoveOnlyPayloadsAndDestroysTheUndelivered)
{
   FakeClock clock;
   auto alive = std::make_shared<int>(0);
   {
      resip::TimerQueue<std::unique_ptr<std::shared_ptr<int>>> q(clock);
      q.add(10, std::make_unique<std::shared_ptr<int>>(alive));
      q.add(20, std::make_unique<std::shared_ptr<int>>(alive));
      q.add(30, std::make_unique<std::shared_ptr<int>>(alive));
      // One count for the local pointer and one per queued payload, 1 + 3.
      EXPECT_EQ(alive.use_count(), 4);
      clock.now = 10;
      std::unique_ptr<std::shared_ptr<int>> got;
      q.process([&](std::unique_ptr<std::shared_ptr<int>>&& p) { got = std::move(p); });
      ASSERT_TRUE(got);
      got.reset();
      EXPECT_EQ(alive.use_count(), 3);
      q.clear();
      EXPECT_EQ(alive.use_count(), 1);
      // Left queued on purpose: the queue's destructor must release it at the end of the block.
      q.add(5, std::make_unique<std::shared_ptr<int>>(alive));
   }
   EXPECT_EQ(alive.use_count(), 1);
}

TEST(TimerQueue, HugeDelayDoesNotWrapAround)
{
   FakeClock clock;
   clock.now = 1000;
   Queue q(clock);
   // A deadline that wrapped would lie in the past, and this entry would be drained together with
   // soon.
   q.add(Queue::NoTimer, "never");
   q.add(10, "soon");
   clock.now = 2000;
   EXPECT_EQ(drain(q), std::vector<std::string>{"soon"});
   EXPECT_GT(q.msTillNextTimer(), 1000000000u);
}

TEST(TimerQueue, SystemClockIsMonotonicMilliseconds)
{
   const auto& clock = resip::SystemTimerClock::instance();
   const std::uint64_t a = clock.nowMs();
   const std::uint64_t b = clock.nowMs();
   EXPECT_LE(a, b);
   // No clock is passed here, so the queue must have a default one; a zero delay is due at once on
   // it.
   resip::TimerQueue<int> q;
   q.add(0, 1);
   EXPECT_EQ(q.process([](int&&) {}), 1u);
}

} // namespace
