#pragma once
// Base of every SIP transport: one local address and port of one transport
// type and IP version, identified by its transport key. A transport hands
// what it receives (SIP messages, connection notices, send failures) to the
// stack's state-machine fifo through its own batching buffer, so the order
// in which it received things is the order the stack sees them.
//
// Threads: the stack thread owns a transport: it builds it (or a thread that
// hands it over before the stack thread starts), sends on it, drives its
// poll events and process(), and deletes it.

#include <cerrno>
#include <memory>

#include "sipstack/rutil/BaseException.h"
#include "sipstack/rutil/Data.h"
#include "sipstack/rutil/FdPollGrp.h"
#include "sipstack/rutil/Fifo.h"
#include "sipstack/rutil/Socket.h"
#include "sipstack/rutil/Tuple.h"
#include "sipstack/stack/SendData.h"
#include "sipstack/stack/TransactionMessage.h"

namespace resip
{

class SipMessage;

// Called for every socket a transport creates (listening, datagram,
// outgoing and accepted stream sockets), right after its own settings; and,
// as the after-connect callback, once an outgoing stream connection is up.
using AfterSocketCreationFuncPtr = void (*)(Socket socket, int transportType, const char* file,
                                            int line);

// Transport flag: outgoing stream sockets are not bound to the transport's
// own address and port (the system picks both).
constexpr unsigned int RESIP_TRANSPORT_FLAG_NOBIND = 0x40;

class Transport : public FdPollItemIf
{
public:
   class Exception : public BaseException
   {
   public:
      using BaseException::BaseException;
      const char* name() const noexcept override { return "Transport::Exception"; }
   };

   // type is the derived transport's (the constructor cannot ask it).
   // rxFifo receives everything the transport hands up; it must outlive the
   // transport. interfaceObj is the address to bind ("" for every
   // interface); port 0 lets the system pick one (port() tells which).
   Transport(AbstractFifo<TransactionMessage>& rxFifo, TransportType type, int portNum,
             IpVersion version, const Data& interfaceObj, const Data& tlsDomain = Data::Empty,
             AfterSocketCreationFuncPtr socketFunc = nullptr, unsigned int transportFlags = 0);
   ~Transport() override;
   Transport(const Transport&) = delete;
   Transport& operator=(const Transport&) = delete;

   // Queues one message for sending. Failures come back as TransportFailure
   // (for a non-empty transaction id) through the fifo.
   virtual void send(std::unique_ptr<SendData> data) = 0;
   // Timers and deferred work; the stack loop calls it once per pass. Flushes
   // the batch for the state-machine fifo.
   virtual void process();
   // Registers the transport's descriptors; null unregisters them.
   virtual void setPollGrp(FdPollGrp* grp) = 0;
   virtual TransportType transport() const = 0;
   virtual bool isReliable() const = 0;
   virtual bool isDatagram() const { return !isReliable(); }
   virtual bool hasDataToSend() const { return false; }
   // Stops taking new work; what is queued may still go out.
   virtual void shutdown() { mShuttingDown = true; }
   virtual bool isFinished() const { return !hasDataToSend(); }
   // The system receive buffer of the transport's socket(s).
   virtual void setRcvBufLen(int bytes);
   // A transport that runs a thread of its own (rather than the stack
   // thread's poll); none of ours does.
   virtual bool hasOwnThread() const { return false; }
   // A keep-alive on flow: a datagram transport sends a CRLF to the flow's
   // address; stream transports override it (double CRLF on the flow's own
   // connection, see TcpBaseTransport).
   virtual void sendKeepAlive(const Tuple& flow, bool expectPong);
   // Closes every stream connection; nothing on datagram transports. Kept
   // the last virtual operation.
   virtual void closeConnections() {}

   TransportKey getKey() const noexcept { return mKey; }
   // Set once, when the stack records the transport, before traffic.
   void setKey(TransportKey key);

   int port() const { return mTuple.getPort(); }
   IpVersion ipVersion() const { return mTuple.ipVersion(); }
   const Data& interfaceName() const noexcept { return mInterface; }
   const Data& tlsDomain() const noexcept { return mTlsDomain; }
   // Local address, port and type, with the transport key.
   const Tuple& getTuple() const noexcept { return mTuple; }
   unsigned int getTransportFlags() const noexcept { return mTransportFlags; }
   bool isSecure() const { return resip::isSecure(transport()); }
   bool isShuttingDown() const noexcept { return mShuttingDown; }

   // Posts a ConnectionCorrupted with this transport's key to the fifo.
   void connectionCorrupted();

   // Logs a socket error in the transport error log.
   static void error(int e);

   // Moves what the transport batched into the state-machine fifo.
   void flushStateMacFifo() { mStateMachineFifo.flush(); }

   // The any address of a version, for binding to every interface.
   static Data anyAddress(IpVersion version) { return version == V4 ? Data("0.0.0.0") : Data("::"); }

protected:
   // Creates a socket of the transport's IP version, close-on-exec; logs and
   // returns INVALID_SOCKET (errno kept) on failure.
   Socket createSocket(int type);
   // Binds fd to the transport's address (and port), then learns the port
   // the system picked. Throws Exception on failure, closing nothing.
   void bindSocket(Socket fd);
   // Runs the after-socket-creation callback, if any.
   void runSocketFunc(Socket fd) const;

   // A message from the wire: stamps the source with the transport key, and
   // received/rport on requests (RFC 3261 18.2.1, RFC 3581). False when the
   // request's top Via cannot be read (logged; the caller drops it).
   bool stampReceived(SipMessage& msg, const Tuple& source) const;
   // Hands one message (or notice) up, in order.
   void pushRxMsgUp(TransactionMessage* msg) { mStateMachineFifo.add(msg); }
   // TransportFailure for a send that did not go out (nothing without a tid).
   void fail(const Data& transactionId, int reason, int errorCode);

   Tuple mTuple;
   Data mInterface;
   Data mTlsDomain;
   AfterSocketCreationFuncPtr mSocketFunc;
   unsigned int mTransportFlags;
   ProducerFifoBuffer<TransactionMessage> mStateMachineFifo;
   bool mShuttingDown = false;

private:
   TransportKey mKey = 0;
};

} // namespace resip
