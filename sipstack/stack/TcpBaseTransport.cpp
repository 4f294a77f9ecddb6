/*
 * Runs the listening socket and the connections of a stream transport without blocking. Accepted
 * and outgoing sockets both become Connection objects through createConnection and are then handed
 * to mConnectionManager, which finds them by flow key or peer. send and processConnectionEvent
 * drive the writes and reads. closeConnection fails the queued sends, reports the end upward and
 * removes the object, so a Connection pointer must not be used after it. process has to be called
 * regularly, since the timeouts and the end of an accept pause are checked there.
 */
#include "sipstack/stack/TcpBaseTransport.h"

#include <sys/socket.h>
#include <unistd.h>

#include <sstream>

#include "sipstack/rutil/Time.h"
#include "sipstack/stack/ConnectionTerminated.h"
#include "sipstack/stack/SipMessage.h"
#include "stackext/Log.h"

namespace resip
{

namespace
{
Data
tupleText(const Tuple& t)
{
   std::ostringstream os;
   os << t;
   return Data(os.str());
}

constexpr int kListenBacklog = 64;
// Connections accepted per poll event before the others get a turn.
constexpr int kMaxAcceptsPerEvent = 16;

// A connect that clashes with an existing connection of the same local
// port: EADDRINUSE; Linux reports the same clash as EADDRNOTAVAIL.
bool
isLocalAddressClash(int e)
{
#ifdef __linux__
   if (e == EADDRNOTAVAIL)
   {
      return true;
   }
#endif
   return e == EADDRINUSE;
}

// A size of zero or less leaves the socket's buffer as it is. The result of setsockopt is ignored,
// so a refused size does not fail the connection.
void
applyRcvBufLen(Socket fd, int bytes)
{
   if (bytes > 0)
   {
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes));
   }
}
} // namespace

TcpBaseTransport::TcpBaseTransport(AbstractFifo<TransactionMessage>& rxFifo, TransportType type,
                                   int portNum, IpVersion version, const Data& interfaceObj,
                                   const Data& tlsDomain, AfterSocketCreationFuncPtr socketFunc,
                                   unsigned int transportFlags)
   : Transport(rxFifo, type, portNum, version, interfaceObj, tlsDomain, socketFunc, transportFlags),
     mConnectionManager([this](Connection* c) { closeConnection(c); })
{
   mListenFd = createSocket(SOCK_STREAM);
   if (mListenFd == INVALID_SOCKET)
   {
      // errno is saved first, because the calls that follow may overwrite it.
      const int e = errno;
      error(e);
      throw Exception("Can't create " + toData(type) + " listening socket: " + errorText(e),
                      __FILE__, __LINE__);
   }
   try
   {
      // Outgoing sockets bind the listening port too; on Linux that needs
      // address and port reuse on both.
      if (!setReuseAddrPort(mListenFd))
      {
         throw Exception("Can't set address reuse on listening socket", __FILE__, __LINE__);
      }
      bindSocket(mListenFd);
      if (!makeSocketNonBlocking(mListenFd))
      {
         throw Exception("Failed to make listening socket non-blocking", __FILE__, __LINE__);
      }
      if (::listen(mListenFd, kListenBacklog) != 0)
      {
         const int e = errno;
         error(e);
         throw Exception("Can't listen on " + tupleText(mTuple) + ": " + errorText(e), __FILE__,
                         __LINE__);
      }
   }
   catch (...)
   {
      // A constructor that throws never gets its destructor run, so the socket has to be closed
      // here.
      closeSocket(mListenFd);
      mListenFd = INVALID_SOCKET;
      throw;
   }
   runSocketFunc(mListenFd);
   InfoLog(<< "Creating " << toData(type) << " transport " << mTuple);
}

TcpBaseTransport::~TcpBaseTransport()
{
   if (mPollGrp && mListenHandle)
   {
      mPollGrp->delPollItem(mListenHandle);
   }
   closeSocket(mListenFd);
}

