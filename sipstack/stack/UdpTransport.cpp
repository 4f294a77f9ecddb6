/*
 * Moves SIP messages over one non-blocking datagram socket, driven by poll events. Incoming bytes
 * pass from receiveOne through one shared buffer to handleDatagram, which drops keep-alives and
 * unreadable data and hands parsed messages up. Outgoing data is sent directly while the queue is
 * empty; once the socket would block, it waits in the queue and write events drain it in order.
 * Receive failures feed a small error state that spaces out reports and raises corruption once per
 * run of the same code.
 */
#include "sipstack/stack/UdpTransport.h"

#include <sys/socket.h>

#include <cstring>

#include "sipstack/rutil/Time.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/TransportFailure.h"
#include "stackext/Log.h"

namespace resip
{

namespace
{
// Datagrams read per poll event before the other descriptors get a turn.
constexpr int kMaxReadsPerEvent = 32;

UdpTransport::RecvResult
systemRecv(Socket fd, char* buf, std::size_t len, sockaddr* from, socklen_t* fromLen)
{
   // errno is taken right after the call, before anything else can overwrite it.
   const ssize_t n = ::recvfrom(fd, buf, len, 0, from, fromLen);
   return UdpTransport::RecvResult{static_cast<long>(n), n < 0 ? errno : 0};
}

std::uint64_t
wallClockMs()
{
   // getSystemTime counts microseconds, so 5000000 becomes 5000 ms.
   return ResipClock::getSystemTime() / 1000;
}

bool
onlyWhitespace(const char* p, std::size_t n)
{
   for (std::size_t i = 0; i < n; ++i)
   {
      if (p[i] != '\r' && p[i] != '\n' && p[i] != ' ' && p[i] != '\t')
      {
         return false;
      }
   }
   return true;
}
} // namespace

UdpTransport::UdpTransport(AbstractFifo<TransactionMessage>& rxFifo, int portNum, IpVersion version,
                           const Data& interfaceObj, AfterSocketCreationFuncPtr socketFunc,
                           unsigned int transportFlags)
   : Transport(rxFifo, UDP, portNum, version, interfaceObj, Data::Empty, socketFunc, transportFlags),
     mRxBuffer(kMaxDatagram),
     mRecv(systemRecv),
     mClock(wallClockMs)
{
   mFd = createSocket(SOCK_DGRAM);
   if (mFd == INVALID_SOCKET)
   {
      // Saved first, since error() and building the text may change errno.
      const int e = errno;
      error(e);
      throw Exception("Can't create UDP socket: " + errorText(e), __FILE__, __LINE__);
   }
   try
   {
      bindSocket(mFd);
      if (!makeSocketNonBlocking(mFd))
      {
         throw Exception("Failed to make UDP socket non-blocking", __FILE__, __LINE__);
      }
   }
   catch (...)
   {
      // The destructor does not run when the constructor throws, so the descriptor has to be
      // closed here.
      closeSocket(mFd);
      mFd = INVALID_SOCKET;
      throw;
   }
   runSocketFunc(mFd);
   InfoLog(<< "Creating UDP transport " << mTuple);
}

UdpTransport::~UdpTransport()
{
   // Leaves the poll group before the descriptor closes, so the group does not keep watching a
   // closed or reused descriptor number.
   setPollGrp(nullptr);
   closeSocket(mFd);
}

void
UdpTransport::setPollGrp(FdPollGrp* grp)
{
   // The handle belongs to the old group, so it is given back before mPollGrp changes.
   if (mPollGrp && mPollHandle)
   {
      mPollGrp->delPollItem(mPollHandle);
      mPollHandle = nullptr;
   }
   mPollGrp = grp;
   // The new item starts with read interest only, and the flag must match. A stale true would make
   // updateWriteInterest see no change, and a queue left from before would get no write events.
   mWantWrite = false;
   if (mPollGrp)
   {
      mPollHandle = mPollGrp->addPollItem(mFd, FPEM_Read, this);
      updateWriteInterest();
   }
}

void
UdpTransport::setReceiveSeam(RecvFunc recv, ClockFunc clock)
{
   // An empty function restores the default, so mRecv and mClock stay callable.
   mRecv = recv ? std::move(recv) : RecvFunc(systemRecv);
   mClock = clock ? std::move(clock) : ClockFunc(wallClockMs);
}

void
UdpTransport::setRcvBufLen(int bytes)
{
   if (::setsockopt(mFd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes)) != 0)
   {
      const int e = errno;
      WarningLog(<< "Can't set receive buffer of " << mTuple << " to " << bytes << ": "
                 << errorText(e));
      return;
   }
   // Read back because the kernel may grant a size other than the one asked for.
   int actual = 0;
   socklen_t len = sizeof(actual);
   ::getsockopt(mFd, SOL_SOCKET, SO_RCVBUF, &actual, &len);
   InfoLog(<< "Receive buffer of " << mTuple << " set to " << actual << " (asked " << bytes << ")");
}

void
UdpTransport::processPollEvent(FdPollEventMask mask)
{
   if (mask & FPEM_Write)
   {
      processTx();
   }
   if (mask & (FPEM_Read | FPEM_Error))
   {
      // Error events take this path too, because the receive call is what returns the pending
      // socket error.
      for (int i = 0; i < kMaxReadsPerEvent && receiveOne(); ++i)
      {
      }
   }
   mStateMachineFifo.flush();
}

