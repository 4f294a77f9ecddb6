#pragma once
// Test support for DUMs on real stacks (invite tests copy): a node owns a stack with a UDP
// transport on 127.0.0.1 (port of the system's choosing), its stack
// thread, a DUM, and a thread that runs the DUM's loop. Work for the DUM
// thread goes through run(), which waits until it is done.
//
// Threads: the node is built and destroyed on the test thread; the DUM is
// touched only on its own thread (through run()) once start() was called.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/DumCommand.h"
#include "sipstack/dum/MasterProfile.h"
#include "sipstack/rutil/EventThreadInterruptor.h"
#include "sipstack/rutil/FdPollGrp.h"
#include "sipstack/stack/EventStackThread.h"
#include "sipstack/stack/SipStack.h"
#include "sipstack/stack/TransactionTimers.h"

namespace dum_test
{

// Runs a function on the DUM thread.
class FunctionCommand : public resip::DumCommandAdapter
{
public:
   explicit FunctionCommand(std::function<void()> f) : mF(std::move(f)) {}
   void executeCommand() override { mF(); }

private:
   std::function<void()> mF;
};

// Short transaction timers, so a peer that never answers times out in
// 64 * T1 = 3.2 s.
inline resip::TransactionTimerSettings shortTimers()
{
   resip::TransactionTimerSettings t;
   t.T1 = 50;
   t.T2 = 400;
   t.T4 = 500;
   t.timerD = 500;
   return t;
}

class DumNode
{
public:
   explicit DumNode(const resip::TransactionTimerSettings& timers = shortTimers())
      : mPoll(resip::FdPollGrp::create()),
        mInterruptor(std::make_unique<resip::EventThreadInterruptor>(*mPoll)),
        stack(std::make_unique<resip::SipStack>(nullptr, resip::NameserverList(),
                                                mInterruptor.get(), false, nullptr, nullptr,
                                                mPoll.get(), timers)),
        dum(std::make_unique<resip::DialogUsageManager>(*stack)),
        profile(std::make_shared<resip::MasterProfile>())
   {
      port = stack->addTransport(resip::UDP, 0, resip::V4, false, "127.0.0.1")->port();
      dum->setMasterProfile(profile);
   }

   ~DumNode() { stop(); }

   // The address of this node for user.
   resip::NameAddr aor(const char* user) const
   {
      return resip::NameAddr(resip::Data("<sip:") + user + "@127.0.0.1:" + resip::Data(port) +
                             ">");
   }

   void start()
   {
      mStackThread = std::make_unique<resip::EventStackThread>(*stack, *mInterruptor, *mPoll);
      mStackThread->run();
      mDumThread = std::thread([this] {
         mDumThreadId = std::this_thread::get_id();
         while (!mStop)
         {
            dum->process(20);
         }
      });
   }

   // Runs f on the DUM thread and waits for it.
   void run(std::function<void()> f)
   {
      std::promise<void> done;
      std::future<void> finished = done.get_future();
      dum->post(new FunctionCommand([&] {
         f();
         done.set_value();
      }));
      ASSERT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
   }

   // Stops both threads, then the DUM goes before its stack.
   void stop()
   {
      mStop = true;
      if (mDumThread.joinable())
      {
         mDumThread.join();
      }
      if (mStackThread)
      {
         mStackThread->shutdown();
         mStackThread->join();
         mStackThread.reset();
      }
      dum.reset();
   }

   std::thread::id dumThreadId() const { return mDumThreadId; }

private:
   std::unique_ptr<resip::FdPollGrp> mPoll;
   std::unique_ptr<resip::EventThreadInterruptor> mInterruptor;

public:
   std::unique_ptr<resip::SipStack> stack;
   std::unique_ptr<resip::DialogUsageManager> dum;
   std::shared_ptr<resip::MasterProfile> profile;
   int port = 0;

private:
   std::unique_ptr<resip::EventStackThread> mStackThread;
   std::atomic<bool> mStop{false};
   std::atomic<std::thread::id> mDumThreadId{};
   std::thread mDumThread;
};

// Waits until pred holds (checked every few ms), at most ms.
inline bool waitFor(const std::function<bool()>& pred, int ms = 5000)
{
   const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
   while (!pred())
   {
      if (std::chrono::steady_clock::now() > end)
      {
         return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
   }
   return true;
}

// Events recorded by handlers on the DUM thread and read by the test.
template <class T>
class Recorder
{
public:
   void add(T value)
   {
      std::lock_guard<std::mutex> lk(mMutex);
      mItems.push_back(std::move(value));
   }
   std::vector<T> items() const
   {
      std::lock_guard<std::mutex> lk(mMutex);
      return mItems;
   }
   std::size_t size() const
   {
      std::lock_guard<std::mutex> lk(mMutex);
      return mItems.size();
   }
   bool waitForSize(std::size_t n, int ms = 5000) const
   {
      return waitFor([&] { return size() >= n; }, ms);
   }

private:
   mutable std::mutex mMutex;
   std::vector<T> mItems;
};

} // namespace dum_test