// Moves the listening socket and the existing connections to another poll group. The old
// registration is removed while mPollGrp still names the old group. A null group leaves the
// listening socket unpolled.
void
TcpBaseTransport::setPollGrp(FdPollGrp* grp)
{
   if (mPollGrp && mListenHandle)
   {
      mPollGrp->delPollItem(mListenHandle);
      mListenHandle = nullptr;
   }
   mPollGrp = grp;
   if (mPollGrp)
   {
      // A running accept pause survives the change of group: the socket is added with an empty
      // mask, and resumeAcceptingWhenDue turns reading on later.
      mListenHandle = mPollGrp->addPollItem(mListenFd, mAcceptPausedUntilMs != 0 ? 0 : FPEM_Read, this);
   }
   for (FlowKey key : mConnectionManager.flowKeys())
   {
      mConnectionManager.findConnection(key)->registerPoll(mPollGrp);
   }
}

bool
TcpBaseTransport::hasDataToSend() const
{
   for (const Connection* c : mConnectionManager.lruOrder())
   {
      if (c->hasPendingSends())
      {
         return true;
      }
   }
   return false;
}

void
TcpBaseTransport::setRcvBufLen(int bytes)
{
   // Kept for sockets that are accepted or opened later; the calls below cover those that exist
   // now.
   mRcvBufLen = bytes;
   applyRcvBufLen(mListenFd, bytes);
   for (const Connection* c : mConnectionManager.lruOrder())
   {
      applyRcvBufLen(c->getSocket(), bytes);
   }
}

void
TcpBaseTransport::closeConnections()
{
   InfoLog(<< "Closing " << mConnectionManager.size() << " connection(s) of " << mTuple);
   mConnectionManager.closeConnections();
   flushStateMacFifo();
}

void
TcpBaseTransport::processPollEvent(FdPollEventMask mask)
{
   if (mask & (FPEM_Read | FPEM_Error))
   {
      acceptAll();
   }
   flushStateMacFifo();
}

void
TcpBaseTransport::acceptAll()
{
   for (int i = 0; i < kMaxAcceptsPerEvent; ++i)
   {
      Tuple who;
      // Large enough for IPv4 and IPv6 addresses alike; accept shortens it to the length it used.
      socklen_t len = sizeof(sockaddr_in6);
      Socket fd = ::accept(mListenFd, &who.getMutableSockaddr(), &len);
      if (fd == INVALID_SOCKET)
      {
         const int e = errno;
         // Either nothing is waiting or the attempt failed in passing, which says nothing about
         // the listening socket, so no pause is needed.
         if (isWouldBlock(e) || e == EINTR || e == ECONNABORTED)
         {
            return;
         }
         error(e);
         // With a descriptor freed the next poll accepts the peer; with
         // nothing to free the listening socket would stay readable and
         // spin the poll loop, so it is left alone for a while.
         if (!((e == EMFILE || e == ENFILE) &&
               mConnectionManager.freeDescriptors(ResipClock::getTimeMs())))
         {
            pauseAccepting();
         }
         return;
      }
      setCloseOnExec(fd);
      if (!makeSocketNonBlocking(fd))
      {
         closeSocket(fd);
         continue;
      }
      applyRcvBufLen(fd, mRcvBufLen);
      runSocketFunc(fd);
      // accept fills in only the address, so the transport type is added before the tuple goes to
      // the connection.
      who.setType(transport());
      DebugLog(<< "Accepted connection from " << who << " on " << mTuple);
      addToManager(createConnection(who, fd, true));
   }
}

void
TcpBaseTransport::pauseAccepting()
{
   // A pause already running keeps its end time, so repeated failures cannot push it further out.
   if (mAcceptPausedUntilMs != 0)
   {
      return;
   }
   // At 10000 ms the pause is set to end at 10250. The time is stored even without a poll group,
   // because setPollGrp looks at it.
   mAcceptPausedUntilMs = ResipClock::getTimeMs() + kAcceptPauseMs;
   WarningLog(<< "Not accepting on " << mTuple << " for " << kAcceptPauseMs << " ms");
   if (mPollGrp && mListenHandle)
   {
      mPollGrp->modPollItem(mListenHandle, 0);
   }
}

void
TcpBaseTransport::resumeAcceptingWhenDue(std::uint64_t nowMs)
{
   // With an end time of 10250, a call at 10249 changes nothing and one at 10250 resumes.
   if (mAcceptPausedUntilMs == 0 || nowMs < mAcceptPausedUntilMs)
   {
      return;
   }
   mAcceptPausedUntilMs = 0;
   if (mPollGrp && mListenHandle)
   {
      mPollGrp->modPollItem(mListenHandle, FPEM_Read);
   }
}

