#pragma once
// One SIP transaction: the client and server state machines for INVITE and
// non-INVITE requests (RFC 3261 section 17 with the Accepted states of
// RFC 6026). A transaction talks to the rest of the stack only through a
// TransactionSink: "send this message to that target", "deliver this to
// the TU" and "arm this timer". It never resolves names and never touches a
// socket, so it can run alone on a fake clock.
//
// Behaviour the stack relies on:
// - Retransmission timers (A, E, G) run only on unreliable transports; on
//   TCP/TLS the clean-up timers D, I, J, K are zero (the transaction ends at
//   once). A client whose target is not yet resolved treats it as
//   unreliable and starts A/E once TransactionMap::handleTargetResolved
//   names a datagram transport.
// - INVITE server transactions send 100 Trying themselves when the TU has
//   sent nothing within tryingDelay (200 ms); a retransmitted INVITE that
//   arrives before then gets the 100 at once.
// - A final failure response to our INVITE is acknowledged here (the ACK is
//   built from the INVITE); a 2xx and its ACK belong to the TU.
// - Time-outs give the TU a local 408, transport failures a local 503.
//
// Threads: the stack thread only, like the TransactionMap that owns it.

#include <cstdint>
#include <memory>

#include "sipstack/rutil/Data.h"
#include "sipstack/rutil/Tuple.h"
#include "sipstack/stack/MethodTypes.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/TransactionTimers.h"
#include "sipstack/stack/TransportFailure.h"

namespace resip
{

class TransactionSink
{
public:
   virtual ~TransactionSink() = default;

   // Send msg to target (its transport key and, for streams, flow key say
   // which transport and connection; an UNKNOWN_TRANSPORT target means
   // "resolve it from the message"). The sender may fill in Via sent-by and
   // Contact: the transaction keeps the filled-in message for its
   // retransmissions. transactionKey is what a TransportFailure for this
   // send must name; it is empty for a message sent outside a transaction
   // (the TU's ACK for a 2xx). Must not call back into the map, except
   // TransactionMap::handleTargetResolved.
   virtual void sendToWire(SipMessage& msg, const Tuple& target, const Data& transactionKey,
                           bool isRetransmission) = 0;
   // Hand a message (request, response, local 408/503, CANCEL) to the TU.
   virtual void deliverToTu(std::unique_ptr<SipMessage> msg) = 0;
   // Arm a timer: after ms, give TransactionMap::handleTimer a TimerMessage
   // with these values.
   virtual void addTimer(TransactionTimer::Type type, const Data& transactionKey, bool isClient,
                         std::uint32_t ms) = 0;
   // A transaction has ended and left the map. Default: nothing.
   virtual void transactionTerminated(const Data& /*transactionKey*/, bool /*isClient*/,
                                      MethodTypes /*method*/)
   {
   }
};

class TransactionState;

// Told once when a transaction reaches Terminated, so its owner can find
// ended transactions without scanning the live ones.
class TransactionEndListener
{
public:
   virtual ~TransactionEndListener() = default;
   virtual void transactionEnded(const TransactionState& transaction) = 0;
};

class TransactionState
{
public:
   enum Machine
   {
      ClientInvite,
      ClientNonInvite,
      ServerInvite,
      ServerNonInvite
   };

   enum State
   {
      Calling,    // client INVITE: request sent, nothing heard
      Trying,     // non-INVITE: request sent (client) / received (server), nothing answered
      Proceeding, // a provisional response went by
      Completed,  // a final response went by (a failure for INVITE)
      Confirmed,  // server INVITE: the ACK of our failure response arrived
      Accepted,   // INVITE: a 2xx went by
      Terminated
   };

   // "Calling", "Trying", ...
   static const char* stateName(State state);
   // "ClientInvite", ...
   static const char* machineName(Machine machine);

   TransactionState(TransactionSink& sink, const TransactionTimerSettings& timers, Machine machine,
                    const Data& key);
   TransactionState(const TransactionState&) = delete;
   TransactionState& operator=(const TransactionState&) = delete;

