#include "sipstack/stack/TransactionController.h"

#include <algorithm>

#include "sipstack/rutil/BaseException.h"
#include "sipstack/stack/ConnectionCorrupted.h"
#include "sipstack/stack/ConnectionTerminated.h"
#include "sipstack/stack/Helper.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/TransactionUser.h"
#include "sipstack/stack/TransactionUserMessage.h"
#include "sipstack/stack/TransportFailure.h"
#include "sipstack/stack/TransportSelector.h"
#include "sipstack/stack/TuSelector.h"
#include "stackext/CloseTcpConnTransport.h"
#include "stackext/Log.h"
#include "stackext/RemoveTransport.h"

namespace resip
{

namespace
{
constexpr unsigned int kMaxWaitMs = 1000;
}

// A message a TU hands to the stack, with who sent it.
class TransactionController::SendFromTu : public TransactionMessage
{
public:
   SendFromTu(std::unique_ptr<SipMessage> msg, TransactionUser* tu, int fixedPort)
      : message(std::move(msg)), tu(tu), fixedPort(fixedPort)
   {
   }
   const Data& getTransactionId() const override { return message->getTransactionId(); }
   bool isClientTransaction() const override { return message->isRequest(); }
   Message* clone() const override { return nullptr; }
   EncodeStream& encode(EncodeStream& str) const override { return message->encodeBrief(str); }
   EncodeStream& encodeBrief(EncodeStream& str) const override { return encode(str); }

   std::unique_ptr<SipMessage> message;
   TransactionUser* tu;
   int fixedPort;
};

// An application message for the timer queue; the delay counts from when
// it was posted, not from when the stack thread saw it.
class TransactionController::DelayedPost : public TransactionMessage
{
public:
   DelayedPost(std::unique_ptr<Message> msg, std::uint64_t dueMs, TransactionUser* tu)
      : message(std::move(msg)), dueMs(dueMs), tu(tu)
   {
   }
   const Data& getTransactionId() const override { return Data::Empty; }
   bool isClientTransaction() const override { return false; }
   Message* clone() const override { return nullptr; }
   EncodeStream& encode(EncodeStream& str) const override
   {
      return str << "DelayedPost: " << message->brief();
   }
   EncodeStream& encodeBrief(EncodeStream& str) const override { return encode(str); }

