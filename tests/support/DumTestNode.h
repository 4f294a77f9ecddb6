#pragma once
// A stack on 127.0.0.1 with its own thread and a DUM driven by the test's
// thread, so a test can run the DUM until a callback has come. Fixtures
// derive from it next to ::testing::Test and add their handlers between
// startStack() and runStackThread().
//
// Threads: the stack runs on its EventStackThread; the DUM and everything
// here belong to the test's thread (it calls process()).

#include <chrono>
#include <functional>
#include <memory>

#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/MasterProfile.h"
#include "sipstack/rutil/EventThreadInterruptor.h"
#include "sipstack/rutil/FdPollGrp.h"
#include "sipstack/stack/EventStackThread.h"
#include "sipstack/stack/SipStack.h"

namespace tovrin_test
{

class DumTestNode
{
public:
   using Clock = std::chrono::steady_clock;

   // T1 shortened so that a silent peer times out within a few seconds.
   static resip::TransactionTimerSettings shortTimers()
   {
      resip::TransactionTimerSettings t;
      t.T1 = 40;
      t.T2 = 320;
      t.T4 = 400;
      return t;
   }

   // Builds the stack with one transport on 127.0.0.1 (any port), the DUM
   // and its master profile.
   void startStack(resip::TransportType type)
   {
      mPoll = resip::FdPollGrp::create();
      mInterruptor = std::make_unique<resip::EventThreadInterruptor>(*mPoll);
      stack = std::make_unique<resip::SipStack>(nullptr, resip::NameserverList(),
                                                mInterruptor.get(), false, nullptr, nullptr,
                                                mPoll.get(), shortTimers());
      transport = stack->addTransport(type, 0, resip::V4, false, "127.0.0.1");
      dum = std::make_unique<resip::DialogUsageManager>(*stack);
      master = std::make_shared<resip::MasterProfile>();
      dum->setMasterProfile(master);
   }

   void runStackThread()
   {
      mThread = std::make_unique<resip::EventStackThread>(*stack, *mInterruptor, *mPoll);
      mThread->run();
   }

   // The stack thread stops first: the DUM takes itself out of the stack
   // when destroyed, and a running stack thread would still reach it after.
   void stopNode()
   {
      if (mThread)
      {
         mThread->shutdown();
         mThread->join();
      }
      dum.reset();
      stack.reset();
   }

   // Runs the DUM until done() holds or the deadline passes.
   bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline)
   {
      const auto end = Clock::now() + deadline;
      while (!done())
      {
         if (Clock::now() >= end)
         {
            return false;
         }
         dum->process(20);
      }
      return true;
   }
   void runFor(std::chrono::milliseconds span)
   {
      runUntil([] { return false; }, span);
   }

   std::unique_ptr<resip::SipStack> stack;
   resip::Transport* transport = nullptr;
   std::unique_ptr<resip::DialogUsageManager> dum;
   resip::SharedPtr<resip::MasterProfile> master;

private:
   std::unique_ptr<resip::FdPollGrp> mPoll;
   std::unique_ptr<resip::EventThreadInterruptor> mInterruptor;
   std::unique_ptr<resip::EventStackThread> mThread;
};

} // namespace tovrin_test
