#pragma once
// The thread that runs one SipStack: each pass asks the stack how long it
// may sleep, waits on the poll group (cut short by the interruptor when
// work is queued from other threads), then runs the stack's pass.
//
// Threads: constructed, run, shut down and joined by the stack's owner;
// thread() runs on its own thread and is the only one that drives the
// stack.

#include "sipstack/rutil/EventThreadInterruptor.h"
#include "sipstack/rutil/FdPollGrp.h"
#include "sipstack/rutil/ThreadIf.h"

namespace resip
{

class SipStack;

class EventStackThread : public ThreadIf
{
public:
   EventStackThread(SipStack& stack, EventThreadInterruptor& interruptor, FdPollGrp& pollGrp);
   ~EventStackThread() override;

   // Ends the loop; also interrupts the poll so that it ends at once.
   void shutdown() override;

protected:
   void thread() override;

private:
   SipStack& mStack;
   EventThreadInterruptor& mInterruptor;
   FdPollGrp& mPollGrp;
};

} // namespace resip