   std::unique_ptr<Message> message;
   std::uint64_t dueMs;
   TransactionUser* tu;
};

class TransactionController::CancelClientInvite : public TransactionMessage
{
public:
   explicit CancelClientInvite(const Data& tid) : mTid(tid) {}
   const Data& getTransactionId() const override { return mTid; }
   bool isClientTransaction() const override { return true; }
   Message* clone() const override { return new CancelClientInvite(mTid); }
   EncodeStream& encode(EncodeStream& str) const override
   {
      return str << "CancelClientInvite: tid=" << mTid;
   }
   EncodeStream& encodeBrief(EncodeStream& str) const override { return encode(str); }

private:
   Data mTid;
};

TransactionController::TransactionController(TransportSelector& selector, TuSelector& tuSelector,
                                             AsyncProcessHandler* wakeUp, const TimerClock& clock,
                                             const TransactionTimerSettings& timers)
   : mSelector(selector),
     mTuSelector(tuSelector),
     mWakeUp(wakeUp),
     mClock(clock),
     mMap(*this, timers),
     mTimers(clock),
     mAppTimers(clock)
{
}

TransactionController::~TransactionController() = default;

void TransactionController::addToStateMacFifo(TransactionMessage* msg)
{
   if (!msg)
   {
      return;
   }
   if (mStateMacFifo.add(msg) == 1 && mWakeUp)
   {
      mWakeUp->handleProcessNotification();
   }
}

void TransactionController::send(std::unique_ptr<SipMessage> msg, TransactionUser* tu,
                                 int fixedTransportPort)
{
   if (!msg)
   {
      return;
   }
   msg->setFromTU();
   addToStateMacFifo(new SendFromTu(std::move(msg), tu, fixedTransportPort));
}

void TransactionController::postDelayed(std::unique_ptr<Message> msg, std::uint64_t delayMs,
                                        TransactionUser* tu)
{
   if (!msg || !tu)
   {
      ErrLog(<< "TransactionController::postDelayed: nothing to post or no receiver");
      return;
   }
   addToStateMacFifo(new DelayedPost(std::move(msg), mClock.nowMs() + delayMs, tu));
}

void TransactionController::removeTransport(unsigned int key, RemoveTransportCmd* command)
{
   addToStateMacFifo(new RemoveTransport(key, command));
}

void TransactionController::closeTcpConnTransport(CloseTcpConnTransportCmd* command)
{
   addToStateMacFifo(new CloseTcpConnTransport(*this, command));
}

void TransactionController::cancelClientInviteTransaction(const Data& transactionId)
{
   addToStateMacFifo(new CancelClientInvite(transactionId));
}

void TransactionController::unregisterTransactionUser(TransactionUser& tu)
{
   addToStateMacFifo(
      new TransactionUserMessage(TransactionUserMessage::RequestShutdown, &tu));
}

void TransactionController::process()
{
   auto batch = mStateMacFifo.getAll();
   for (auto& msg : batch)
   {
      try
      {
         dispatch(std::move(msg));
      }
      catch (const BaseException& e)
      {
         ErrLog(<< "TransactionController: " << e);
      }
      catch (const std::exception& e)
      {
         ErrLog(<< "TransactionController: " << e.what());
      }
   }
   mTimers.process([this](TimerMessage&& timer) {
      try
      {
         mMap.handleTimer(timer);
      }
      catch (const std::exception& e)
      {
         ErrLog(<< "TransactionController timer: " << e.what());
      }
   });
   mAppTimers.process([](Delayed&& d) { d.tu->post(d.msg.release()); });
}

unsigned int TransactionController::getTimeTillNextProcessMS() const
{
   if (mStateMacFifo.messageAvailable())
   {
      return 0;
   }
   const std::uint64_t next = std::min(mTimers.msTillNextTimer(), mAppTimers.msTillNextTimer());
   return static_cast<unsigned int>(std::min<std::uint64_t>(next, kMaxWaitMs));
}

void TransactionController::dispatch(std::unique_ptr<TransactionMessage> msg)
{
   if (auto* sip = dynamic_cast<SipMessage*>(msg.get()))
   {
      msg.release();
      std::unique_ptr<SipMessage> owned(sip);
      owned->setFromExternal();
      mMap.handleFromWire(std::move(owned));
   }
   else if (auto* send = dynamic_cast<SendFromTu*>(msg.get()))
   {
      fromTu(*send);
   }
   else if (auto* timer = dynamic_cast<TimerMessage*>(msg.get()))
   {
      mMap.handleTimer(*timer);
   }
   else if (auto* failure = dynamic_cast<TransportFailure*>(msg.get()))
   {
      mMap.handleTransportFailure(*failure);
   }
   else if (auto* terminated = dynamic_cast<ConnectionTerminated*>(msg.get()))
   {
      mSelector.closeRoutingSockets(terminated->getTransportKey());
      mTuSelector.connectionTerminated(*terminated);
   }
   else if (auto* corrupted = dynamic_cast<ConnectionCorrupted*>(msg.get()))
   {
      mTuSelector.connectionCorrupted(*corrupted);
   }
   else if (auto* remove = dynamic_cast<RemoveTransport*>(msg.get()))
   {
      mSelector.removeTransport(remove->getTransportKey());
      remove->releaseCommand();
   }
   else if (auto* close = dynamic_cast<CloseTcpConnTransport*>(msg.get()))
   {
      mSelector.closeTcpConnection(close->getTransportKey());
      close->releaseCommand();
   }
   else if (auto* cancel = dynamic_cast<CancelClientInvite*>(msg.get()))
   {
      mMap.cancelClientInviteTransaction(cancel->getTransactionId());
   }
   else if (auto* delayed = dynamic_cast<DelayedPost*>(msg.get()))
   {
      const std::uint64_t now = mClock.nowMs();
      mAppTimers.add(delayed->dueMs > now ? delayed->dueMs - now : 0,
                     Delayed{std::move(delayed->message), delayed->tu});
   }
   else if (auto* tuMsg = dynamic_cast<TransactionUserMessage*>(msg.get()))
   {
      if (tuMsg->type() == TransactionUserMessage::RequestShutdown)
      {
         mTuSelector.removeTransactionUser(tuMsg->getTransactionUser());
      }
   }
   else
   {
      WarningLog(<< "TransactionController: dropped " << msg->brief());
   }
}

void TransactionController::fromTu(SendFromTu& send)
{
   std::unique_ptr<SipMessage> msg = std::move(send.message);
   const Hint hint{send.tu, send.fixedPort};
   if (msg->isRequest() && msg->method() != ACK)
   {
      mClientHints[TransactionMap::keyOf(*msg)] = hint;
   }
   mCurrentHint = hint;
   try
   {
      mMap.handleFromTu(std::move(msg));
   }
   catch (...)
   {
      mCurrentHint = Hint();
      throw;
   }
   mCurrentHint = Hint();
}

void TransactionController::failSend(const Data& transactionKey, int reason)
{
   if (!transactionKey.empty())
   {
      // Through the fifo: the transaction must not be re-entered from here.
      addToStateMacFifo(new TransportFailure(
         transactionKey, static_cast<TransportFailure::FailureReason>(reason), 0));
   }
}

void TransactionController::sendToWire(SipMessage& msg, const Tuple& target,
                                       const Data& transactionKey, bool isRetransmission)
{
   Hint hint = mCurrentHint;
   if (!transactionKey.empty())
   {
      auto it = mClientHints.find(transactionKey);
      if (it != mClientHints.end())
      {
         hint = it->second;
      }
   }
   Tuple dest = target;
   const bool resolve = dest.getType() == UNKNOWN_TRANSPORT;
   if (resolve)
   {
      const TransportKey key = dest.getTransportKey();
      if (!msg.isRequest() || !TransportSelector::resolveTarget(msg, dest))
      {
         InfoLog(<< "No target for " << msg.brief());
         failSend(transactionKey, TransportFailure::DnsFailure);
         return;
      }
      dest.setTransportKey(key);
   }
   if (!mSelector.transmit(msg, dest, transactionKey, 0, hint.fixedPort, isRetransmission))
   {
      failSend(transactionKey, TransportFailure::Failure);
      return;
   }
   if (resolve && !transactionKey.empty())
   {
      mMap.handleTargetResolved(transactionKey, dest);
   }
}

void TransactionController::deliverToTu(std::unique_ptr<SipMessage> msg)
{
   TransactionUser* tu = nullptr;
   if (msg->isResponse())
   {
      auto it = mClientHints.find(TransactionMap::keyOf(*msg));
      if (it != mClientHints.end())
      {
         tu = it->second.tu;
      }
   }
   if (!tu)
   {
      tu = mTuSelector.selectTransactionUser(*msg);
   }
   if (tu)
   {
      tu->post(msg.release());
      return;
   }
   if (msg->isRequest() && msg->method() != ACK)
   {
      InfoLog(<< "No TU for " << msg->brief() << ", answering 503");
      addToStateMacFifo(new SendFromTu(Helper::makeResponse(*msg, 503), nullptr, 0));
      return;
   }
   InfoLog(<< "No TU for " << msg->brief() << ", dropped");
}

void TransactionController::addTimer(TransactionTimer::Type type, const Data& transactionKey,
                                     bool isClient, std::uint32_t ms)
{
   mTimers.add(ms, TimerMessage(transactionKey, isClient, type, ms));
}

void TransactionController::transactionTerminated(const Data& transactionKey, bool isClient,
                                                  MethodTypes)
{
   if (isClient)
   {
      mClientHints.erase(transactionKey);
   }
}

} // namespace resip
