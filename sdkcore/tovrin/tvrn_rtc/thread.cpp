/*
 * Binds a message queue to a pthread: Start hands the object to a new system thread, which
 * registers it as current and then runs the given Runnable or the message loop. The loop takes
 * messages with Get and passes them to Dispatch until the queue quits or the time is up. Stop
 * requests the quit and then joins. Start and Join share mRunningEvent as a flag, set once
 * pthread_create succeeds and reset after the join, so a joined object can be started again.
 */
#include "sdkcore/tovrin/tvrn_rtc/thread.h"

#include "sdkcore/tovrin/LogMessage.h"
#include "sdkcore/tovrin/tvrn_rtc/autoreleasepool.h"
#include "sdkcore/tovrin/tvrn_rtc/nullsocketserver.h"
#include "sdkcore/tovrin/tvrn_rtc/timeutils.h"

#include <memory>
#include <mutex>

namespace tvrn_rtc
{

// Which Thread object stands for each system thread. Created on first use;
// the system thread that creates it is wrapped in a Thread of its own that
// is never started, joined or freed.
class CurrentThreadRegistry
{
public:
   // Only the first caller gets the wrapper; sCurrent is per thread, so it stays null on other
   // threads that Start did not create.
   static void Ensure()
   {
      std::call_once(sOnce, [] {
         sCreatorThread = new Thread(Thread::WrapCallingThread{});
         sCurrent = sCreatorThread;
      });
   }

   static Thread* Current() { return sCurrent; }
   static void SetCurrent(Thread* thread) { sCurrent = thread; }

private:
   static std::once_flag sOnce;
   static Thread* sCreatorThread;
   static thread_local Thread* sCurrent;
};

std::once_flag CurrentThreadRegistry::sOnce;
Thread* CurrentThreadRegistry::sCreatorThread = nullptr;
thread_local Thread* CurrentThreadRegistry::sCurrent = nullptr;

namespace
{
struct StartRecord
{
   Thread* thread;
   Runnable* runnable;
};
} // namespace

Thread::Thread() : MessageQueue(std::make_unique<NullSocketServer>(), false), mRunningEvent(true, false)
{
   DoInit();
}

// Counts as running from the outset, while mOwned being false makes Start fail and Join return at
// once.
Thread::Thread(WrapCallingThread)
   : MessageQueue(std::make_unique<NullSocketServer>(), false), mRunningEvent(true, true),
     mSystemThread(pthread_self()), mOwned(false)
{
   DoInit();
}

Thread::~Thread()
{
   // The loop must have ended before DoDestroy, because it still uses the queue.
   Stop();
   DoDestroy();
}

bool Thread::Start(Runnable* runnable)
{
   // Waiting 0 ms only polls, and the manual-reset event stays set afterwards.
   if (!mOwned || mRunningEvent.Wait(0))
   {
      return false;
   }
   ClearQuit();
   CurrentThreadRegistry::Ensure();

   // Heap-allocated because the new thread may read it after Start returns; that thread frees it,
   // or the error path below does.
   auto* record = new StartRecord{this, runnable};
   const int error = pthread_create(&mSystemThread, nullptr, &Thread::threadMain, record);
   if (error != 0)
   {
      delete record;
      TVRN_LOG(Tovrin::LogLevel::Error) << "Unable to create pthread, error " << error;
      return false;
   }
   mRunningEvent.Set();
   return true;
}

void* Thread::threadMain(void* startRecord)
{
   std::unique_ptr<StartRecord> record(static_cast<StartRecord*>(startRecord));
   CurrentThreadRegistry::Ensure();
   CurrentThreadRegistry::SetCurrent(record->thread);
   ScopedAutoreleasePool pool;
   if (record->runnable)
   {
      record->runnable->Run(record->thread);
   }
   else
   {
      record->thread->Run();
   }
   return nullptr;
}

void Thread::Stop()
{
   Quit();
   Join();
}

void Thread::Join()
{
   if (!mOwned || !mRunningEvent.Wait(0))
   {
      return;
   }
   if (IsCallingThread())
   {
      // Joining oneself would never return; the thread ends after its loop.
      TVRN_LOG(Tovrin::LogLevel::Warning) << "Thread cannot join itself";
      return;
   }
   Thread* caller = ForCallingThread();
   // This only warns; the join still goes ahead and blocks.
   if (caller && !caller->mBlockingAllowed)
   {
      TVRN_LOG(Tovrin::LogLevel::Warning) << "Waiting for the thread to join, "
                                          << "but blocking calls have been disallowed";
   }
   pthread_join(mSystemThread, nullptr);
   mRunningEvent.Reset();
}

bool Thread::IsCallingThread()
{
   // The registry entry is written first thing on the new thread, so unlike
   // the handle it is never read before it is set.
   return CurrentThreadRegistry::Current() == this;
}

Thread* Thread::ForCallingThread()
{
   CurrentThreadRegistry::Ensure();
   return CurrentThreadRegistry::Current();
}

void Thread::Run()
{
   RunFor(InfiniteWait);
}

bool Thread::RunFor(int ms)
{
   const int64_t end = ms == InfiniteWait ? 0 : NowMs() + ms;
   int nextWait = ms;
   while (true)
   {
      // One pool per round, so objects autoreleased by a message do not pile up until the loop
      // ends.
      ScopedAutoreleasePool pool;
      QueuedMessage msg;
      if (!Get(&msg, nextWait))
      {
         // Get fails on both timeout and quit, so HasQuit tells them apart.
         return !HasQuit();
      }
      Dispatch(&msg);
      if (ms != InfiniteWait)
      {
         const int64_t left = end - NowMs();
         // With ms 100 and the first message done after 30, the next wait is 70; exactly 0 left
         // still allows one Get without waiting.
         if (left < 0)
         {
            return true;
         }
         nextWait = static_cast<int>(left);
      }
   }
}

} // namespace tvrn_rtc
