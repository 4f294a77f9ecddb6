#pragma once
// The stack-thread side of the resolver tests: a poll group with its
// wake-up, a DNS stub pointed at the given servers (never the host's), the
// DNS interface with chosen transport types, and a loop that runs them on
// the test thread until a condition holds or the time is up. Plus a handler
// that records its calls and a collector for stack log lines.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sipstack/rutil/EventThreadInterruptor.h"
#include "sipstack/rutil/FdPollGrp.h"
#include "sipstack/rutil/Time.h"
#include "sipstack/stack/DnsHandler.h"
#include "sipstack/stack/DnsInterface.h"
#include "sipstack/stack/DnsResult.h"
#include "sipstack/stack/DnsStub.h"
#include "sipstack/stack/Uri.h"
#include "stackext/Log.h"

namespace dnstest
{

// Short and single-try, so a test that waits for a time-out stays short.
inline resip::DnsStub::Settings
testSettings()
{
   resip::DnsStub::Settings s;
   s.queryTimeoutMs = 400;
   s.retryCount = 1;
   return s;
}

// Threads: everything in it belongs to the test thread, which plays the
// stack thread; only the stub's reload and command calls may come from others.
class StackSide
{
public:
   explicit StackSide(const resip::NameserverList& servers,
                      const resip::DnsStub::Settings& settings = testSettings())
      : mPollGrp(resip::FdPollGrp::create()),
        mWakeUp(*mPollGrp),
        mStub(servers, *mPollGrp, &mWakeUp, settings),
        mDns(mStub)
   {
   }

   resip::DnsStub& stub() { return mStub; }
   resip::DnsInterface& dns() { return mDns; }

   // One turn of the stack thread's loop.
   void turn(int maxWaitMs = 20)
   {
      int t = mStub.getTimeTillNextProcessMS();
      mPollGrp->waitAndProcess(t < 0 ? maxWaitMs : std::min(t, maxWaitMs));
      mStub.process();
   }
   // Turns until done() holds (true) or timeoutMs pass (false).
   bool runUntil(const std::function<bool()>& done, int timeoutMs = 3000)
   {
      std::uint64_t end = resip::ResipClock::getTimeMs() + static_cast<std::uint64_t>(timeoutMs);
      while (!done())
      {
         if (resip::ResipClock::getTimeMs() >= end)
         {
            return false;
         }
         turn();
      }
      return true;
   }
   void runFor(int ms)
   {
      runUntil([] { return false; }, ms);
   }

private:
   std::unique_ptr<resip::FdPollGrp> mPollGrp;
   resip::EventThreadInterruptor mWakeUp;
   resip::DnsStub mStub;
   resip::DnsInterface mDns;
};

// Threads: called on the thread that runs the StackSide.
class RecordingHandler : public resip::DnsHandler
{
public:
   void handle(resip::DnsResult* result) override
   {
      ++calls;
      last = result;
      if (onHandle)
      {
         onHandle(result);
      }
   }
   void rewriteRequest(const resip::Uri&) override {}

   int calls = 0;
   resip::DnsResult* last = nullptr;
   std::function<void(resip::DnsResult*)> onHandle;
};

// Takes every target the result offers, waiting for more while it is
// pending; "addr:port TYPE" per target, IPv6 in brackets.
inline std::vector<std::string>
drain(StackSide& side, resip::DnsResult& result, int timeoutMs = 3000)
{
   std::vector<std::string> out;
   side.runUntil(
      [&] {
         for (;;)
         {
            switch (result.available())
            {
               case resip::DnsResult::Available:
               {
                  resip::Tuple t = result.next();
                  std::string addr = t.presentationFormat().toString();
                  if (!t.isV4())
                  {
                     addr = "[" + addr + "]";
                  }
                  out.push_back(addr + ":" + std::to_string(t.getPort()) + " " +
                                resip::toData(t.getType()).toString());
                  continue;
               }
               case resip::DnsResult::Pending:
                  return false;
               case resip::DnsResult::Finished:
                  return true;
            }
         }
      },
      timeoutMs);
   return out;
}

// Collects the stack's log lines while it lives, at every level.
// Threads: made and destroyed on the test thread; lines may come from any.
class LogCapture
{
public:
   LogCapture() : mOldLevel(resip::Log::gLevel), mOldCallback(resip::Log::callback())
   {
      {
         std::lock_guard<std::mutex> lk(sMutex);
         sLines.clear();
      }
      resip::Log::gLevel = 0;
      resip::Log::setCallback(&LogCapture::collect);
   }
   ~LogCapture()
   {
      resip::Log::setCallback(mOldCallback);
      resip::Log::gLevel = mOldLevel;
   }
   // Lines whose text (after the "(file:line): " prefix) is exactly text.
   int count(const std::string& text) const
   {
      std::lock_guard<std::mutex> lk(sMutex);
      int n = 0;
      for (const auto& [level, line] : sLines)
      {
         auto pos = line.find("): ");
         if (pos != std::string::npos && line.compare(pos + 3, std::string::npos, text) == 0)
         {
            ++n;
         }
      }
      return n;
   }
   // Level of the first line with exactly that text; -1 when none.
   int levelOf(const std::string& text) const
   {
      std::lock_guard<std::mutex> lk(sMutex);
      for (const auto& [level, line] : sLines)
      {
         auto pos = line.find("): ");
         if (pos != std::string::npos && line.compare(pos + 3, std::string::npos, text) == 0)
         {
            return level;
         }
      }
      return -1;
   }

private:
   static void collect(int level, std::string& line)
   {
      std::lock_guard<std::mutex> lk(sMutex);
      sLines.emplace_back(level, line);
   }

   int mOldLevel;
   resip::Log::Callback mOldCallback;
   static inline std::mutex sMutex;
   static inline std::vector<std::pair<int, std::string>> sLines;
};

} // namespace dnstest
