/*
 * Drives poll groups with real pipes and threads. A test registers a descriptor with an item
 * object or a callback, makes it ready, and calls waitAndProcess, which dispatches events on the
 * calling thread and returns whether anything was handled. The interruptor tests add a second
 * thread that posts while the test thread is inside the wait. A wait with timeout 0 serves to show
 * that nothing is pending.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "sipstack/rutil/EventThreadInterruptor.h"
#include "sipstack/rutil/FdPollGrp.h"
#include "sipstack/rutil/Fifo.h"

namespace
{

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Both ends of a pipe, closed at the end of the test.
struct Pipe
{
   // EXPECT is used because the ASSERT macros return from the function, which a constructor does
   // not allow.
   Pipe()
   {
      int fds[2];
      EXPECT_EQ(::pipe(fds), 0);
      readFd = fds[0];
      writeFd = fds[1];
   }
   ~Pipe()
   {
      resip::closeSocket(readFd);
      resip::closeSocket(writeFd);
   }
   // Nothing in these tests reads the byte back, so the read end stays readable even after its
   // event was delivered.
   void poke() { EXPECT_EQ(::write(writeFd, "x", 1), 1); }
   int readFd;
   int writeFd;
};

// The mask is stored before the hook runs, so a hook that removes the item still leaves a record
// of the call.
struct RecordingItem : resip::FdPollItemIf
{
   void processPollEvent(resip::FdPollEventMask mask) override
   {
      masks.push_back(mask);
      if (onEvent)
      {
         onEvent();
      }
   }
   std::vector<resip::FdPollEventMask> masks;
   std::function<void()> onEvent;
};

TEST(EventThreadInterruptor, PostFromAnotherThreadWakesLongPollAtOnce)
{
   auto grp = resip::FdPollGrp::create();
   ASSERT_NE(grp, nullptr);
   // Declared after the group and before the fifo that points to it, so destruction runs fifo,
   // interruptor, group.
   resip::EventThreadInterruptor interruptor(*grp);
   ASSERT_TRUE(interruptor.isValid());
   resip::Fifo<int> fifo(&interruptor);

   for (int round = 0; round < 3; ++round)
   {
      // Holds the raw tick count of the post; the check below rebuilds a time point from it.
      std::atomic<Clock::rep> postedAt{0};
      std::thread poster([&] {
         std::this_thread::sleep_for(50ms);
         postedAt = Clock::now().time_since_epoch().count();
         fifo.add(new int(round));
      });
      const auto start = Clock::now();
      bool woke = false;
      // The loop looks at the fifo again after every wait, because a wait may end before the
      // message is there. The 10 s limit turns a lost wake-up into a failure instead of an endless
      // test.
      while (!fifo.messageAvailable() && Clock::now() - start < 10s)
      {
         // The call stands left of the || so that it still runs once woke is true; the other way
         // round the loop would spin without waiting.
         woke = grp->waitAndProcess(10000) || woke;
      }
      // Taken before the join, so the time the poster needs to finish is not counted.
      const auto wokeAt = Clock::now();
      poster.join();
      EXPECT_TRUE(woke) << "round " << round;
      // the wait ends within milliseconds of the post, not after its 10 s
      EXPECT_LT(wokeAt - Clock::time_point(Clock::duration(postedAt.load())), 200ms)
         << "round " << round;
      // The poster allocated the int with new; the unique_ptr takes it over and frees it.
      std::unique_ptr<int> got(fifo.getNext(0));
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(*got, round);
   }
}

TEST(EventThreadInterruptor, ManyInterruptsCoalesceAndLaterOnesStillWake)
{
   auto grp = resip::FdPollGrp::create();
   resip::EventThreadInterruptor interruptor(*grp);
   for (int i = 0; i < 100000; ++i) // far more than a pipe holds
   {
      // Nobody drains the group during this loop, so interrupt() must not block however many
      // signals pile up.
      interruptor.interrupt();
   }
   EXPECT_TRUE(grp->waitAndProcess(1000));
   EXPECT_FALSE(grp->waitAndProcess(0)); // drained
   std::thread later([&] {
      std::this_thread::sleep_for(20ms);
      interruptor.handleProcessNotification();
   });
   const auto start = Clock::now();
   EXPECT_TRUE(grp->waitAndProcess(10000));
   EXPECT_LT(Clock::now() - start, 500ms);
   later.join();
}

TEST(FdPollGrp, ReportsReadAndWriteAndFollowsMaskChanges)
{
   auto grp = resip::FdPollGrp::create("no-such-kind"); // falls back to poll
   EXPECT_STREQ(grp->getImplName(), "poll");
   Pipe pipe;
   RecordingItem reader;
   RecordingItem writer;
   auto rh = grp->addPollItem(pipe.readFd, resip::FPEM_Read, &reader);
   auto wh = grp->addPollItem(pipe.writeFd, resip::FPEM_Write, &writer);
   ASSERT_NE(rh, nullptr);
   ASSERT_NE(wh, nullptr);
   EXPECT_EQ(grp->addPollItem(pipe.readFd, resip::FPEM_Read, &reader), nullptr); // twice
   EXPECT_EQ(grp->addPollItem(-1, resip::FPEM_Read, &reader), nullptr);
   EXPECT_EQ(grp->addPollItem(pipe.readFd, resip::FPEM_Read, static_cast<resip::FdPollItemIf*>(nullptr)),
             nullptr);

   EXPECT_TRUE(grp->waitAndProcess(0));
   EXPECT_TRUE(reader.masks.empty());
   ASSERT_EQ(writer.masks.size(), 1u);
   EXPECT_EQ(writer.masks[0], resip::FPEM_Write);

   // The write end is still writable, so with its old mask the next wait would return true.
   grp->modPollItem(wh, 0); // no interest: not watched
   EXPECT_FALSE(grp->waitAndProcess(0));
   pipe.poke();
   EXPECT_TRUE(grp->waitAndProcess(100));
   ASSERT_EQ(reader.masks.size(), 1u);
   EXPECT_EQ(reader.masks[0], resip::FPEM_Read);
   EXPECT_EQ(writer.masks.size(), 1u);

   grp->delPollItem(rh);
   grp->delPollItem(wh);
   EXPECT_EQ(grp->itemCount(), 0u);
   // The poked byte is still in the pipe, so false here proves that the removed item is no longer
   // polled.
   EXPECT_FALSE(grp->waitAndProcess(0));
}

TEST(FdPollGrp, ItemsRemovedWhileProcessingAreNotCalled)
{
   auto grp = resip::FdPollGrp::create();
   Pipe a;
   Pipe b;
   RecordingItem first;
   RecordingItem second;
   resip::FdPollItemHandle ha = grp->addPollItem(a.readFd, resip::FPEM_Read, &first);
   resip::FdPollItemHandle hb = grp->addPollItem(b.readFd, resip::FPEM_Read, &second);
   // whichever runs first removes both, itself included
   auto removeBoth = [&] {
      grp->delPollItem(ha);
      grp->delPollItem(hb);
   };
   first.onEvent = removeBoth;
   second.onEvent = removeBoth;
   a.poke();
   b.poke();
   EXPECT_TRUE(grp->waitAndProcess(100));
   // Both pipes were readable before the wait, so both items were due in the same pass. One call
   // in total means that the first callback's removal also cancelled the other item's pending
   // event.
   EXPECT_EQ(first.masks.size() + second.masks.size(), 1u);
   EXPECT_EQ(grp->itemCount(), 0u);
   EXPECT_FALSE(grp->waitAndProcess(0));
}

TEST(FdPollGrp, CallbackRegistrationSeesHangUp)
{
   auto grp = resip::FdPollGrp::create();
   int fds[2];
   ASSERT_EQ(::pipe(fds), 0);
   std::vector<resip::FdPollEventMask> seen;
   // Declared before the callback, which captures it by reference, and assigned before
   // waitAndProcess can run that callback.
   resip::FdPollItemHandle h = nullptr;
   h = grp->addPollItem(fds[0], resip::FPEM_Read, [&](resip::FdPollEventMask m) {
      seen.push_back(m);
      grp->delPollItem(h); // a callback may remove its own item
   });
   ASSERT_NE(h, nullptr);
   resip::closeSocket(fds[1]); // hang-up reads as end of data
   EXPECT_TRUE(grp->waitAndProcess(100));
   ASSERT_EQ(seen.size(), 1u);
   // Tested as a bit and not for equality, so further flags reported beside the read bit are
   // accepted.
   EXPECT_TRUE(seen[0] & resip::FPEM_Read);
   EXPECT_EQ(grp->itemCount(), 0u);
   resip::closeSocket(fds[0]);
}

} // namespace
