/*
 * Keeps the state of one connection that doesn't depend on how bytes are carried: its identity,
 * its send queue and the framing of its input. Received bytes go to mFramer, and processReceived()
 * then takes frames out until it needs more input, delivering messages to the transport and
 * queueing pongs behind other sends. mSendPos, mQueuedBytes and the queue must change together,
 * because queuedBytes() is derived from the two counters.
 */
#include "sipstack/stack/ConnectionBase.h"

#include <algorithm>
#include <atomic>

#include "sipstack/rutil/Time.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/TcpBaseTransport.h"
#include "stackext/Log.h"

namespace resip
{

namespace
{
// Flow keys are never reused in a process, so a stale key can never name
// a newer connection that happens to get the same descriptor.
std::atomic<FlowKey> sNextFlowKey{1};

const Data kPong("\r\n");
} // namespace

ConnectionBase::ConnectionBase(TcpBaseTransport& transport, const Tuple& who)
   : mTransport(transport), mWho(who), mLastUsed(ResipClock::getTimeMs())
{
   mWho.setType(transport.transport());
   mWho.setTransportKey(transport.getKey());
   mWho.setFlowKey(sNextFlowKey.fetch_add(1));
}

ConnectionBase::~ConnectionBase() = default;

void
ConnectionBase::setFailureReason(TransportFailure::FailureReason reason, int errorCode)
{
   if (mFailureReason == TransportFailure::None)
   {
      mFailureReason = reason;
      mFailureErrorCode = errorCode;
   }
}

bool
ConnectionBase::queueSend(std::unique_ptr<SendData> data)
{
   if (!data)
   {
      return true;
   }
   // An empty queue accepts a send of any size, so one larger than the limit can still go out.
   // Otherwise, with 8388000 bytes unwritten, a 1000-byte send is refused, as 8389000 exceeds
   // 8388608.
   if (!mOutstandingSends.empty() && queuedBytes() + data->data.size() > kMaxQueuedSendBytes)
   {
      WarningLog(<< "Write queue to " << mWho << " is full (" << queuedBytes()
                 << " bytes unwritten), dropping a send of " << data->data.size() << " bytes");
      return false;
   }
   mQueuedBytes += data->data.size();
   mOutstandingSends.push_back(std::move(data));
   return true;
}

std::deque<std::unique_ptr<SendData>>
ConnectionBase::takeOutstandingSends()
{
   std::deque<std::unique_ptr<SendData>> out;
   // Both counters go back to 0 with the queue, or queuedBytes() would count sends that have left.
   out.swap(mOutstandingSends);
   mSendPos = 0;
   mQueuedBytes = 0;
   return out;
}

bool
ConnectionBase::pongWaiting() const
{
   if (mOutstandingSends.empty())
   {
      return false;
   }
   const SendData& last = *mOutstandingSends.back();
   // A pong partly on the wire can't answer a later ping. Writing starts at the front, so this
   // matters only when the last send is also the front.
   const bool started = mOutstandingSends.size() == 1 && mSendPos > 0;
   return !started && last.transactionId.empty() && last.data == kPong;
}

void
ConnectionBase::touch()
{
   mLastUsed = ResipClock::getTimeMs();
}

void
ConnectionBase::pingSent()
{
   if (mPongAwaitedSinceMs == 0)
   {
      // Never 0 while waiting, even on a clock that starts at 0.
      mPongAwaitedSinceMs = std::max<std::uint64_t>(ResipClock::getTimeMs(), 1);
   }
}

void
ConnectionBase::popFrontSend()
{
   if (!mOutstandingSends.empty())
   {
      // The full size is taken off, because mQueuedBytes counts a partly written front send in
      // full; it must be read before the pop.
      mQueuedBytes -= mOutstandingSends.front()->data.size();
      mOutstandingSends.pop_front();
   }
   mSendPos = 0;
}

bool
ConnectionBase::processReceived(const char* bytes, std::size_t length)
{
   mFramer.addBytes(bytes, length);
   for (;;)
   {
      std::unique_ptr<SipMessage> msg;
      Data reason;
      switch (mFramer.next(msg, &reason))
      {
         case SipFrameParser::NeedMore:
            // Leftover bytes start the partial timer only if it isn't running, so more trickled
            // bytes don't push the start forward.
            if (mFramer.buffered() == 0)
            {
               mPartialSinceMs = 0;
            }
            else if (mPartialSinceMs == 0)
            {
               mPartialSinceMs = ResipClock::getTimeMs();
            }
            return true;
         case SipFrameParser::Message:
            mPartialSinceMs = 0;
            mTransport.deliver(std::move(msg), mWho);
            break;
         case SipFrameParser::Ping:
            mPartialSinceMs = 0;
            if (pongWaiting())
            {
               DebugLog(<< "Keep-alive ping from " << mWho << ", a pong is already waiting");
               break;
            }
            DebugLog(<< "Keep-alive ping from " << mWho << ", answering");
            // Only queued here; the bytes leave when the write queue is next drained.
            queueSend(std::make_unique<SendData>(mWho, kPong));
            break;
         case SipFrameParser::Pong:
            mPartialSinceMs = 0;
            mPongAwaitedSinceMs = 0;
            DebugLog(<< "Keep-alive pong from " << mWho);
            break;
         // Only this message is lost: the loop goes on to the next frame, while Error gives up the
         // stream.
         case SipFrameParser::BadMessage:
            InfoLog(<< "Dropping unreadable message from " << mWho << ": " << reason);
            break;
         case SipFrameParser::Error:
            InfoLog(<< "Stream from " << mWho << " can't be framed: " << reason);
            return false;
      }
   }
}

} // namespace resip