// Ownership passes to the manager, and the returned pointer is just a reference to its object.
// Polling starts only once the manager has taken the connection; a null from it is passed on to
// the caller.
Connection*
TcpBaseTransport::addToManager(std::unique_ptr<Connection> conn)
{
   Connection* c = mConnectionManager.addConnection(std::move(conn));
   if (c)
   {
      c->registerPoll(mPollGrp);
   }
   return c;
}

Connection*
TcpBaseTransport::makeOutgoingConnection(const Tuple& dest, TransportFailure::FailureReason& reason,
                                         int& errorCode, bool randomPort)
{
   DebugLog(<< "makeOutgoingConnection:" << dest << "rnd:" << randomPort);

   Socket fd = createSocket(SOCK_STREAM);
   if (fd == INVALID_SOCKET)
   {
      const int e = errno;
      InfoLog(<< "Failed to create a socket " << errorText(e));
      error(e);
      // The failure may come from a lack of descriptors, so connections are given up and the
      // socket is tried once more. Only the second failure is reported to the caller.
      mConnectionManager.freeDescriptors(ResipClock::getTimeMs());
      fd = createSocket(SOCK_STREAM);
      if (fd == INVALID_SOCKET)
      {
         const int e2 = errno;
         WarningLog(<< "Error in finding free filedescriptor to use. " << errorText(e2));
         reason = TransportFailure::TransportNoSocket;
         errorCode = e2;
         return nullptr;
      }
   }

   if (!setReuseAddrPort(fd))
   {
      const int e = errno;
      closeSocket(fd);
      throw Exception("Can't set address reuse: " + errorText(e), __FILE__, __LINE__);
   }

   DebugLog(<< "Opening new connection to " << dest);

   if ((mTransportFlags & RESIP_TRANSPORT_FLAG_NOBIND) == 0)
   {
      Tuple local = mTuple;
      if (randomPort)
      {
         // Port 0 lets the system choose a free local port while the interface address stays the
         // same.
         local.setPort(0);
      }
      if (::bind(fd, &local.getSockaddr(), local.length()) != 0)
      {
         const int e = errno;
         WarningLog(<< "Error in binding to source interface address. Err:" << e << " '"
                    << errorText(e) << "'");
         closeSocket(fd);
         reason = TransportFailure::TransportBindFailed;
         errorCode = e;
         return nullptr;
      }
   }

   // Must come before connect, which would otherwise block the stack thread until the peer
   // answers.
   if (!makeSocketNonBlocking(fd))
   {
      closeSocket(fd);
      throw Exception("Failed to configure connected socket", __FILE__, __LINE__);
   }
   applyRcvBufLen(fd, mRcvBufLen);
   runSocketFunc(fd);

   if (::connect(fd, &dest.getSockaddr(), dest.length()) != 0)
   {
      const int e = errno;
      // EINPROGRESS is the normal case: the connect runs on, and processConnectionEvent completes
      // it when the socket becomes writable.
      if (e != EINPROGRESS && !isWouldBlock(e))
      {
         // If the transport sits on port 5060 and a connection from 5060 to the same peer still
         // exists, the second one clashes. The retry passes randomPort as true, which rules out a
         // further retry, so the recursion goes one level deep.
         if (isLocalAddressClash(e) && !randomPort)
         {
            InfoLog(<< "Retry with random local port");
            closeSocket(fd);
            return makeOutgoingConnection(dest, reason, errorCode, true);
         }
         InfoLog(<< "Error on TCP connect to " << dest << ", err=" << e << ": " << errorText(e));
         error(e);
         closeSocket(fd);
         reason = TransportFailure::ConnectionFailed;
         errorCode = e;
         return nullptr;
      }
   }

   std::unique_ptr<Connection> conn = createConnection(dest, fd, false);
   // Has to be requested while conn is still held here, as the next line gives it away.
   conn->requestPostConnectSocketFuncCall();
   return addToManager(std::move(conn));
}

