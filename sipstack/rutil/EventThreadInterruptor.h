#pragma once
// Wakes an FdPollGrp's wait from any thread: a self-pipe whose read end is
// registered in the poll group. Fifos that feed the poll thread hold it as
// their AsyncProcessHandler, so every post ends the wait at once.
//
// Threads: built and destroyed on the poll group's thread (or while it does
// not run); interrupt() and handleProcessNotification() from any thread.

#include <atomic>

#include "sipstack/rutil/AsyncProcessHandler.h"
#include "sipstack/rutil/FdPollGrp.h"

namespace resip
{

class EventThreadInterruptor : public AsyncProcessHandler, public FdPollItemIf
{
public:
   explicit EventThreadInterruptor(FdPollGrp& pollGrp);
   ~EventThreadInterruptor() override;
   EventThreadInterruptor(const EventThreadInterruptor&) = delete;
   EventThreadInterruptor& operator=(const EventThreadInterruptor&) = delete;

   void handleProcessNotification() override { interrupt(); }
   // A pending wake-up is not repeated: many interrupts before the poll
   // runs give one wake-up.
   void interrupt();

   // Drains the pipe.
   void processPollEvent(FdPollEventMask mask) override;

   // False when the pipe could not be made (logged); interrupt() then does nothing.
   bool isValid() const { return mReadFd != INVALID_SOCKET; }

private:
   FdPollGrp& mPollGrp;
   Socket mReadFd = INVALID_SOCKET;
   Socket mWriteFd = INVALID_SOCKET;
   FdPollItemHandle mHandle = nullptr;
   std::atomic<bool> mPending{false};
};

} // namespace resip
