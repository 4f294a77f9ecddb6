#pragma once
// Base of the stack's worker threads. run() starts a thread that runs the
// virtual thread(); the loop in thread() tests isShutdown() and returns once
// it is set. A derived class must call shutdown() and join() in its own
// destructor: the base destructor still does so as a safety net, but by then
// the derived part is already gone.
//
// Threads: run(), join() and detach() belong to the owning thread;
// shutdown() and isShutdown() may be called from any thread.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace resip
{

class ThreadIf
{
public:
   ThreadIf() = default;
   virtual ~ThreadIf();
   ThreadIf(const ThreadIf&) = delete;
   ThreadIf& operator=(const ThreadIf&) = delete;

   // Starts the thread. A second call while one is started is logged and ignored.
   void run();
   // Waits for the thread to end. Called from the thread itself it returns at
   // once (and logs), instead of dead-locking.
   void join();
   // Lets the thread run on unowned; join() then has nothing to wait for.
   void detach();

   // Asks the loop to end and wakes waitForShutdown().
   virtual void shutdown();
   bool isShutdown() const { return mShutdown.load(); }
   bool isRunning() const { return mThread.joinable(); }

protected:
   virtual void thread() = 0;

   // Sleeps up to ms or until shutdown() is called; true when shut down.
   bool waitForShutdown(int ms) const;

private:
   std::thread mThread;
   std::atomic<bool> mShutdown{false};
   mutable std::mutex mShutdownMutex;
   mutable std::condition_variable mShutdownCond;
};

} // namespace resip
