#pragma once
// A system thread that owns a message queue and runs its message loop.
//
// Threads: Start, Stop and Join belong to the thread that controls the
// object (usually the one that created it); the queue operations follow
// MessageQueue. Run and RunFor run on the thread itself. A subclass that
// overrides Run must call Stop in its own destructor.

#include "sdkcore/tovrin/tvrn_rtc/event.h"
#include "sdkcore/tovrin/tvrn_rtc/messagehandler.h"
#include "sdkcore/tovrin/tvrn_rtc/messagequeue.h"

#include <pthread.h>

namespace tvrn_rtc
{

class Thread;

// Runs in place of the message loop when given to Start.
class Runnable
{
public:
   virtual ~Runnable() = default;
   virtual void Run(Thread* thread) = 0;
};

class Thread : public MessageQueue
{
public:
   // Owns a new NullSocketServer.
   Thread();
   ~Thread() override;

   // Starts a system thread running the message loop, or runnable->Run(this).
   // False when the thread already runs, wraps a foreign thread, or the
   // system thread cannot be created.
   bool Start(Runnable* runnable = nullptr);
   // Quit, then Join: what was queued before is still delivered.
   void Stop();
   void Join();

   bool IsCallingThread();
   // The Thread that represents the calling system thread, or null.
   static Thread* ForCallingThread();

   // The message loop; returns when the queue has quit and is drained.
   virtual void Run();
   // Runs the loop for at most ms (InfiniteWait: no limit). False when it
   // ended because the queue quit.
   bool RunFor(int ms);

private:
   friend class CurrentThreadRegistry;
   struct WrapCallingThread
   {
   };
   explicit Thread(WrapCallingThread);

   static void* threadMain(void* startRecord);

   SignalEvent mRunningEvent; // manual reset, set while a system thread runs the loop
   pthread_t mSystemThread{};
   bool mOwned = true;
   bool mBlockingAllowed = true;
};

} // namespace tvrn_rtc