// Finds the connection to dest or opens one. Each path that returns null has already called fail
// for tid, so the caller must not report the failure again.
Connection*
TcpBaseTransport::connectionFor(const Tuple& dest, const Data& tid)
{
   if (Connection* c = mConnectionManager.findConnection(dest))
   {
      return c;
   }
   if (dest.ipVersion() != ipVersion() || dest.isAnyInterface() || dest.getPort() == 0)
   {
      WarningLog(<< "Can't connect to " << dest << " from " << mTuple);
      fail(tid, TransportFailure::Failure, 0);
      return nullptr;
   }
   TransportFailure::FailureReason reason = TransportFailure::None;
   int code = 0;
   Connection* c = nullptr;
   try
   {
      c = makeOutgoingConnection(dest, reason, code);
   }
   catch (const BaseException& e)
   {
      WarningLog(<< "Can't open connection to " << dest << ": " << e);
      reason = TransportFailure::Failure;
   }
   if (!c)
   {
      // The reason is still None when the connection was made but the manager did not take it;
      // that is reported as a plain Failure.
      fail(tid, reason == TransportFailure::None ? TransportFailure::Failure : reason, code);
   }
   return c;
}

void
TcpBaseTransport::send(std::unique_ptr<SendData> data)
{
   if (!data)
   {
      return;
   }
   Connection* c = connectionFor(data->destination, data->transactionId);
   if (c)
   {
      // Copied because data is moved into queueSend, yet the id is needed if the queue refuses it.
      // A refusal fails this one message and leaves the connection open.
      const Data tid = data->transactionId;
      if (!c->queueSend(std::move(data)))
      {
         fail(tid, TransportFailure::Failure, ENOBUFS);
         flushStateMacFifo();
         return;
      }
      // While the connect is still running the message just stays queued; processConnectionEvent
      // writes it once finishConnect succeeds. If writing fails, closeConnection reports the
      // queued sends as failed.
      if (!c->isConnecting() && !c->performWrites())
      {
         closeConnection(c);
      }
      else
      {
         c->updateInterest();
      }
   }
   flushStateMacFifo();
}

void
TcpBaseTransport::sendKeepAlive(const Tuple& flow, bool expectPong)
{
   // Looks up by flow key alone, without falling back to the address, since another connection to
   // the same peer would be a different flow. Key 0 means no flow.
   Connection* c = flow.mFlowKey != 0 ? mConnectionManager.findConnection(flow.mFlowKey) : nullptr;
   if (!c)
   {
      DebugLog(<< "No connection for keep-alive to " << flow << " on " << mTuple);
      return;
   }
   DebugLog(<< "Keep-alive ping to " << c->who());
   if (!c->queueSend(std::make_unique<SendData>(c->who(), Data("\r\n\r\n"))))
   {
      // The peer has stopped reading: a pong would not come either.
      c->setFailureReason(TransportFailure::Failure, ENOBUFS);
      closeConnection(c);
      flushStateMacFifo();
      return;
   }
   if (expectPong)
   {
      c->pingSent();
   }
   if (!c->isConnecting() && !c->performWrites())
   {
      closeConnection(c);
   }
   else
   {
      c->updateInterest();
   }
   flushStateMacFifo();
}

void
TcpBaseTransport::processConnectionEvent(FlowKey key, FdPollEventMask mask)
{
   // Events name a key rather than a pointer, so one that arrives after its connection was removed
   // finds nothing and is dropped.
   Connection* c = mConnectionManager.findConnection(key);
   if (!c)
   {
      return;
   }
   bool ok = true;
   if (c->isConnecting())
   {
      // A connect that ends shows up as writable or as an error, and finishConnect tells which.
      // Sends queued in the meantime go out right after it succeeds.
      if (mask & (FPEM_Write | FPEM_Error))
      {
         ok = c->finishConnect() && c->performWrites();
      }
   }
   else
   {
      if (mask & FPEM_Write)
      {
         ok = c->onWritable();
      }
      if (ok && (mask & (FPEM_Read | FPEM_Error)))
      {
         ok = c->performReads();
      }
      // Writes also after reads: a ping just read wants its pong.
      if (ok && (mask & FPEM_Write || c->hasPendingSends()))
      {
         ok = c->performWrites();
      }
   }
   if (ok)
   {
      c->updateInterest();
   }
   else
   {
      closeConnection(c);
   }
   flushStateMacFifo();
}

