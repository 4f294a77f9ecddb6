#pragma once
// A DUM on its own stack for auth tests: a UDP transport on 127.0.0.1, the
// stack on its EventStackThread, and a thread that runs the DUM's loop.
// The set-up function configures the DUM before either thread starts; run()
// executes work on the DUM thread through a posted command.
//
// Threads: constructed and destroyed on the test's thread; the DUM itself
// is touched only by the set-up (before the threads start) and the DUM
// thread.

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/DumCommand.h"
#include "sipstack/rutil/EventThreadInterruptor.h"
#include "sipstack/rutil/FdPollGrp.h"
#include "sipstack/stack/EventStackThread.h"
#include "sipstack/stack/SipStack.h"
#include "sipstack/stack/Transport.h"

namespace dum_auth_test
{

class DumNode
{
public:
   explicit DumNode(const std::function<void(resip::DialogUsageManager&)>& setup)
      : mPoll(resip::FdPollGrp::create()),
        mInterruptor(std::make_unique<resip::EventThreadInterruptor>(*mPoll)),
        mStack(std::make_unique<resip::SipStack>(nullptr, resip::NameserverList(),
                                                 mInterruptor.get(), false, nullptr, nullptr,
                                                 mPoll.get())),
        mDum(std::make_unique<resip::DialogUsageManager>(*mStack))
   {
      port = mStack->addTransport(resip::UDP, 0, resip::V4, false, "127.0.0.1")->port();
      setup(*mDum);
      mStackThread = std::make_unique<resip::EventStackThread>(*mStack, *mInterruptor, *mPoll);
      mStackThread->run();
      mDumThread = std::thread([this] {
         while (!mStop)
         {
            mDum->process(50);
         }
      });
   }

   ~DumNode()
   {
      mStop = true;
      mDumThread.join();
      mStackThread->shutdown();
      mStackThread->join();
      mDum.reset();
   }

   DumNode(const DumNode&) = delete;
   DumNode& operator=(const DumNode&) = delete;

   // Runs work on the DUM thread (later, inside process).
   void run(std::function<void(resip::DialogUsageManager&)> work)
   {
      mDum->post(new Command(*mDum, std::move(work)));
   }

   int port = 0;

private:
   class Command : public resip::DumCommandAdapter
   {
   public:
      Command(resip::DialogUsageManager& dum, std::function<void(resip::DialogUsageManager&)> work)
         : mDum(dum), mWork(std::move(work))
      {
      }
      void executeCommand() override { mWork(mDum); }
      resip::EncodeStream& encodeBrief(resip::EncodeStream& str) const override
      {
         return str << "test work";
      }

   private:
      resip::DialogUsageManager& mDum;
      std::function<void(resip::DialogUsageManager&)> mWork;
   };

   std::unique_ptr<resip::FdPollGrp> mPoll;
   std::unique_ptr<resip::EventThreadInterruptor> mInterruptor;
   std::unique_ptr<resip::SipStack> mStack;
   std::unique_ptr<resip::DialogUsageManager> mDum;
   std::unique_ptr<resip::EventStackThread> mStackThread;
   std::atomic<bool> mStop{false};
   std::thread mDumThread;
};

} // namespace dum_auth_test
