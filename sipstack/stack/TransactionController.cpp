/*
 * Runs the stack's work on one thread: other threads wrap what they want into TransactionMessage
 * objects and queue them, and process() takes the batch, puts each message through dispatch and
 * then runs the timers that are due. SIP traffic goes into mMap, which calls back through the
 * TransactionSink methods to transmit, deliver, set timers and report finished transactions. Those
 * callbacks run inside a map handler, so failures, retries and DNS answers go back through the
 * fifo. mClientHints and mResolutions use the map's client keys, and a resolution outlives its
 * transaction only while a retry is queued.
 */
#include "sipstack/stack/TransactionController.h"

#include <algorithm>

#include "sipstack/rutil/BaseException.h"
#include "sipstack/stack/ConnectionCorrupted.h"
#include "sipstack/stack/ConnectionTerminated.h"
#include "sipstack/stack/DnsHandler.h"
#include "sipstack/stack/DnsInterface.h"
#include "sipstack/stack/DnsResult.h"
#include "sipstack/stack/Helper.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/TransactionUser.h"
#include "sipstack/stack/TransactionUserMessage.h"
#include "sipstack/stack/TransportFailure.h"
#include "sipstack/stack/TransportSelector.h"
#include "sipstack/stack/TuSelector.h"
#include "stackext/CloseTcpConnTransport.h"
#include "stackext/DetermineSourceInterface.h"
#include "stackext/Log.h"
#include "stackext/RemoveTransport.h"

namespace resip
{

namespace
{
// Upper limit of the wait that getTimeTillNextProcessMS returns, also when no timer is near.
constexpr unsigned int kMaxWaitMs = 1000;
}

// A message a TU hands to the stack, with who sent it.
class TransactionController::SendFromTu : public TransactionMessage
{
public:
   // tu may be null and fixedPort 0, as in the 503 that deliverToTu makes itself.
   SendFromTu(std::unique_ptr<SipMessage> msg, TransactionUser* tu, int fixedPort)
      : message(std::move(msg)), tu(tu), fixedPort(fixedPort)
   {
   }
   const Data& getTransactionId() const override { return message->getTransactionId(); }
   bool isClientTransaction() const override { return message->isRequest(); }
   // The object is the sole owner of its message, so there is no copy to give: callers of clone
   // get null.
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
   // dueMs is a point in time on the controller's clock, not a delay; dispatch turns it back into
   // the delay that remains.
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

// Carries only the id. The INVITE is looked up when the message is handled, and if it has ended by
// then the map logs that and does nothing.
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

// Holds its own copy of the flow, so the caller's Tuple need not live until the stack thread gets
// to it.
class TransactionController::KeepAlive : public TransactionMessage
{
public:
   KeepAlive(const Tuple& flow, bool expectPong) : flow(flow), expectPong(expectPong) {}
   const Data& getTransactionId() const override { return Data::Empty; }
   bool isClientTransaction() const override { return false; }
   Message* clone() const override { return new KeepAlive(flow, expectPong); }
   EncodeStream& encode(EncodeStream& str) const override { return str << "KeepAlive: " << flow; }
   EncodeStream& encodeBrief(EncodeStream& str) const override { return encode(str); }

