#include "sipstack/rutil/EventThreadInterruptor.h"

#include <unistd.h>

#include "stackext/Log.h"

namespace resip
{

EventThreadInterruptor::EventThreadInterruptor(FdPollGrp& pollGrp) : mPollGrp(pollGrp)
{
   int fds[2];
   if (::pipe(fds) != 0)
   {
      ErrLog(<< "EventThreadInterruptor: pipe failed: " << errorText(errno));
      return;
   }
   mReadFd = fds[0];
   mWriteFd = fds[1];
   // Neither end may ever block: a full pipe already means "wake up".
   const bool ok = makeSocketNonBlocking(mReadFd) && makeSocketNonBlocking(mWriteFd) &&
                   setCloseOnExec(mReadFd) && setCloseOnExec(mWriteFd);
   if (ok)
   {
      mHandle = mPollGrp.addPollItem(mReadFd, FPEM_Read, this);
   }
   if (!ok || mHandle == nullptr)
   {
      ErrLog(<< "EventThreadInterruptor: could not set up the wake-up pipe");
      closeSocket(mReadFd);
      closeSocket(mWriteFd);
      mReadFd = mWriteFd = INVALID_SOCKET;
   }
}

EventThreadInterruptor::~EventThreadInterruptor()
{
   if (mHandle != nullptr)
   {
      mPollGrp.delPollItem(mHandle);
   }
   closeSocket(mReadFd);
   closeSocket(mWriteFd);
}

void
EventThreadInterruptor::interrupt()
{
   if (mWriteFd == INVALID_SOCKET || mPending.exchange(true))
   {
      return;
   }
   const char byte = 'w';
   ssize_t n;
   do
   {
      n = ::write(mWriteFd, &byte, 1);
   } while (n < 0 && errno == EINTR);
   if (n < 0 && !isWouldBlock(errno))
   {
      ErrLog(<< "EventThreadInterruptor: write failed: " << errorText(errno));
      mPending = false;
   }
}

void
EventThreadInterruptor::processPollEvent(FdPollEventMask)
{
   // Cleared only after draining: an interrupt that races with the drain
   // sees the flag still set and writes nothing, and its poster's work was
   // queued before that, so the processing after this call still finds it.
   // Clearing first would let the drain eat the new byte while the flag
   // stays set, and every later interrupt would be skipped.
   char buf[64];
   for (;;)
   {
      const ssize_t n = ::read(mReadFd, buf, sizeof(buf));
      if (n > 0)
      {
         continue;
      }
      if (n < 0 && errno == EINTR)
      {
         continue;
      }
      break;
   }
   mPending = false;
}

} // namespace resip
