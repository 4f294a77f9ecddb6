/*
 * Runs a SipStack from a loop that looks for shutdown only between passes. Stopping takes two
 * steps, the flag first and then the wake-up, so that a thread woken from its wait finds the flag
 * set.
 */
#include "sipstack/stack/EventStackThread.h"

#include <exception>

#include "sipstack/rutil/BaseException.h"
#include "sipstack/stack/SipStack.h"
#include "stackext/Log.h"

namespace resip
{

EventStackThread::EventStackThread(SipStack& stack, EventThreadInterruptor& interruptor,
                                   FdPollGrp& pollGrp)
   : mStack(stack), mInterruptor(interruptor), mPollGrp(pollGrp)
{
}

EventStackThread::~EventStackThread()
{
   // The thread uses this object's references, so it has to end before they go.
   shutdown();
   join();
}

void EventStackThread::shutdown()
{
   ThreadIf::shutdown();
   mInterruptor.interrupt();
}

void EventStackThread::thread()
{
   while (!isShutdown())
   {
      // Inside the loop, so a pass that throws is logged and the next one still runs.
      try
      {
         const unsigned int ms = mStack.getTimeTillNextProcessMS();
         mPollGrp.waitAndProcess(static_cast<int>(ms));
         mStack.processTimers();
      }
      catch (const BaseException& e)
      {
         ErrLog(<< "EventStackThread: " << e);
      }
      catch (const std::exception& e)
      {
         ErrLog(<< "EventStackThread: " << e.what());
      }
   }
}

} // namespace resip