   Tuple flow;
   bool expectPong;
};

// A DNS answer for the request of a transaction: handled from the fifo, so
// the transaction map is never re-entered from a DNS callback.
class TransactionController::DnsAnswer : public TransactionMessage
{
public:
   explicit DnsAnswer(const Data& key) : mKey(key) {}
   const Data& getTransactionId() const override { return mKey; }
   bool isClientTransaction() const override { return true; }
   Message* clone() const override { return new DnsAnswer(mKey); }
   EncodeStream& encode(EncodeStream& str) const override { return str << "DnsAnswer: " << mKey; }
   EncodeStream& encodeBrief(EncodeStream& str) const override { return encode(str); }

private:
   Data mKey;
};

// The failed transaction is swept before this is handled, so the retry can
// take its key.
class TransactionController::Failover : public TransactionMessage
{
public:
   explicit Failover(const Data& key) : mKey(key) {}
   const Data& getTransactionId() const override { return mKey; }
   bool isClientTransaction() const override { return true; }
   Message* clone() const override { return new Failover(mKey); }
   EncodeStream& encode(EncodeStream& str) const override { return str << "Failover: " << mKey; }
   EncodeStream& encodeBrief(EncodeStream& str) const override { return encode(str); }

private:
   Data mKey;
};

// One request to a domain: the request as the TU gave it (for a retry), who
// sent it, its DNS result and the target in use.
struct TransactionController::Resolution : public DnsHandler
{
   Resolution(TransactionController& controller, const Data& key) : controller(controller), key(key)
   {
   }
   // The DNS result was created with a pointer to this handler, so it goes first, while the
   // handler is still whole.
   ~Resolution() override { result.reset(); }
   void handle(DnsResult*) override { controller.addToStateMacFifo(new DnsAnswer(key)); }
   void rewriteRequest(const Uri&) override {}

