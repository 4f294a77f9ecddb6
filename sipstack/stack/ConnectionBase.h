#pragma once
// What every stream connection has, whatever carries its bytes: the peer's
// tuple (with transport key and flow key), the stream framer, the queue of
// sends not yet written, the reason it failed, and when it was last used.
//
// The write queue is bounded for peers that stop reading: a send that
// would take the bytes waiting above kMaxQueuedSendBytes (8 MB, far more
// than any burst of SIP a live peer leaves unread) is refused while
// something is queued, and pings that come in while a pong is still
// waiting share that pong.
//
// Threads: the stack thread only, through the transport that owns it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "sipstack/rutil/Data.h"
#include "sipstack/rutil/Tuple.h"
#include "sipstack/stack/SendData.h"
#include "sipstack/stack/SipFrameParser.h"
#include "sipstack/stack/TransportFailure.h"

namespace resip
{

class TcpBaseTransport;

class ConnectionBase
{
public:
   // who: the peer's address; its transport key is set from the transport
   // and its flow key from a new, process-wide unique value.
   ConnectionBase(TcpBaseTransport& transport, const Tuple& who);
   virtual ~ConnectionBase();
   ConnectionBase(const ConnectionBase&) = delete;
   ConnectionBase& operator=(const ConnectionBase&) = delete;

   // The peer, with transport key and flow key: the source of every
   // message received here.
   const Tuple& who() const noexcept { return mWho; }
   FlowKey getFlowKey() const noexcept { return mWho.mFlowKey; }
   TcpBaseTransport& transport() const noexcept { return mTransport; }

   TransportFailure::FailureReason getFailureReason() const noexcept { return mFailureReason; }
   int getErrorCode() const noexcept { return mFailureErrorCode; }
   // Keeps the first reason other than None.
   void setFailureReason(TransportFailure::FailureReason reason, int errorCode);

   // Queues bytes to write (in order, after what is queued). False (data
   // dropped) when the queue is full: see kMaxQueuedSendBytes.
   bool queueSend(std::unique_ptr<SendData> data);
   // Bytes queued and not yet written.
   std::size_t queuedBytes() const noexcept { return mQueuedBytes - mSendPos; }

   static constexpr std::size_t kMaxQueuedSendBytes = 8 * 1024 * 1024;
   bool hasPendingSends() const noexcept { return !mOutstandingSends.empty(); }
   std::size_t pendingSendCount() const noexcept { return mOutstandingSends.size(); }
   // Takes the queued sends out (for failure reports).
   std::deque<std::unique_ptr<SendData>> takeOutstandingSends();

   // Monotonic milliseconds of the last byte moved either way.
   std::uint64_t lastUsed() const noexcept { return mLastUsed; }
   void touch();
   // Nothing queued to write and no partial message buffered.
   bool isIdle() const noexcept { return mOutstandingSends.empty() && mFramer.buffered() == 0; }
   // Monotonic milliseconds since which part of a message has been
   // buffered without any complete message, ping or pong coming out; 0
   // when nothing partial is buffered. The transport closes connections
   // that trickle bytes and never finish a message.
   std::uint64_t partialInputSinceMs() const noexcept { return mPartialSinceMs; }

   // A keep-alive ping went out and its pong is awaited; a ping sent while
   // an earlier one is unanswered keeps the earlier time, so a peer that
   // never answers cannot be kept alive by our own pings.
   void pingSent();
   // Monotonic milliseconds since which a pong is awaited; 0 when none.
   std::uint64_t pongAwaitedSinceMs() const noexcept { return mPongAwaitedSinceMs; }

   // Feeds received bytes to the framer and hands every complete message
   // to the transport; answers pings with a pong. False when the stream can
   // no longer be framed (the caller closes the connection).
   bool processReceived(const char* bytes, std::size_t length);

protected:
   // Front of the write queue and how much of it is written.
   SendData* frontSend() const { return mOutstandingSends.empty() ? nullptr : mOutstandingSends.front().get(); }
   std::size_t mSendPos = 0;
   // Drops the front send once it is written in full.
   void popFrontSend();
   // The last queued send is a pong not yet begun.
   bool pongWaiting() const;

   TcpBaseTransport& mTransport;
   Tuple mWho;

private:
   SipFrameParser mFramer;
   std::deque<std::unique_ptr<SendData>> mOutstandingSends;
   TransportFailure::FailureReason mFailureReason = TransportFailure::None;
   int mFailureErrorCode = 0;
   std::uint64_t mLastUsed = 0;
   std::uint64_t mPartialSinceMs = 0;
   std::uint64_t mPongAwaitedSinceMs = 0;
   // Bytes of every queued send, the partly written front one in full.
   std::size_t mQueuedBytes = 0;
};

} // namespace resip