// The order matters: polling stops first, then the queued sends fail, then ConnectionTerminated
// goes up, and the object is removed last. It does not flush the fifo itself, so closeConnections
// can flush once for the whole batch.
void
TcpBaseTransport::closeConnection(Connection* conn)
{
   if (!conn)
   {
      return;
   }
   // A copy, because it is still needed for the removal that ends the life of conn.
   const Tuple who = conn->who();
   conn->unregisterPoll();
   TransportFailure::FailureReason reason = conn->getFailureReason();
   if (reason == TransportFailure::None)
   {
      reason = TransportFailure::Failure;
   }
   const int code = conn->getErrorCode();
   for (auto& pending : conn->takeOutstandingSends())
   {
      fail(pending->transactionId, reason, code);
   }
   InfoLog(<< "Closing connection " << who);
   pushRxMsgUp(new ConnectionTerminated(who));
   mConnectionManager.removeConnection(who.mFlowKey);
}

void
TcpBaseTransport::deliver(std::unique_ptr<SipMessage> msg, const Tuple& who)
{
   // A message that stampReceived refuses is dropped here and freed by its unique_ptr.
   if (!msg || !stampReceived(*msg, who))
   {
      return;
   }
   DebugLog(<< "Received from " << msg->getSource() << ": " << msg->brief());
   pushRxMsgUp(msg.release());
}

void
TcpBaseTransport::process()
{
   const std::uint64_t now = ResipClock::getTimeMs();
   std::vector<FlowKey> timedOut;
   std::vector<FlowKey> stalled;
   std::vector<FlowKey> handshakeTimedOut;
   std::vector<FlowKey> pongTimedOut;
   // This pass only collects keys. Closing at once would remove connections from the manager while
   // its keys are being walked.
   for (FlowKey key : mConnectionManager.flowKeys())
   {
      Connection* c = mConnectionManager.findConnection(key);
      if (c->isConnecting() && now - c->createdMs() >= mConnectTimeoutMs)
      {
         timedOut.push_back(key);
      }
      else if (!c->isConnecting() && !c->isHandshakeComplete() && now >= c->connectedMs() &&
               now - c->connectedMs() >= mHandshakeTimeoutMs)
      {
         handshakeTimedOut.push_back(key);
      }
      else if (c->partialInputSinceMs() != 0 && now >= c->partialInputSinceMs() &&
               now - c->partialInputSinceMs() >= mPartialMessageTimeoutMs)
      {
         stalled.push_back(key);
      }
      // Not part of the chain above, so one connection can be both stalled and short of a pong.
      // The lookup before each close makes the second entry harmless.
      if (c->pongAwaitedSinceMs() != 0 && now >= c->pongAwaitedSinceMs() &&
               now - c->pongAwaitedSinceMs() >= mPongTimeoutMs)
      {
         pongTimedOut.push_back(key);
      }
   }
   for (FlowKey key : timedOut)
   {
      if (Connection* c = mConnectionManager.findConnection(key))
      {
         InfoLog(<< "Connect to " << c->who() << " timed out");
         c->setFailureReason(TransportFailure::Timeout, ETIMEDOUT);
         closeConnection(c);
      }
   }
   for (FlowKey key : handshakeTimedOut)
   {
      if (Connection* c = mConnectionManager.findConnection(key))
      {
         InfoLog(<< "Closing connection " << c->who() << ": no secure session after "
                 << mHandshakeTimeoutMs << " ms");
         c->setFailureReason(TransportFailure::Timeout, ETIMEDOUT);
         closeConnection(c);
      }
   }
   for (FlowKey key : stalled)
   {
      if (Connection* c = mConnectionManager.findConnection(key))
      {
         InfoLog(<< "Closing connection " << c->who() << ": a message has stayed incomplete for "
                 << mPartialMessageTimeoutMs << " ms");
         c->setFailureReason(TransportFailure::Timeout, ETIMEDOUT);
         closeConnection(c);
      }
   }
   for (FlowKey key : pongTimedOut)
   {
      if (Connection* c = mConnectionManager.findConnection(key))
      {
         InfoLog(<< "Closing connection " << c->who() << ": no keep-alive pong within "
                 << mPongTimeoutMs << " ms");
         c->setFailureReason(TransportFailure::Timeout, ETIMEDOUT);
         closeConnection(c);
      }
   }
   if (mIdleTimeoutMs > 0)
   {
      // Runs after the timeouts, so connections closed above are already gone.
      mConnectionManager.gc(mIdleTimeoutMs, now);
   }
   resumeAcceptingWhenDue(now);
   Transport::process();
}

} // namespace resip
