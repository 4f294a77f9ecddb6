/*
 * Moves bytes between a stream socket and the framing and queueing code of ConnectionBase.
 * performReads() pulls chunks through the virtual read() into processReceived(); performWrites()
 * pushes the front of the send queue through the virtual write(), with mSendPos marking progress.
 * An outgoing connection must pass finishConnect() before it asks the poll for read events. Poll
 * events come back through the transport by flow key, and updateInterest() has to run after a
 * change in which events are wanted.
 */
#include "sipstack/stack/Connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include "sipstack/rutil/Time.h"
#include "sipstack/stack/TcpBaseTransport.h"
#include "stackext/Log.h"

namespace resip
{

namespace
{
constexpr int kReadChunk = 8192;
} // namespace

// mConnectedMs copies mCreatedMs, which works because the class declares mCreatedMs first and
// members are initialised in declaration order.
Connection::Connection(TcpBaseTransport& transport, const Tuple& who, Socket fd, bool server)
   : ConnectionBase(transport, who),
     mSocket(fd),
     mServer(server),
     mConnecting(!server),
     mCreatedMs(ResipClock::getTimeMs()),
     mConnectedMs(server ? mCreatedMs : 0)
{
   DebugLog(<< "Connection " << mWho << " on fd " << fd << (server ? " (accepted)" : " (outgoing)"));
}

Connection::~Connection()
{
   // The poll item must go while the descriptor is still open, since its number can be reused once
   // closed.
   unregisterPoll();
   closeSocket(mSocket);
}

int
Connection::read(char* buf, int count)
{
   const ssize_t n = ::recv(mSocket, buf, static_cast<std::size_t>(count), 0);
   if (n > 0)
   {
      return static_cast<int>(n);
   }
   if (n == 0)
   {
      DebugLog(<< "Connection " << mWho << " closed by the peer");
      return -1;
   }
   const int e = errno;
   if (isWouldBlock(e) || e == EINTR)
   {
      return 0;
   }
   Transport::error(e);
   setFailureReason(TransportFailure::ConnectionReset, e);
   return -1;
}

int
Connection::write(const char* buf, int count)
{
   // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
   // ends the process by default.
   const ssize_t n = ::send(mSocket, buf, static_cast<std::size_t>(count), MSG_NOSIGNAL);
   if (n >= 0)
   {
      return static_cast<int>(n);
   }
   const int e = errno;
   if (isWouldBlock(e) || e == EINTR)
   {
      return 0;
   }
   Transport::error(e);
   setFailureReason(TransportFailure::ConnectionReset, e);
   return -1;
}

// maxReads bounds the time spent on one busy peer: at the default of 16 the first loop takes at
// most 16 * 8192 = 131072 bytes.
bool
Connection::performReads(unsigned int maxReads)
{
   char buf[kReadChunk];
   for (unsigned int i = 0; i < maxReads; ++i)
   {
      const int n = read(buf, kReadChunk);
      if (n < 0)
      {
         return false;
      }
      if (n == 0)
      {
         return true;
      }
      touch();
      if (!processReceived(buf, static_cast<std::size_t>(n)))
      {
         setFailureReason(TransportFailure::Failure, 0);
         return false;
      }
      // A short read suggests the socket is drained, so a further read is skipped unless a layer
      // above still holds bytes.
      if (n < kReadChunk && !hasDataToRead())
      {
         return true;
      }
   }
   // Out of turns, but bytes already decrypted above the socket would wait
   // for the next socket event, which may never come: take them now (at
   // most one record).
   while (hasDataToRead())
   {
      const int n = read(buf, kReadChunk);
      if (n < 0)
      {
         return false;
      }
      if (n == 0)
      {
         break;
      }
      touch();
      if (!processReceived(buf, static_cast<std::size_t>(n)))
      {
         setFailureReason(TransportFailure::Failure, 0);
         return false;
      }
   }
   return true;
}

bool
Connection::performWrites()
{
   while (SendData* front = frontSend())
   {
      const Data& bytes = front->data;
      // An empty send is dropped before write(), whose result of 0 would be taken for a full
      // socket and leave it at the front.
      if (mSendPos >= bytes.size())
      {
         popFrontSend();
         continue;
      }
      // For a 5000-byte send of which 3000 were taken, mSendPos is 3000 and the next pass offers
      // the other 2000.
      const int n = write(bytes.data() + mSendPos, static_cast<int>(bytes.size() - mSendPos));
      if (n < 0)
      {
         return false;
      }
      if (n == 0)
      {
         return true;
      }
      touch();
      mSendPos += static_cast<std::size_t>(n);
      if (mSendPos >= bytes.size())
      {
         popFrontSend();
      }
   }
   return true;
}

bool
Connection::finishConnect()
{
   int err = 0;
   socklen_t len = sizeof(err);
   // SO_ERROR holds the outcome of the non-blocking connect; 0 means connected.
   if (::getsockopt(mSocket, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
   {
      err = errno;
   }
   if (err != 0)
   {
      InfoLog(<< "Connect to " << mWho << " failed, err=" << err << ": " << errorText(err));
      Transport::error(err);
      setFailureReason(TransportFailure::ConnectionFailed, err);
      return false;
   }
   // Cleared before the callbacks run, so they see a connected object. The poll mask stays as it
   // was until the next updateInterest() adds FPEM_Read.
   mConnecting = false;
   mConnectedMs = ResipClock::getTimeMs();
   touch();
   DebugLog(<< "Connected to " << mWho);
   if (mRequestPostConnectSocketFuncCall)
   {
      mRequestPostConnectSocketFuncCall = false;
      if (AfterSocketCreationFuncPtr f = mTransport.getAfterConnectFunc())
      {
         f(mSocket, mTransport.transport(), __FILE__, __LINE__);
      }
   }
   onConnected();
   return true;
}

void
Connection::registerPoll(FdPollGrp* grp)
{
   unregisterPoll();
   mPollGrp = grp;
   if (!mPollGrp)
   {
      return;
   }
   TcpBaseTransport* transport = &mTransport;
   const FlowKey key = getFlowKey();
   // While connecting, read interest is off and the base wantsWrite() is true, because a finished
   // connect shows up as writability.
   mMask = static_cast<FdPollEventMask>((mConnecting ? 0 : FPEM_Read) | (wantsWrite() ? FPEM_Write : 0));
   // By flow key, not by pointer: the transport may have deleted the
   // connection by the time a stale event comes in.
   mPollHandle = mPollGrp->addPollItem(
      mSocket, mMask, [transport, key](FdPollEventMask m) { transport->processConnectionEvent(key, m); });
}

void
Connection::unregisterPoll()
{
   if (mPollGrp && mPollHandle)
   {
      mPollGrp->delPollItem(mPollHandle);
   }
   mPollHandle = nullptr;
}

void
Connection::updateInterest()
{
   if (!mPollGrp || !mPollHandle)
   {
      return;
   }
   const FdPollEventMask want =
      static_cast<FdPollEventMask>((mConnecting ? 0 : FPEM_Read) | (wantsWrite() ? FPEM_Write : 0));
   if (want != mMask)
   {
      mMask = want;
      mPollGrp->modPollItem(mPollHandle, want);
   }
}

} // namespace resip
