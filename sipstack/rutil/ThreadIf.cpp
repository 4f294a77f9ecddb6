/*
 * Runs a derived class's thread() on one std::thread and signals its end through a flag and a
 * condition variable.
 */
#include "sipstack/rutil/ThreadIf.h"

#include <chrono>

#include "stackext/Log.h"

namespace resip
{

ThreadIf::~ThreadIf()
{
   // Inside a destructor this calls ThreadIf::shutdown(), not a derived override.
   shutdown();
   join();
}

void
ThreadIf::run()
{
   if (mThread.joinable())
   {
      ErrLog(<< "ThreadIf::run: thread already started");
      return;
   }
   {
      std::lock_guard<std::mutex> lk(mShutdownMutex);
      // Cleared so that an object can be run again after join().
      mShutdown = false;
   }
   mThread = std::thread([this] { thread(); });
}

void
ThreadIf::join()
{
   if (!mThread.joinable())
   {
      return;
   }
   if (mThread.get_id() == std::this_thread::get_id())
   {
      ErrLog(<< "ThreadIf::join: called from the thread itself");
      return;
   }
   mThread.join();
}

void
ThreadIf::detach()
{
   if (mThread.joinable())
   {
      mThread.detach();
   }
}

void
ThreadIf::shutdown()
{
   {
      // Setting the flag under the mutex keeps waitForShutdown() from missing the wake-up between
      // its test and its sleep.
      std::lock_guard<std::mutex> lk(mShutdownMutex);
      mShutdown = true;
   }
   mShutdownCond.notify_all();
}

bool
ThreadIf::waitForShutdown(int ms) const
{
   std::unique_lock<std::mutex> lk(mShutdownMutex);
   if (ms > 0)
   {
      mShutdownCond.wait_for(lk, std::chrono::milliseconds(ms), [this] { return mShutdown.load(); });
   }
   return mShutdown.load();
}

} // namespace resip
