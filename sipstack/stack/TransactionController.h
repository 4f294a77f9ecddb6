#pragma once
// The stack thread's message pump: the state-machine fifo, into which
// transports put what they receive, the TUs what they send and the DUM
// thread its requests to the stack (transport removal, closing of stream
// connections, CANCEL of a client INVITE, keep-alives on flows, delayed
// application messages);
// the transactions; and the two timer queues (transaction timers, delayed
// application messages). Each process() step empties the fifo: control
// messages are handled here, SIP messages, timers and send failures go to
// the transaction map, and what the transactions deliver goes to the TU
// that sent the request (or, for requests from the wire, the TU that takes
// them).
//
// A request whose target names a domain is resolved through DnsResult
// (RFC 3263) before its first transmission; the transaction waits meanwhile
// (its timeout runs). When a target fails - a transport failure or a 503,
// both seen here as a 503, or the transaction's timeout (a 408 made locally
// while the target never answered) - the target is blacklisted and the same
// request (same branch: the failed target never took part in it) starts a
// new transaction to the next target. The TU only sees the failure when no
// target is left; NXDOMAIN or no target at all is a local 503.
//
// Threads: the add/post entry points (send, postDelayed, removeTransport,
// closeTcpConnTransport, cancelClientInviteTransaction, sendKeepAlive,
// unregisterTransactionUser, determineSourceInterface) from any thread:
// they only queue, waking the stack thread when the fifo was empty. process() and everything else on
// the stack thread.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "sipstack/rutil/AsyncProcessHandler.h"
#include "sipstack/rutil/Fifo.h"
#include "sipstack/stack/TimerMessage.h"
#include "sipstack/stack/TimerQueue.h"
#include "sipstack/stack/TransactionMap.h"
#include "sipstack/stack/TransactionState.h"

namespace resip
{

class CloseTcpConnTransportCmd;
class DetermineSourceInterface;
class DetermineSrcInterfaceCmd;
class RemoveTransportCmd;
class TransactionUser;
class TransportSelector;
class TuSelector;

class TransactionController : private TransactionSink
{
public:
   TransactionController(TransportSelector& selector, TuSelector& tuSelector,
                         AsyncProcessHandler* wakeUp,
                         const TimerClock& clock = SystemTimerClock::instance(),
                         const TransactionTimerSettings& timers = TransactionTimerSettings());
   ~TransactionController() override;
   TransactionController(const TransactionController&) = delete;
   TransactionController& operator=(const TransactionController&) = delete;

   // ---- any thread ----
   // Adds msg; wakes the stack thread when the fifo was empty before.
   void addToStateMacFifo(TransactionMessage* msg);
   // A request or response of tu. fixedTransportPort (non-zero) makes the
   // request leave on the transport bound to that port.
   void send(std::unique_ptr<SipMessage> msg, TransactionUser* tu, int fixedTransportPort = 0);
   // msg goes to tu's fifo after delayMs (counted from now).
   void postDelayed(std::unique_ptr<Message> msg, std::uint64_t delayMs, TransactionUser* tu);
   void removeTransport(unsigned int key, RemoveTransportCmd* command);
   void closeTcpConnTransport(CloseTcpConnTransportCmd* command);
   void cancelClientInviteTransaction(const Data& transactionId);
   // A keep-alive on flow, sent from the stack thread.
   void sendKeepAlive(const Tuple& flow, bool expectPong);
   // tu is taken out on the stack thread and then told so in its fifo.
   void unregisterTransactionUser(TransactionUser& tu);
   // Takes the command; it comes back through its DUM's fifo only when a
   // local source address for the profile's server was found.
   void determineSourceInterface(DetermineSrcInterfaceCmd* command);

   // What transports feed.
   Fifo<TransactionMessage>& getStateMacFifo() noexcept { return mStateMacFifo; }

   // ---- stack thread ----
   void process();
   // 0 when something waits; otherwise until the next timer (capped).
   unsigned int getTimeTillNextProcessMS() const;
   const TransactionMap& transactions() const noexcept { return mMap; }
   std::size_t pendingDelayedMessages() const noexcept { return mAppTimers.size(); }

private:
   struct Hint
   {
      TransactionUser* tu = nullptr;
      int fixedPort = 0;
   };
   struct Delayed
   {
      std::unique_ptr<Message> msg;
      TransactionUser* tu = nullptr;
   };
   class SendFromTu;
   class DelayedPost;
   class CancelClientInvite;
   class KeepAlive;
   class DnsAnswer;
   class Failover;
   struct Resolution;

   void dispatch(std::unique_ptr<TransactionMessage> msg);
   void fromTu(SendFromTu& send);
   void failSend(const Data& transactionKey, int reason);
   // The DNS path of sendToWire and its continuations.
   void startResolution(SipMessage& msg, const Data& transactionKey, const Hint& hint);
   void sendToNextTarget(const Data& transactionKey);
   bool tryFailover(const SipMessage& response);
   void failover(const Data& transactionKey);
   void stepSourceInterface(std::unique_ptr<DetermineSourceInterface> msg);

   // TransactionSink
   void sendToWire(SipMessage& msg, const Tuple& target, const Data& transactionKey,
                   bool isRetransmission) override;
   void deliverToTu(std::unique_ptr<SipMessage> msg) override;
   void addTimer(TransactionTimer::Type type, const Data& transactionKey, bool isClient,
                 std::uint32_t ms) override;
   void transactionTerminated(const Data& transactionKey, bool isClient,
                              MethodTypes method) override;

   TransportSelector& mSelector;
   TuSelector& mTuSelector;
   AsyncProcessHandler* mWakeUp;
   const TimerClock& mClock;
   Fifo<TransactionMessage> mStateMacFifo;
   TransactionMap mMap;
   TimerQueue<TimerMessage> mTimers;
   TimerQueue<Delayed> mAppTimers;
   // Client transactions: who sent them and how they leave.
   std::unordered_map<Data, Hint> mClientHints;
   // While a TU's message is in the map (its ACK for a 2xx has no key).
   Hint mCurrentHint;
   // Requests to a domain, by transaction key, while they have targets.
   std::unordered_map<Data, std::unique_ptr<Resolution>> mResolutions;
   // Source lookups waiting for DNS (their result re-queues them).
   std::unordered_set<DetermineSourceInterface*> mWaitingSourceLookups;
};

} // namespace resip
