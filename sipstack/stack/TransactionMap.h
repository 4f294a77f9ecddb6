#pragma once
// The stack thread's table of live transactions and the router that gives
// every message its transaction: requests and responses from the TU and
// from the wire, timers, transport failures, resolved targets and the
// TU's request to cancel a client INVITE. The stack drives it; everything
// it sends, delivers or arms goes through the TransactionSink.
//
// Keys: a transaction's key is the transaction id of its messages (the top
// Via branch without the magic cookie); a CANCEL carries the branch of the
// INVITE it cancels, so CANCEL transactions are kept under that id with
// cancelSuffix appended. Timers and TransportFailures name the key.
//
// Matching rules:
// - A request from the wire that matches no server transaction starts one
//   and goes to the TU; a retransmission is absorbed (the last response is
//   sent again where the machine says so).
// - ACK: one that matches an INVITE server transaction belongs to it (the
//   ACK of our failure response, absorbed); any other ACK (the ACK of a
//   2xx) goes to the TU.
// - CANCEL from the wire: answered 200 here, and the matching INVITE gets
//   487 if it has no final response yet; the CANCEL then goes to the TU. A
//   CANCEL that matches no INVITE is answered 481 and goes nowhere.
// - A response that matches no client transaction is dropped (RFC 6026:
//   2xx retransmissions are matched by the Accepted state).
// - The TU's ACK for a 2xx is sent outside any transaction; the TU's
//   CANCEL waits for the INVITE's first provisional and is dropped once the
//   INVITE has a final response.
// - A response from the TU without a server transaction is dropped with a
//   log line.
//
// Threads: the stack thread only.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "sipstack/rutil/Data.h"
#include "sipstack/rutil/Tuple.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/TimerMessage.h"
#include "sipstack/stack/TransactionState.h"
#include "sipstack/stack/TransactionTimers.h"
#include "sipstack/stack/TransportFailure.h"

namespace resip
{

class TransactionMap : private TransactionEndListener
{
public:
   static const Data& cancelSuffix(); // "|CANCEL"

   explicit TransactionMap(TransactionSink& sink,
                           const TransactionTimerSettings& timers = TransactionTimerSettings());
   ~TransactionMap() override;
   TransactionMap(const TransactionMap&) = delete;
   TransactionMap& operator=(const TransactionMap&) = delete;

   const TransactionTimerSettings& timers() const noexcept { return mTimers; }

   // A request or response the TU sends. Requests start client
   // transactions (the request's destination, when it has a transport
   // type, is the target); responses go to their server transaction.
   void handleFromTu(std::unique_ptr<SipMessage> msg);
   // A message from a transport (its source tuple carries key and flow).
   void handleFromWire(std::unique_ptr<SipMessage> msg);
   void handleTimer(const TimerMessage& timer);
   void handleTransportFailure(const TransportFailure& failure);
   // The target a client transaction's request was resolved to.
   void handleTargetResolved(const Data& transactionKey, const Tuple& target);
   // Sends CANCEL for our INVITE with this transaction id now if it had a
   // provisional response, else when the first one arrives; nothing once
   // it has a final response or is gone. The CANCEL's responses stay here.
   void cancelClientInviteTransaction(const Data& transactionId);

   // Live transactions, for tests and logs.
   const TransactionState* findClient(const Data& key) const;
   const TransactionState* findServer(const Data& key) const;
   std::size_t clientCount() const noexcept { return mClients.size(); }
   std::size_t serverCount() const noexcept { return mServers.size(); }

   // The key of a message's transaction (id, plus the suffix for CANCEL).
   static Data keyOf(const SipMessage& msg);

   // Entries all clean-ups so far have looked at: one per ended
   // transaction, however many are live. Tests watch it.
   std::uint64_t sweepVisits() const noexcept { return mSweepVisits; }

private:
   using Table = std::unordered_map<Data, std::unique_ptr<TransactionState>>;

   class Dispatch;

   TransactionState* find(Table& table, const Data& key);
   // A new machine under key, replacing nothing (callers check first).
   TransactionState& add(Table& table, const Data& key, TransactionState::Machine machine);
   TransactionState& addClient(const Data& key, TransactionState::Machine machine);
   void requestFromTu(std::unique_ptr<SipMessage> msg);
   void cancelFromTu(std::unique_ptr<SipMessage> cancel, const Data& inviteKey);
   void responseFromTu(std::unique_ptr<SipMessage> msg);
   void requestFromWire(std::unique_ptr<SipMessage> msg);
   void cancelFromWire(std::unique_ptr<SipMessage> msg);
   void responseFromWire(std::unique_ptr<SipMessage> msg);
   void sendCancel(TransactionState& invite, std::unique_ptr<SipMessage> cancel, bool toTu);
   void afterClientResponse(TransactionState& invite);
   void transactionEnded(const TransactionState& transaction) override;
   void sweep();

   TransactionSink& mSink;
   const TransactionTimerSettings mTimers;
   Table mClients;
   Table mServers;
   // CANCELs waiting for their INVITE's first provisional response, by the
   // INVITE's key; message null: build it from the INVITE when it goes.
   struct HeldCancel
   {
      std::unique_ptr<SipMessage> message;
      bool toTu;
   };
   std::unordered_map<Data, HeldCancel> mHeldCancels;
   // Transactions that reached Terminated since the last clean-up, by
   // key: the clean-up erases these and touches nothing else.
   struct Ended
   {
      Data key;
      bool isClient;
   };
   std::vector<Ended> mEnded;
   std::uint64_t mSweepVisits = 0;
   int mDepth = 0;
};

} // namespace resip