   TransactionController& controller;
   const Data key;
   // Copied before the first transmission writes into the transaction's request, so each retry
   // starts from the unsent form with its target still unresolved.
   std::unique_ptr<SipMessage> original;
   Hint hint;
   std::unique_ptr<DnsResult> result;
   Tuple current;
   // True from a successful transmit until tryFailover gives the target up. While it is set,
   // further DNS answers for the key are ignored.
   bool hasTarget = false;
   // The current target sent a response: it is alive, a timeout is not its.
   bool answered = false;
   // Set between tryFailover and failover. It keeps transactionTerminated from erasing this entry
   // when the failed transaction is swept.
   bool failoverQueued = false;
};

// The map gets this object as its sink before the timer queues are constructed. That works because
// the map's constructor stores the reference and calls nothing on it.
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

// Two owners have to be reconciled: the unique_ptrs taken from the fifo, and
// mWaitingSourceLookups, which owns its raw pointers.
TransactionController::~TransactionController()
{
   // A waiting lookup may also sit in the fifo: delete it once.
   auto queued = mStateMacFifo.getAll();
   for (auto& msg : queued)
   {
      if (auto* lookup = dynamic_cast<DetermineSourceInterface*>(msg.get()))
      {
         if (mWaitingSourceLookups.count(lookup))
         {
            // Gives up the fifo's claim without deleting; the loop over mWaitingSourceLookups
            // below deletes the object.
            msg.release();
         }
      }
   }
   queued.clear();
   for (DetermineSourceInterface* lookup : mWaitingSourceLookups)
   {
      delete lookup;
   }
   mResolutions.clear();
}

void TransactionController::addToStateMacFifo(TransactionMessage* msg)
{
   if (!msg)
   {
      return;
   }
   // A count of 1 after adding means the fifo was empty. A second message makes it 2 and sends no
   // notification, because the first one already did.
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
   // The due time is fixed here, on the caller's thread, so time spent in the fifo counts towards
   // the delay.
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

void TransactionController::sendKeepAlive(const Tuple& flow, bool expectPong)
{
   addToStateMacFifo(new KeepAlive(flow, expectPong));
}

void TransactionController::unregisterTransactionUser(TransactionUser& tu)
{
   addToStateMacFifo(
      new TransactionUserMessage(TransactionUserMessage::RequestShutdown, &tu));
}

void TransactionController::determineSourceInterface(DetermineSrcInterfaceCmd* command)
{
   addToStateMacFifo(new DetermineSourceInterface(*this, command));
}

// Works on the batch taken at the start. What the handlers queue meanwhile, such as a Failover or
// a TransportFailure, stays for the next call, and getTimeTillNextProcessMS returns 0 until then.
void TransactionController::process()
{
   auto batch = mStateMacFifo.getAll();
   for (auto& msg : batch)
   {
      // Each message has its own try block, so one that throws does not cost the rest of the
      // batch.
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
   // Timers run after the batch, so a response already waiting in the fifo reaches its transaction
   // before a timeout that is due in the same step.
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
   // Application messages bypass the transaction map; release() hands the message over to the TU
   // selector.
   mAppTimers.process([this](Delayed&& d) { mTuSelector.deliver(d.tu, d.msg.release()); });
}

unsigned int TransactionController::getTimeTillNextProcessMS() const
{
   if (mStateMacFifo.messageAvailable())
   {
      return 0;
   }
   const std::uint64_t next = std::min(mTimers.msTillNextTimer(), mAppTimers.msTillNextTimer());
   // A timer due in 250 ms gives 250, one due in 5000 ms gives 1000. The minimum is taken in 64
   // bits, so a very large value is capped before the cast and cannot wrap.
   return static_cast<unsigned int>(std::min<std::uint64_t>(next, kMaxWaitMs));
}

// Picks the handler by the message's dynamic type. Branches that call msg.release() pass ownership
// on; in the others the message is destroyed on return, so the handlers must copy or move out what
// they want to keep.
void TransactionController::dispatch(std::unique_ptr<TransactionMessage> msg)
{
   if (auto* sip = dynamic_cast<SipMessage*>(msg.get()))
   {
      msg.release();
      std::unique_ptr<SipMessage> owned(sip);
      owned->setFromExternal();
      // This has to come before handleFromWire, which takes the message and may call deliverToTu
      // before it returns. For a 408 from the wire, tryFailover must already find answered set, so
      // that it lets the 408 through to the TU.
      if (!mResolutions.empty() && owned->isResponse())
      {
         auto it = mResolutions.find(TransactionMap::keyOf(*owned));
         if (it != mResolutions.end())
         {
            it->second->answered = true;
         }
      }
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
      // The sockets are closed before the TUs hear of the termination, so a TU that reacts to it
      // finds that step done.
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
      // Reached only when the selector call has returned; if that throws, process() logs it and
      // releaseCommand is not called.
      remove->releaseCommand();
   }
   else if (auto* close = dynamic_cast<CloseTcpConnTransport*>(msg.get()))
   {
      mSelector.closeTcpConnection(close->getTransportKey());
      close->releaseCommand();
   }
   else if (auto* keepAlive = dynamic_cast<KeepAlive*>(msg.get()))
   {
      mSelector.sendKeepAlive(keepAlive->flow, keepAlive->expectPong);
   }
   else if (auto* cancel = dynamic_cast<CancelClientInvite*>(msg.get()))
   {
      mMap.cancelClientInviteTransaction(cancel->getTransactionId());
   }
   else if (auto* delayed = dynamic_cast<DelayedPost*>(msg.get()))
   {
      const std::uint64_t now = mClock.nowMs();
      // Example: posted at 5000 with a delay of 200, the message is due at 5200; handled at 5050
      // it gets a timer of 150. If it is handled at 5300 the due time has passed, and the 0 avoids
      // an unsigned underflow.
      mAppTimers.add(delayed->dueMs > now ? delayed->dueMs - now : 0,
                     Delayed{std::move(delayed->message), delayed->tu});
   }
   else if (auto* answer = dynamic_cast<DnsAnswer*>(msg.get()))
   {
      sendToNextTarget(answer->getTransactionId());
   }
   else if (auto* again = dynamic_cast<Failover*>(msg.get()))
   {
      failover(again->getTransactionId());
   }
   else if (auto* lookup = dynamic_cast<DetermineSourceInterface*>(msg.get()))
   {
      // The lookup may have to outlive this call while it waits for DNS, so stepSourceInterface
      // becomes its owner.
      msg.release();
      stepSourceInterface(std::unique_ptr<DetermineSourceInterface>(lookup));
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

// Records who sent the message and from which port, then runs it through the map. The map may call
// sendToWire before handleFromTu returns, so both hints must be in place first.
void TransactionController::fromTu(SendFromTu& send)
{
   std::unique_ptr<SipMessage> msg = std::move(send.message);
   const Hint hint{send.tu, send.fixedPort};
   // An ACK gets no client transaction, so transactionTerminated would never remove its entry. A
   // CANCEL's key carries a suffix, so its hint stands beside the INVITE's and does not replace
   // it.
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
      // Cleared on the error path too, or a later keyless send would go out with this sender's
      // port. process() logs the rethrown exception.
      mCurrentHint = Hint();
      throw;
   }
   mCurrentHint = Hint();
}

// Without a key there is no transaction to tell, so the failure ends here. reason holds a
// TransportFailure::FailureReason as an int.
void TransactionController::failSend(const Data& transactionKey, int reason)
{
   if (!transactionKey.empty())
   {
      // Through the fifo: the transaction must not be re-entered from here.
      addToStateMacFifo(new TransportFailure(
         transactionKey, static_cast<TransportFailure::FailureReason>(reason), 0));
   }
}

// A known target is transmitted to directly. An unknown one is first tried through resolveTarget,
// without DNS, and then through startResolution, in which case the send is finished later by
// sendToNextTarget.
void TransactionController::sendToWire(SipMessage& msg, const Tuple& target,
                                       const Data& transactionKey, bool isRetransmission)
{
   // mCurrentHint covers sends without a key or without an entry. Outside fromTu it is empty,
   // which means no fixed port.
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
      // Only a request has a target that can be resolved here, so a response with an unknown
      // destination fails at once.
      if (!msg.isRequest())
      {
         InfoLog(<< "No target for " << msg.brief());
         failSend(transactionKey, TransportFailure::DnsFailure);
         return;
      }
      // The DNS result for this key is still in use, so its next target is taken; a new lookup
      // would start again with the target that just failed.
      if (!transactionKey.empty() && mResolutions.count(transactionKey))
      {
         // A retry after a failed target.
         sendToNextTarget(transactionKey);
         return;
      }
      if (!TransportSelector::resolveTarget(msg, dest))
      {
         startResolution(msg, transactionKey, hint);
         return;
      }
      // resolveTarget works on dest as a whole, so the transport key the caller asked for is put
      // back afterwards.
      dest.setTransportKey(key);
   }
   if (!mSelector.transmit(msg, dest, transactionKey, 0, hint.fixedPort, isRetransmission))
   {
      failSend(transactionKey, TransportFailure::Failure);
      return;
   }
   // Gives the transaction the concrete address, so later sends need not resolve again. It is
   // skipped when the target was known from the start.
   if (resolve && !transactionKey.empty())
   {
      mMap.handleTargetResolved(transactionKey, dest);
   }
}

// Sets up the Resolution and starts the lookup; nothing is sent from here. The transaction waits
// until a DnsAnswer with its key comes out of the fifo.
void TransactionController::startResolution(SipMessage& msg, const Data& transactionKey,
                                            const Hint& hint)
{
   DnsInterface* dns = mSelector.dns();
   if (!dns || transactionKey.empty())
   {
      // A keyless request (the ACK of a 2xx) cannot wait for DNS: it goes
      // to numeric targets only.
      InfoLog(<< "No target for " << msg.brief() << (dns ? ": not resolved outside a transaction"
                                                         : ": the stack has no resolver"));
      // For a keyless request failSend does nothing, so the log line above is the only trace of
      // it.
      failSend(transactionKey, TransportFailure::DnsFailure);
      return;
   }
   auto resolution = std::make_unique<Resolution>(*this, transactionKey);
   resolution->original = std::make_unique<SipMessage>(msg);
   resolution->hint = hint;
   resolution->result = dns->createDnsResult(resolution.get());
   // The raw pointer is taken now because resolution is null after the move. The entry is in
   // mResolutions before lookup starts, so an answer finds it however soon it comes.
   DnsResult* result = resolution->result.get();
   mResolutions[transactionKey] = std::move(resolution);
   DebugLog(<< "Resolving " << TransportSelector::targetUri(msg) << " for " << msg.brief());
   dns->lookup(result, TransportSelector::targetUri(msg));
}

// Goes through the DNS targets until one can be transmitted to, DNS has no answer yet, or none is
// left. It is reached from a DnsAnswer and, for a retry, from sendToWire.
void TransactionController::sendToNextTarget(const Data& transactionKey)
{
   auto it = mResolutions.find(transactionKey);
   // Several answers for one lookup may be queued. Without the hasTarget test a second one would
   // send the request to another target while the first is still in use.
   if (it == mResolutions.end() || it->second->hasTarget)
   {
      return;
   }
   Resolution& r = *it->second;
   const TransactionState* transaction = mMap.findClient(transactionKey);
   // The transaction's timeout runs during the lookup, so it may have ended before the answer
   // came.
   if (!transaction || transaction->isTerminated() || !transaction->request())
   {
      return;
   }
   // The transaction's own request: the first transmission fills in its
   // Via and Contact, which its retransmissions then repeat.
   SipMessage& request = const_cast<SipMessage&>(*transaction->request());
   for (;;)
   {
      DnsResult::Type state = DnsResult::Finished;
      Tuple dest;
      try
      {
         state = r.result->available();
         if (state == DnsResult::Available)
         {
            dest = r.result->next();
         }
      }
      catch (const BaseException& e)
      {
         ErrLog(<< "DNS target for " << transactionKey << ": " << e);
         // An error counts as the end of the list, so the loop cannot keep asking a result that
         // throws.
         state = DnsResult::Finished;
      }
      if (state == DnsResult::Pending)
      {
         // The entry stays as it is; the next DnsAnswer calls this method again.
         return;
      }
      if (state == DnsResult::Finished)
      {
         InfoLog(<< "No target left for " << request.brief());
         // r is invalid from here on. With the entry gone, tryFailover finds nothing for the
         // failure queued next, so it goes on to the TU.
         mResolutions.erase(it);
         failSend(transactionKey, TransportFailure::DnsFailure);
         return;
      }
      if (mSelector.transmit(request, dest, transactionKey, 0, r.hint.fixedPort, false))
      {
         // Remembered so that tryFailover knows which address to blacklist. answered starts
         // afresh, since a response from an earlier target says nothing about this one.
         r.current = dest;
         r.hasTarget = true;
         r.answered = false;
         mMap.handleTargetResolved(transactionKey, dest);
         return;
      }
      InfoLog(<< "No transport for DNS target " << dest << ", trying the next");
   }
}

// Returns true when the response is to be withheld because a retry is queued. With targets A and
// B, a 503 from A blacklists A and queues a Failover; a 503 from B finds the result Finished,
// returns false, and the TU sees it.
bool TransactionController::tryFailover(const SipMessage& response)
{
   if (mResolutions.empty())
   {
      return false;
   }
   const int code = response.header(h_StatusLine).statusCode();
   if (code != 503 && code != 408)
   {
      return false;
   }
   auto it = mResolutions.find(TransactionMap::keyOf(response));
   if (it == mResolutions.end() || !it->second->hasTarget)
   {
      return false;
   }
   Resolution& r = *it->second;
   // A 408 after the target answered is the server's own verdict, not a
   // dead target.
   if (code == 408 && r.answered)
   {
      return false;
   }
   if (DnsInterface* dns = mSelector.dns())
   {
      dns->blacklist(r.current);
   }
   // Opens the way for sendToNextTarget. If no target is left, the entry stays until
   // transactionTerminated erases it.
   r.hasTarget = false;
   DnsResult::Type state = DnsResult::Finished;
   try
   {
      state = r.result->available();
   }
   catch (const BaseException& e)
   {
      ErrLog(<< "DNS target for " << r.key << ": " << e);
   }
   // Pending counts as a reason to retry too: the new transaction then waits for the DNS answer as
   // the first one did.
   if (state == DnsResult::Finished)
   {
      InfoLog(<< "Target " << r.current << " failed (" << code << "), none left");
      return false;
   }
   InfoLog(<< "Target " << r.current << " failed (" << code << "), trying the next");
   // Has to be set before this call returns: the failed transaction is swept when the outermost
   // map handler ends, and transactionTerminated would otherwise erase r.
   r.failoverQueued = true;
   addToStateMacFifo(new Failover(r.key));
   return true;
}

void TransactionController::failover(const Data& transactionKey)
{
   auto it = mResolutions.find(transactionKey);
   if (it == mResolutions.end())
   {
      return;
   }
   Resolution& r = *it->second;
   r.failoverQueued = false;
   // The map drops a request whose key is still in its client table, so a retry could not start.
   if (mMap.findClient(transactionKey))
   {
      ErrLog(<< "Transaction " << transactionKey << " still exists; no retry");
      mResolutions.erase(it);
      return;
   }
   // The original is copied, not moved, because a third target may need it again. The sender and
   // port come from r.hint, since mClientHints lost its entry with the old transaction; fromTu
   // records them anew.
   SendFromTu retry(std::make_unique<SipMessage>(*r.original), r.hint.tu, r.hint.fixedPort);
   fromTu(retry);
}

void TransactionController::stepSourceInterface(std::unique_ptr<DetermineSourceInterface> lookup)
{
   // While it is being worked on, the lookup belongs to the unique_ptr alone; it goes back into
   // the set only if it has to wait again.
   mWaitingSourceLookups.erase(lookup.get());
   // Starts as true so that a lookup that throws is deleted at the end and not kept waiting.
   bool done = true;
   try
   {
      done = lookup->process(mSelector);
   }
   catch (const BaseException& e)
   {
      ErrLog(<< "DetermineSourceInterface: " << e);
   }
   catch (const std::exception& e)
   {
      ErrLog(<< "DetermineSourceInterface: " << e.what());
   }
   if (!done)
   {
      mWaitingSourceLookups.insert(lookup.release());
   }
}

// Tries the receivers in a fixed order: a retry that swallows the response, the TU that sent the
// request, the TU that the selector chooses. A request that nobody takes is answered with a 503.
void TransactionController::deliverToTu(std::unique_ptr<SipMessage> msg)
{
   if (msg->isResponse() && tryFailover(*msg))
   {
      DebugLog(<< "Held back for a retry: " << msg->brief());
      return;
   }
   TransactionUser* tu = nullptr;
   if (msg->isResponse())
   {
      auto it = mClientHints.find(TransactionMap::keyOf(*msg));
      if (it != mClientHints.end())
      {
         tu = it->second.tu;
      }
   }
   if (tu)
   {
      mTuSelector.deliver(tu, msg.release());
      return;
   }
   // msg is passed by reference and is still needed when this returns false, for the log and for
   // the 503.
   if (mTuSelector.deliverToSelected(msg))
   {
      return;
   }
   if (msg->isRequest() && msg->method() != ACK)
   {
      InfoLog(<< "No TU for " << msg->brief() << ", answering 503");
      // Sent like a TU's own response, through the fifo, because this call runs inside the map's
      // handler for the request. An ACK is left out above, as SIP has no response to it.
      addToStateMacFifo(new SendFromTu(Helper::makeResponse(*msg, 503), nullptr, 0));
      return;
   }
   InfoLog(<< "No TU for " << msg->brief() << ", dropped");
}

// The timer holds a key and no pointer, so one that fires after its transaction has gone simply
// finds nothing. ms is also stored in the message because the transaction gets the duration back
// when the timer fires.
void TransactionController::addTimer(TransactionTimer::Type type, const Data& transactionKey,
                                     bool isClient, std::uint32_t ms)
{
   mTimers.add(ms, TimerMessage(transactionKey, isClient, type, ms));
}

// Called from the map's sweep, after the transaction has left its table. Hints and resolutions
// exist for client transactions only, so a server's end needs nothing here.
void TransactionController::transactionTerminated(const Data& transactionKey, bool isClient,
                                                  MethodTypes)
{
   if (isClient)
   {
      mClientHints.erase(transactionKey);
      auto it = mResolutions.find(transactionKey);
      if (it != mResolutions.end() && !it->second->failoverQueued)
      {
         mResolutions.erase(it);
      }
   }
}

} // namespace resip
