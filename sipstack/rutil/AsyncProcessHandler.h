#pragma once
// Something to wake when work has been queued for another thread (e.g. the
// stack's poll interruptor or the DUM thread's wake-up). Meant to be mixed in
// next to other bases, so it has no data and a virtual destructor.
//
// Threads: handleProcessNotification() may be called from any thread; an
// implementation must be safe for that.

namespace resip
{

class AsyncProcessHandler
{
public:
   virtual ~AsyncProcessHandler() = default;
   virtual void handleProcessNotification() = 0;
};

} // namespace resip