bool
UdpTransport::receiveOne()
{
   Tuple source;
   socklen_t fromLen = sizeof(sockaddr_in6);
   const RecvResult r =
      mRecv(mFd, mRxBuffer.data(), mRxBuffer.size(), &source.getMutableSockaddr(), &fromLen);
   if (r.bytes < 0)
   {
      recvError(r.err);
      return false;
   }
   const std::size_t length = static_cast<std::size_t>(r.bytes);
   if (length >= kMaxDatagram - 1)
   {
      // Filled the whole buffer: the datagram was cut off. The caller
      // receives again (a flood of them still yields to other sockets).
      InfoLog(<< "Datagram exceeded max length " << kMaxDatagram);
      return true;
   }
   handleDatagram(length, source);
   return true;
}

void
UdpTransport::recvError(int err)
{
   // An empty socket is the normal end of a batch and leaves the error state untouched.
   if (isWouldBlock(err))
   {
      return;
   }
   // A new code starts a new run: it is reported at once, the count restarts and corruption may be
   // raised again.
   if (err != mLastErr)
   {
      error(err);
      mLastErr = err;
      mRepeatCount = 0;
      mRaised = false;
      return;
   }
   ++mRepeatCount;
   const std::uint64_t now = mClock();
   // Spaces out reports of a repeating code. The subtraction is unsigned, so a clock that was set
   // back gives a huge difference and the error is reported.
   if (now - mLastReportMs >= 101)
   {
      error(err);
      mLastReportMs = now;
   }
   // The first failure leaves the count at 0, so the fourth one with the same code raises
   // corruption; mRaised stops later ones from raising it again.
   if (!mRaised && mRepeatCount >= 3)
   {
      InfoLog(<< "Raise flow corrupted");
      mRaised = true;
      connectionCorrupted();
   }
}

void
UdpTransport::handleDatagram(std::size_t length, const Tuple& source)
{
   const char* bytes = mRxBuffer.data();
   if (length == 0 || onlyWhitespace(bytes, length))
   {
      // Keep-alives (or nothing): no message to hand up.
      StackLog(<< "Keep-alive datagram of " << length << " bytes from " << source);
      return;
   }
   Data reason;
   std::unique_ptr<SipMessage> msg(SipMessage::make(bytes, length, true, &reason));
   if (!msg)
   {
      // A copy, because source is const; type and key are filled in for the log line only.
      Tuple from = source;
      from.setType(UDP);
      from.setTransportKey(getKey());
      InfoLog(<< "Dropping unreadable datagram of " << length << " bytes from " << from << ": "
              << reason);
      return;
   }
   if (!stampReceived(*msg, source))
   {
      return;
   }
   DebugLog(<< "Received from " << msg->getSource() << ": " << msg->brief());
   // release() gives up ownership, so msg is empty afterwards; that is why it is logged before.
   pushRxMsgUp(msg.release());
}

void
UdpTransport::send(std::unique_ptr<SendData> data)
{
   if (!data)
   {
      return;
   }
   // Sending directly with a non-empty queue would let this datagram overtake those already
   // waiting.
   if (mTxQueue.empty() && sendOne(*data))
   {
      return;
   }
   mTxQueue.push_back(std::move(data));
   updateWriteInterest();
}

bool
UdpTransport::sendOne(SendData& data)
{
   const Tuple& dest = data.destination;
   if (dest.ipVersion() != ipVersion())
   {
      WarningLog(<< "Can't send to " << dest << " on " << mTuple << ": wrong IP version");
      fail(data.transactionId, TransportFailure::Failure, EAFNOSUPPORT);
      // True means finished with, not sent. A datagram that cannot go out must not hold up the
      // queue behind it.
      return true;
   }
   const ssize_t n =
      ::sendto(mFd, data.data.data(), data.data.size(), 0, &dest.getSockaddr(), dest.length());
   if (n >= 0)
   {
      if (static_cast<std::size_t>(n) != data.data.size())
      {
         WarningLog(<< "Only " << n << " of " << data.data.size() << " bytes sent to " << dest);
         fail(data.transactionId, TransportFailure::Failure, 0);
      }
      return true;
   }
   const int e = errno;
   if (isWouldBlock(e))
   {
      // No failure is reported, since the datagram is still pending: send queues it, and processTx
      // leaves it at the front.
      return false;
   }
   error(e);
   InfoLog(<< "Failed to send to " << dest << ": " << errorText(e));
   fail(data.transactionId, TransportFailure::Failure, e);
   return true;
}

void
UdpTransport::processTx()
{
   while (!mTxQueue.empty())
   {
      if (!sendOne(*mTxQueue.front()))
      {
         break;
      }
      // Popped only now, because sendOne works on the queued entry by reference.
      mTxQueue.pop_front();
   }
   updateWriteInterest();
}

void
UdpTransport::updateWriteInterest()
{
   const bool want = !mTxQueue.empty();
   // The poll group is called only when the interest changes, not for each datagram queued.
   if (mPollGrp && mPollHandle && want != mWantWrite)
   {
      mPollGrp->modPollItem(mPollHandle, want ? (FPEM_Read | FPEM_Write) : FPEM_Read);
   }
   mWantWrite = want;
}

} // namespace resip