   Machine machine() const noexcept { return mMachine; }
   State state() const noexcept { return mState; }
   const Data& key() const noexcept { return mKey; }
   bool isClient() const noexcept { return mMachine == ClientInvite || mMachine == ClientNonInvite; }
   bool isInvite() const noexcept { return mMachine == ClientInvite || mMachine == ServerInvite; }
   bool isTerminated() const noexcept { return mState == Terminated; }
   MethodTypes method() const noexcept { return mMethod; }
   const Tuple& target() const noexcept { return mTarget; }
   // The request this transaction carries (client: as sent; server: a copy
   // of what arrived). Null only for a server transaction that keeps none.
   const SipMessage* request() const noexcept { return mRequest.get(); }

   // A client transaction that the stack made (a CANCEL it sends for
   // cancelClientInviteTransaction) keeps its responses from the TU.
   void setResponsesToTu(bool toTu) noexcept { mResponsesToTu = toTu; }
   // Null: nobody is told (a machine run alone).
   void setEndListener(TransactionEndListener* listener) noexcept { mEndListener = listener; }

   // ---- client side ----
   // Sends the request and arms the timers.
   void startClient(std::unique_ptr<SipMessage> request);
   void handleResponse(std::unique_ptr<SipMessage> response);
   void handleTargetResolved(const Tuple& target);
   // INVITE client only: true when a CANCEL may go out now (a provisional
   // arrived and no final); false while still Calling, in which case the
   // caller remembers the CANCEL and the transaction asks for it on the
   // first provisional through cancelWanted().
   bool mayCancelNow() const noexcept { return mState == Proceeding; }
   bool canBeCancelled() const noexcept { return mState == Calling || mState == Proceeding; }
   void setCancelPending() noexcept { mCancelPending = true; }
   // True once after the first provisional response when a CANCEL waits.
   bool takeCancelWanted() noexcept
   {
      const bool wanted = mCancelWanted;
      mCancelWanted = false;
      return wanted;
   }
   // INVITE client: a CANCEL went out; give up after the time-out unless a
   // final response comes.
   void cancelSent();

   // ---- server side ----
   // Keeps what the machine needs from the request and arms its timers;
   // handing the request to the TU is the caller's.
   void startServer(const SipMessage& request);
   // A retransmission of the request, or for INVITE the ACK of our failure.
   void handleRequestRetransmission(const SipMessage& request);
   void handleResponseFromTu(std::unique_ptr<SipMessage> response);
   // INVITE server: an incoming CANCEL matched. Sends 487 when no final
   // went out yet; returns whether it did.
   bool cancelFromPeer();

   // ---- both ----
   void handleTimer(TransactionTimer::Type type, std::uint32_t durationMs);
   void handleTransportFailure(const TransportFailure& failure);

private:
   bool reliable() const;
   void arm(TransactionTimer::Type type, std::uint32_t ms);
   void send(SipMessage& msg, bool retransmission);
   void toTu(std::unique_ptr<SipMessage> msg);
   void localResponse(int code);
   void terminate();
   void completedWithCleanup(TransactionTimer::Type type, std::uint32_t unreliableMs);
   void sendServerResponse(std::unique_ptr<SipMessage> response);

   void clientInviteTimer(TransactionTimer::Type type, std::uint32_t durationMs);
   void clientNonInviteTimer(TransactionTimer::Type type, std::uint32_t durationMs);
   void serverInviteTimer(TransactionTimer::Type type, std::uint32_t durationMs);
   void serverNonInviteTimer(TransactionTimer::Type type);

   TransactionSink& mSink;
   TransactionEndListener* mEndListener = nullptr;
   const TransactionTimerSettings& mTimers;
   const Machine mMachine;
   const Data mKey;
   State mState;
   MethodTypes mMethod = UNKNOWN;
   Tuple mTarget;
   bool mTargetKnown = false;
   bool mRetransmitArmed = false;
   bool mResponsesToTu = true;
   bool mCancelPending = false;
   bool mCancelWanted = false;
   std::unique_ptr<SipMessage> mRequest;
   // Client INVITE: the ACK of a failure, resent for each retransmitted final.
   std::unique_ptr<SipMessage> mAck;
   // Server: the last response sent, resent for retransmitted requests.
   std::unique_ptr<SipMessage> mLastResponse;
};

} // namespace resip
