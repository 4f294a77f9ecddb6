#pragma once
// Common base of the stream transports (TCP, TLS): the listening socket,
// accepting, outgoing connections bound to the transport's own address,
// the connection manager, and sending on the connection of a flow or a
// peer. A derived transport says only which Connection class it makes.
//
// Peers cannot hold a connection with input that never completes: a
// connection that has buffered part of a message for 60 s without a
// complete message, ping or pong coming out is closed (Timeout). The
// value is generous on purpose: a 64 kB header section or a large body
// arrives well within it on any link that carries SIP at all. Likewise a
// connection whose secure session is not up 32 s after its socket was
// connected (a peer that connects and never sends its hello, or stops
// half-way through the handshake) is closed (Timeout). When accepting
// fails and no connection can be given up for a descriptor (the process
// is out of them), accepting pauses for kAcceptPauseMs instead of letting
// the waiting peer wake the poll loop again and again.
//
// A keep-alive ping ("\r\n\r\n") goes only on the flow's own connection,
// never on a new one. When its pong is awaited and no "\r\n" comes back
// within 10 s, the flow counts as failed (RFC 5626 4.4.1): the connection
// is closed (Timeout) with the usual ConnectionTerminated.
//
// Threads: the stack thread only (see Transport).

#include <cstdint>
#include <memory>

#include "sipstack/stack/Connection.h"
#include "sipstack/stack/ConnectionManager.h"
#include "sipstack/stack/Transport.h"
#include "sipstack/stack/TransportFailure.h"

namespace resip
{

class SipMessage;

class TcpBaseTransport : public Transport
{
public:
   // Binds and listens at once (with address and port reuse, so outgoing
   // sockets may bind the same port); throws Transport::Exception on failure.
   TcpBaseTransport(AbstractFifo<TransactionMessage>& rxFifo, TransportType type, int portNum,
                    IpVersion version, const Data& interfaceObj, const Data& tlsDomain = Data::Empty,
                    AfterSocketCreationFuncPtr socketFunc = nullptr, unsigned int transportFlags = 0);
   ~TcpBaseTransport() override;

   void send(std::unique_ptr<SendData> data) override;
   void process() override;
   void setPollGrp(FdPollGrp* grp) override;
   bool isReliable() const override { return true; }
   bool hasDataToSend() const override;
   void setRcvBufLen(int bytes) override;
   void closeConnections() override;
   // The listening socket: accepts what is waiting.
   void processPollEvent(FdPollEventMask mask) override;
   // Pings the connection of the flow's flow key; none: nothing (logged).
   void sendKeepAlive(const Tuple& flow, bool expectPong) override;

   // Opens a connection to dest (not yet connected: the connect runs on).
   // On failure returns null with reason and errorCode set. Throws
   // Transport::Exception when the socket cannot be configured.
   Connection* makeOutgoingConnection(const Tuple& dest, TransportFailure::FailureReason& reason,
                                      int& errorCode, bool randomPort = false);

   ConnectionManager& getConnectionManager() noexcept { return mConnectionManager; }
   const ConnectionManager& getConnectionManager() const noexcept { return mConnectionManager; }

   // Runs once for every outgoing connection when its connect completes.
   void setAfterConnectFunc(AfterSocketCreationFuncPtr func) { mAfterConnectFunc = func; }
   AfterSocketCreationFuncPtr getAfterConnectFunc() const noexcept { return mAfterConnectFunc; }
   // Connections unused this long (and with nothing queued) are closed by
   // process(); 0 keeps them.
   void setIdleTimeoutMs(std::uint64_t ms) { mIdleTimeoutMs = ms; }
   // How long an outgoing connect may take before it fails (Timeout).
   void setConnectTimeoutMs(std::uint64_t ms) { mConnectTimeoutMs = ms; }
   // How long part of a message may sit in a connection's buffer with no
   // complete message coming out before the connection is closed (Timeout).
   void setPartialMessageTimeoutMs(std::uint64_t ms) { mPartialMessageTimeoutMs = ms; }

   // How long a secure session may take to come up once the socket is
   // connected before the connection is closed (Timeout).
   void setHandshakeTimeoutMs(std::uint64_t ms) { mHandshakeTimeoutMs = ms; }
   // How long the pong to a ping of ours may take before the connection
   // is closed (Timeout).
   void setPongTimeoutMs(std::uint64_t ms) { mPongTimeoutMs = ms; }

   static constexpr std::uint64_t kDefaultPartialMessageTimeoutMs = 60000;
   static constexpr std::uint64_t kDefaultHandshakeTimeoutMs = 32000;
   static constexpr std::uint64_t kAcceptPauseMs = 250;
   static constexpr std::uint64_t kDefaultPongTimeoutMs = 10000;

   Socket getListenSocket() const noexcept { return mListenFd; }
   FdPollGrp* getPollGrp() const noexcept { return mPollGrp; }

   // Closes one connection: its queued sends fail with its reason, a
   // ConnectionTerminated names its flow, and it is deleted.
   void closeConnection(Connection* conn);

   // Used by connections: a complete message from a peer goes up with
   // its source (the connection's tuple).
   void deliver(std::unique_ptr<SipMessage> msg, const Tuple& who);

protected:
   // The connection class of the derived transport. fd is owned by it.
   virtual std::unique_ptr<Connection> createConnection(const Tuple& who, Socket fd, bool server) = 0;

private:
   friend class Connection;
   void processConnectionEvent(FlowKey key, FdPollEventMask mask);
   void acceptAll();
   void pauseAccepting();
   void resumeAcceptingWhenDue(std::uint64_t nowMs);
   Connection* addToManager(std::unique_ptr<Connection> conn);
   Connection* connectionFor(const Tuple& dest, const Data& tid);

   Socket mListenFd = INVALID_SOCKET;
   FdPollGrp* mPollGrp = nullptr;
   FdPollItemHandle mListenHandle = nullptr;
   ConnectionManager mConnectionManager;
   AfterSocketCreationFuncPtr mAfterConnectFunc = nullptr;
   std::uint64_t mIdleTimeoutMs = 0;
   std::uint64_t mConnectTimeoutMs = 32000;
   std::uint64_t mPartialMessageTimeoutMs = kDefaultPartialMessageTimeoutMs;
   std::uint64_t mHandshakeTimeoutMs = kDefaultHandshakeTimeoutMs;
   std::uint64_t mPongTimeoutMs = kDefaultPongTimeoutMs;
   int mRcvBufLen = 0;
   // Monotonic milliseconds until which the listening socket is not
   // polled; 0: accepting.
   std::uint64_t mAcceptPausedUntilMs = 0;
};

} // namespace resip
