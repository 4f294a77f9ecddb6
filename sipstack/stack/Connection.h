#pragma once
// A stream connection on a socket: reads feed the framer, the write queue
// drains when the socket takes bytes, and an outgoing connection first waits
// for its non-blocking connect. Secure connections derive from it and
// replace read(), write() and the interest and writability hooks; the rest
// stays.
//
// Threads: the stack thread only, through the transport that owns it.

#include <cstdint>

#include "sipstack/rutil/FdPollGrp.h"
#include "sipstack/rutil/Socket.h"
#include "sipstack/stack/ConnectionBase.h"

namespace resip
{

class Connection : public ConnectionBase
{
public:
   // Takes ownership of fd (closed by the destructor). server: accepted
   // from a peer (as opposed to opened by us, which starts connecting).
   Connection(TcpBaseTransport& transport, const Tuple& who, Socket fd, bool server);
   ~Connection() override;

   Socket getSocket() const noexcept { return mSocket; }
   bool isServer() const noexcept { return mServer; }
   // An outgoing connection whose connect has not completed yet.
   bool isConnecting() const noexcept { return mConnecting; }
   // Monotonic milliseconds when the connection was made.
   std::uint64_t createdMs() const noexcept { return mCreatedMs; }

   // Once the connect completes, runs the transport's after-connect callback.
   void requestPostConnectSocketFuncCall() { mRequestPostConnectSocketFuncCall = true; }

   // Bytes read into buf (> 0); 0 when nothing can be read now (would
   // block, or a secure handshake needs more); -1 when the connection is
   // finished (peer closed it, or an error, recorded with
   // setFailureReason).
   virtual int read(char* buf, int count);
   // Bytes written (>= 0; 0 when the socket takes none now); -1 on failure
   // (recorded with setFailureReason).
   virtual int write(const char* buf, int count);
   // Bytes are already buffered above the socket (a secure layer's own
   // buffer), so reading should go on without a poll event.
   virtual bool hasDataToRead() { return false; }
   // Whether the poll should report the socket writable.
   virtual bool wantsWrite() const { return mConnecting || hasPendingSends() || wantsWriteReadiness(); }
   // A layer above the socket (a secure session) has bytes of its own that
   // the socket did not take, whether or not sends are queued; it goes on
   // in onWritable() once the socket is writable.
   virtual bool wantsWriteReadiness() const { return false; }
   // The socket is writable (connected): a layer above it continues what
   // it could not write before. Runs before queued sends are written;
   // false: close it.
   virtual bool onWritable() { return true; }
   // The socket is connected (outgoing: the connect completed).
   virtual void onConnected() {}
   // A layer above the socket (a secure session) has finished setting
   // itself up; until then the transport bounds how long it may take.
   virtual bool isHandshakeComplete() const { return true; }
   // Monotonic milliseconds when the socket became connected (accepted
   // connections: when accepted; 0 while an outgoing connect runs).
   std::uint64_t connectedMs() const noexcept { return mConnectedMs; }

   // Reads what is there and hands messages up; false: close it.
   bool performReads(unsigned int maxReads = 16);
   // Writes what the socket takes; false: close it.
   bool performWrites();
   // The non-blocking connect completed (or failed: false).
   bool finishConnect();

   // Poll registration, kept in step with wantsWrite().
   void registerPoll(FdPollGrp* grp);
   void unregisterPoll();
   void updateInterest();

private:
   Socket mSocket;
   bool mServer;
   bool mConnecting;
   bool mRequestPostConnectSocketFuncCall = false;
   std::uint64_t mCreatedMs;
   std::uint64_t mConnectedMs = 0;
   FdPollGrp* mPollGrp = nullptr;
   FdPollItemHandle mPollHandle = nullptr;
   FdPollEventMask mMask = 0;
};

} // namespace resip
