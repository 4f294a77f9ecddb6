#pragma once
// Helpers shared by the runtime tests: a hand-driven clock, payloads that
// count their deletion and a handler that records what reaches it.

#include "sdkcore/tovrin/tvrn_rtc/messagehandler.h"
#include "sdkcore/tovrin/tvrn_rtc/thread.h"
#include "sdkcore/tovrin/tvrn_rtc/timeutils.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace runtime_test
{

// Installed for the lifetime of the object; time moves only when told.
class FakeClock : public tvrn_rtc::ClockSource
{
public:
   explicit FakeClock(int64_t startMs) : mNanos(startMs * 1000000)
   {
      mPrevious = tvrn_rtc::SetClockForTesting(this);
   }
   ~FakeClock() override { tvrn_rtc::SetClockForTesting(mPrevious); }

   int64_t TimeNanos() const override { return mNanos.load(); }
   void SetMs(int64_t ms) { mNanos.store(ms * 1000000); }
   void AdvanceMs(int64_t ms) { mNanos.fetch_add(ms * 1000000); }

private:
   std::atomic<int64_t> mNanos;
   tvrn_rtc::ClockSource* mPrevious = nullptr;
};

// A payload with a tag that counts its own deletion.
struct TrackedPayload : tvrn_rtc::MessageData
{
   TrackedPayload(int tagValue, std::atomic<int>& deleteCounter) : tag(tagValue), deletes(deleteCounter) {}
   ~TrackedPayload() override { ++deletes; }

   int tag;
   std::atomic<int>& deletes;
};

struct Received
{
   uint32_t id;
   int tag; // -1 without a TrackedPayload
   bool onQueueThread;
};

// Records every message and deletes its payload, as handlers must.
class RecordingHandler : public tvrn_rtc::MessageHandler
{
public:
   explicit RecordingHandler(tvrn_rtc::Thread* queueThread = nullptr) : mQueueThread(queueThread) {}

   void handleMessage(tvrn_rtc::QueuedMessage* msg) override
   {
      auto* tracked = dynamic_cast<TrackedPayload*>(msg->payload);
      {
         std::lock_guard<std::mutex> guard(mMutex);
         mReceived.push_back({msg->id, tracked ? tracked->tag : -1,
                              mQueueThread != nullptr && mQueueThread->IsCallingThread()});
      }
      delete msg->payload;
   }

   std::vector<Received> received()
   {
      std::lock_guard<std::mutex> guard(mMutex);
      return mReceived;
   }

   std::vector<int> tags()
   {
      std::vector<int> result;
      for (const Received& r : received())
      {
         result.push_back(r.tag);
      }
      return result;
   }

private:
   tvrn_rtc::Thread* mQueueThread;
   std::mutex mMutex;
   std::vector<Received> mReceived;
};

// Polls cond until it holds or the time runs out. The limit is generous so that
// a loaded machine (parallel ctest on a busy host) does not turn a slow pass into a failure.
template <typename Cond>
bool eventually(Cond cond, std::chrono::milliseconds limit = std::chrono::milliseconds(10000))
{
   const auto end = std::chrono::steady_clock::now() + limit;
   while (!cond())
   {
      if (std::chrono::steady_clock::now() > end)
      {
         return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
   }
   return true;
}

} // namespace runtime_test

#include <cstdio>
#include <cstdlib>
#include <future>

namespace runtime_test
{

// Runs work on its own thread. A hang (a lost wake-up) cannot be unwound, so
// past the limit the test program reports it and exits at once.
template <typename Work>
void runWithWatchdog(const char* what, Work work, std::chrono::seconds limit = std::chrono::seconds(20))
{
   std::packaged_task<void()> task(work);
   std::future<void> done = task.get_future();
   std::thread runner(std::move(task));
   if (done.wait_for(limit) != std::future_status::ready)
   {
      fprintf(stderr, "%s: no progress within %lld s (lost wake-up?)\n", what,
              static_cast<long long>(limit.count()));
      fflush(stderr);
      std::_Exit(1);
   }
   runner.join();
   done.get();
}

} // namespace runtime_test
