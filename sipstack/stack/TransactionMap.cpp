/*
 * Keeps client and server transactions in two tables and routes TU messages, wire messages,
 * timers, transport failures and resolved targets to the one they belong to. Each public handler
 * opens a Dispatch and does its work inside guarded, so errors are logged there and finished
 * transactions are removed only when the outermost handler leaves. Results go out through mSink,
 * whose methods may call back into the map. A CANCEL has a transaction of its own beside its
 * INVITE's, and one that may not be sent yet waits in mHeldCancels until a response to the INVITE
 * arrives.
 */
#include "sipstack/stack/TransactionMap.h"

#include <exception>
#include <vector>

#include "sipstack/rutil/BaseException.h"
#include "sipstack/stack/CSeqCategory.h"
#include "sipstack/stack/CallId.h"
#include "sipstack/stack/Helper.h"
#include "sipstack/stack/NameAddr.h"
#include "sipstack/stack/RequestLine.h"
#include "sipstack/stack/Via.h"
#include "stackext/Log.h"

namespace resip
{

// Transactions end inside handlers that may run nested (a sink that
// resolves while sending); they leave the table only when the outermost
// handler returns, so no machine is destroyed while one of its own
// operations is on the stack.
class TransactionMap::Dispatch
{
public:
   explicit Dispatch(TransactionMap& map) : mMap(map) { ++mMap.mDepth; }
   ~Dispatch()
   {
      // Example: handleFromTu raises the depth to 1; the sink sends and calls
      // handleTargetResolved, which makes it 2. Leaving that gives 1 and no sweep, and leaving
      // handleFromTu gives 0 and sweeps.
      if (--mMap.mDepth == 0)
      {
         mMap.sweep();
      }
   }
   Dispatch(const Dispatch&) = delete;
   Dispatch& operator=(const Dispatch&) = delete;

private:
   TransactionMap& mMap;
};

namespace
{

// Bad headers in a message from the wire or the TU must never take the
// stack thread down: log and drop.
template <class F>
void guarded(const char* what, F&& body)
{
   // The body may already have moved the message away when it throws, so the log names the entry
   // point and the error, not the message.
   try
   {
      body();
   }
   catch (const BaseException& e)
   {
      ErrLog(<< what << ": dropped: " << e.what());
   }
   catch (const std::exception& e)
   {
      ErrLog(<< what << ": dropped: " << e.what());
   }
}

// What every transaction needs to match and answer a message: a readable
// top Via, CSeq (with the request's method), Call-ID, From and To. why
// names the first thing missing.
bool wellFormed(const SipMessage& msg, const char*& why)
{
   // In each test exists() comes first, so header() is read only for headers that are there.
   if (!msg.exists(h_Vias) || msg.header(h_Vias).empty() ||
       !msg.header(h_Vias).front().isWellFormed())
   {
      why = "no readable Via";
      return false;
   }
   if (!msg.exists(h_CSeq) || !msg.header(h_CSeq).isWellFormed())
   {
      why = "no readable CSeq";
      return false;
   }
   if (!msg.exists(h_CallId) || !msg.header(h_CallId).isWellFormed())
   {
      why = "no readable Call-ID";
      return false;
   }
   if (!msg.exists(h_From) || !msg.header(h_From).isWellFormed() || !msg.exists(h_To) ||
       !msg.header(h_To).isWellFormed())
   {
      why = "no readable From or To";
      return false;
   }
   // A request that starts with INVITE but has the CSeq "1 BYE" is refused here. Responses have no
   // request line; answersRequest checks their method against the transaction.
   if (msg.isRequest() && msg.header(h_RequestLine).method() != msg.header(h_CSeq).method())
   {
      why = "CSeq method differs from the request's";
      return false;
   }
   return true;
}

bool accepted(const char* from, const SipMessage& msg)
{
   const char* why = "";
   if (wellFormed(msg, why))
   {
      return true;
   }
   ErrLog(<< from << ": dropped (" << why << "): " << msg.brief());
   return false;
}

} // namespace

// '|' is not a token character (see Token::isTokenChar), so a branch that is a proper token cannot
// end like this by itself.
const Data& TransactionMap::cancelSuffix()
{
   static const Data suffix("|CANCEL");
   return suffix;
}

TransactionMap::TransactionMap(TransactionSink& sink, const TransactionTimerSettings& timers)
   : mSink(sink), mTimers(timers)
{
}

TransactionMap::~TransactionMap() = default;

// A CANCEL carries the same branch as the INVITE it cancels, so the id alone would put both in one
// slot. For the id "z9hG4bK77" the INVITE is stored under "z9hG4bK77" and the CANCEL under
// "z9hG4bK77|CANCEL"; responses get their key the same way.
Data TransactionMap::keyOf(const SipMessage& msg)
{
   if (msg.method() == CANCEL)
   {
      return msg.getTransactionId() + cancelSuffix();
   }
   return msg.getTransactionId();
}

// The pointer stays owned by the table. It holds until the next sweep, which cannot run while a
// Dispatch is open.
TransactionState* TransactionMap::find(Table& table, const Data& key)
{
   auto it = table.find(key);
   return it == table.end() ? nullptr : it->second.get();
}

const TransactionState* TransactionMap::findClient(const Data& key) const
{
   auto it = mClients.find(key);
   return it == mClients.end() ? nullptr : it->second.get();
}

const TransactionState* TransactionMap::findServer(const Data& key) const
{
   auto it = mServers.find(key);
   return it == mServers.end() ? nullptr : it->second.get();
}

// An entry already under key would be destroyed, so callers must have ruled that out first, as
// requestFromTu and cancelFromWire do with find. The reference returned is to the heap object and
// not to the slot, so it survives later additions to the table.
TransactionState& TransactionMap::add(Table& table, const Data& key,
                                      TransactionState::Machine machine)
{
   auto& slot = table[key];
   slot = std::make_unique<TransactionState>(mSink, mTimers, machine, key);
   slot->setEndListener(this);
   return *slot;
}

TransactionState& TransactionMap::addClient(const Data& key, TransactionState::Machine machine)
{
   return add(mClients, key, machine);
}

// ---- from the TU ----

void TransactionMap::handleFromTu(std::unique_ptr<SipMessage> msg)
{
   if (!msg)
   {
      return;
   }
   // Stands outside guarded, so an exception from the body has been caught and logged before the
   // sweep runs.
   Dispatch dispatch(*this);
   guarded("handleFromTu", [&] {
      if (!accepted("handleFromTu", *msg))
      {
         return;
      }
      if (msg->isRequest())
      {
         requestFromTu(std::move(msg));
      }
      else if (msg->isResponse())
      {
         responseFromTu(std::move(msg));
      }
   });
}

void TransactionMap::requestFromTu(std::unique_ptr<SipMessage> msg)
{
   const MethodTypes method = msg->method();
   if (method == ACK)
   {
      // The ACK of a 2xx is a transaction of its own with nothing to
      // retransmit: straight to the wire.
      const Tuple target = msg->getDestination();
      mSink.sendToWire(*msg, target, Data::Empty, false);
      return;
   }
   if (method == CANCEL)
   {
      // Taken as a copy, because the message that holds the id is moved away in the next call.
      const Data inviteKey = msg->getTransactionId();
      cancelFromTu(std::move(msg), inviteKey);
      return;
   }
   const Data key = keyOf(*msg);
   if (find(mClients, key))
   {
      ErrLog(<< "A client transaction with id " << key << " exists; dropped " << msg->brief());
      return;
   }
   // The entry is in the table before startClient runs, so a handleTargetResolved called while the
   // request is being sent can find it.
   addClient(key, method == INVITE ? TransactionState::ClientInvite
                                   : TransactionState::ClientNonInvite)
      .startClient(std::move(msg));
}

// Has three outcomes: the CANCEL is dropped because there is nothing to cancel or a cancel is
// under way, it is sent at once, or it is held until the INVITE may be cancelled. SIP allows a
// CANCEL only after a provisional response has come.
void TransactionMap::cancelFromTu(std::unique_ptr<SipMessage> cancel, const Data& inviteKey)
{
   TransactionState* invite = find(mClients, inviteKey);
   if (!invite || !invite->isInvite() || !invite->canBeCancelled())
   {
      InfoLog(<< "CANCEL has no INVITE to cancel (none, or it has a final response): "
              << cancel->brief());
      return;
   }
   // A cancel under way is either already sent, and then has its own client entry, or still held;
   // both places have to be checked to keep it to one per INVITE.
   if (find(mClients, inviteKey + cancelSuffix()) || mHeldCancels.count(inviteKey))
   {
      InfoLog(<< "INVITE " << inviteKey << " is already being cancelled");
      return;
   }
   if (invite->mayCancelNow())
   {
      sendCancel(*invite, std::move(cancel), true);
   }
   else
   {
      // The true is toTu: this TU sent the CANCEL itself, so it also gets the responses to it.
      mHeldCancels[inviteKey] = HeldCancel{std::move(cancel), true};
      invite->setCancelPending();
   }
}

void TransactionMap::cancelClientInviteTransaction(const Data& transactionId)
{
   Dispatch dispatch(*this);
   guarded("cancelClientInviteTransaction", [&] {
      TransactionState* invite = find(mClients, transactionId);
      if (!invite || !invite->isInvite() || !invite->canBeCancelled())
      {
         InfoLog(<< "cancelClientInviteTransaction: nothing to cancel for " << transactionId);
         return;
      }
      if (find(mClients, transactionId + cancelSuffix()) || mHeldCancels.count(transactionId))
      {
         return;
      }
      if (invite->mayCancelNow())
      {
         sendCancel(*invite, nullptr, false);
      }
      else
      {
         // No message is built yet; sendCancel makes it when the time comes, from the INVITE as
         // sent. toTu is false because no TU sent this CANCEL.
         mHeldCancels[transactionId] = HeldCancel{nullptr, false};
         invite->setCancelPending();
      }
   });
}

void TransactionMap::sendCancel(TransactionState& invite, std::unique_ptr<SipMessage> cancel,
                                bool toTu)
{
   if (!cancel)
   {
      // Built from the INVITE as it went out, so that the CANCEL's Via
      // matches it exactly.
      cancel = Helper::makeCancel(*invite.request());
   }
   // The CANCEL has to reach the same place as the INVITE, so a resolved target overrides the
   // destination it came with.
   if (invite.target().getType() != UNKNOWN_TRANSPORT)
   {
      cancel->setDestination(invite.target());
   }
   TransactionState& ct = addClient(invite.key() + cancelSuffix(), TransactionState::ClientNonInvite);
   // Set before the start, so that it already holds for whatever startClient brings about.
   ct.setResponsesToTu(toTu);
   ct.startClient(std::move(cancel));
   invite.cancelSent();
}

// Runs after each response that an INVITE's client transaction has handled. The held CANCEL is
// sent, dropped because a final response came first, or left in place when neither applies yet.
void TransactionMap::afterClientResponse(TransactionState& invite)
{
   auto held = mHeldCancels.find(invite.key());
   if (held == mHeldCancels.end())
   {
      return;
   }
   if (invite.takeCancelWanted())
   {
      // Moved out and erased before sending, so the CANCEL is never held and sent at the same
      // time.
      HeldCancel cancel = std::move(held->second);
      mHeldCancels.erase(held);
      sendCancel(invite, std::move(cancel.message), cancel.toTu);
   }
   else if (!invite.canBeCancelled())
   {
      DebugLog(<< "INVITE " << invite.key() << " got a final response before its CANCEL left");
      mHeldCancels.erase(held);
   }
}

// Also takes the 503 that the controller makes for a request without a TU. A response that comes
// after its transaction has ended is dropped.
void TransactionMap::responseFromTu(std::unique_ptr<SipMessage> msg)
{
   const Data key = keyOf(*msg);
   TransactionState* t = find(mServers, key);
   if (!t)
   {
      WarningLog(<< "No server transaction for response from TU, dropped: " << msg->brief());
      return;
   }
   t->handleResponseFromTu(std::move(msg));
}

// ---- from the wire ----

void TransactionMap::handleFromWire(std::unique_ptr<SipMessage> msg)
{
   if (!msg)
   {
      return;
   }
   Dispatch dispatch(*this);
   guarded("handleFromWire", [&] {
      if (!accepted("handleFromWire", *msg))
      {
         return;
      }
      if (msg->isRequest())
      {
         requestFromWire(std::move(msg));
      }
      else if (msg->isResponse())
      {
         responseFromWire(std::move(msg));
      }
   });
}

void TransactionMap::requestFromWire(std::unique_ptr<SipMessage> msg)
{
   const MethodTypes method = msg->method();
   if (method == CANCEL)
   {
      cancelFromWire(std::move(msg));
      return;
   }
   const Data& tid = msg->getTransactionId();
   TransactionState* t = find(mServers, tid);
   if (method == ACK)
   {
      // The ACK of a non-2xx answer has the INVITE's branch and ends in that transaction. The ACK
      // of a 2xx has a new branch, finds no INVITE here and belongs to the TU.
      if (t && t->isInvite())
      {
         t->handleRequestRetransmission(*msg);
      }
      else
      {
         mSink.deliverToTu(std::move(msg));
      }
      return;
   }
   // The transaction deals with the repeated request, so the TU gets each request once.
   if (t)
   {
      t->handleRequestRetransmission(*msg);
      return;
   }
   const Data key = tid;
   // The transaction is started before the TU sees the request, since responseFromTu drops a
   // response that has no server transaction. startServer only borrows the message, which is then
   // moved to the TU.
   add(mServers, key,
       method == INVITE ? TransactionState::ServerInvite : TransactionState::ServerNonInvite)
      .startServer(*msg);
   mSink.deliverToTu(std::move(msg));
}

void TransactionMap::cancelFromWire(std::unique_ptr<SipMessage> msg)
{
   const Data inviteKey = msg->getTransactionId();
   const Data key = inviteKey + cancelSuffix();
   // A repeated CANCEL stops here, so neither the INVITE nor the TU is told a second time.
   if (TransactionState* existing = find(mServers, key))
   {
      existing->handleRequestRetransmission(*msg);
      return;
   }
   TransactionState& ct = add(mServers, key, TransactionState::ServerNonInvite);
   // The CANCEL's transaction answers here; the TU hears of it afterwards.
   ct.startServer(*msg);

   TransactionState* invite = find(mServers, inviteKey);
   if (!invite || !invite->isInvite())
   {
      // With no INVITE under the same branch the answer is 481 and the TU hears nothing.
      ct.handleResponseFromTu(Helper::makeResponse(*msg, 481));
      return;
   }
   ct.handleResponseFromTu(Helper::makeResponse(*msg, 200));
   // The CANCEL has its 200 in either case; the return value decides only whether the TU is told.
   if (invite->cancelFromPeer())
   {
      mSink.deliverToTu(std::move(msg));
   }
}

namespace
{

// The branch finds the transaction; the CSeq method must match as well
// (RFC 3261 17.1.3), and an answer naming another Call-ID or From tag is
// not an answer to this request either: the TU would find no dialog set
// for it and the usage would wait for ever. Such an answer is dropped, so
// the transaction ends as it would with no answer at all.
bool answersRequest(const TransactionState& t, const SipMessage& response)
{
   try
   {
      if (response.header(h_CSeq).method() != t.method())
      {
         return false;
      }
      const SipMessage* request = t.request();
      // With no stored request left to compare, the matching method has to be enough.
      if (request == nullptr)
      {
         return true;
      }
      if (request->exists(h_CallId) &&
          !(response.header(h_CallId).value() == request->header(h_CallId).value()))
      {
         return false;
      }
      // A missing tag is replaced by the same value on both sides, so two missing tags match. Our
      // "a1" against their "b2" does not, and the response is dropped.
      const Data ourTag = request->exists(h_From) && request->header(h_From).exists(p_tag)
                             ? request->header(h_From).param(p_tag)
                             : Data::Empty;
      const Data theirTag = response.header(h_From).exists(p_tag)
                               ? response.header(h_From).param(p_tag)
                               : Data::Empty;
      return ourTag == theirTag;
   }
   catch (const BaseException&)
   {
      // A header that cannot be read when compared makes the response count as no answer.
      return false;
   }
}

} // namespace

void TransactionMap::responseFromWire(std::unique_ptr<SipMessage> msg)
{
   const Data key = keyOf(*msg);
   TransactionState* t = find(mClients, key);
   if (!t)
   {
      DebugLog(<< "No client transaction for response, dropped: " << msg->brief());
      return;
   }
   if (!answersRequest(*t, *msg))
   {
      InfoLog(<< "Response does not answer the request of its transaction "
                 "(CSeq method, Call-ID or From tag), dropped: "
              << msg->brief());
      return;
   }
   t->handleResponse(std::move(msg));
   // handleResponse may have ended the transaction, but t is still valid: the Dispatch of
   // handleFromWire keeps it in the table until that handler returns.
   if (t->machine() == TransactionState::ClientInvite)
   {
      afterClientResponse(*t);
   }
}

// ---- timers, failures, targets ----

void TransactionMap::handleTimer(const TimerMessage& timer)
{
   Dispatch dispatch(*this);
   guarded("handleTimer", [&] {
      // Client and server transactions can have the same key when the stack calls itself, so the
      // timer's side picks the table. A timer whose transaction has gone does nothing.
      TransactionState* t =
         find(timer.isClientTransaction() ? mClients : mServers, timer.getTransactionId());
      if (t)
      {
         t->handleTimer(timer.getType(), timer.getDuration());
      }
   });
}

void TransactionMap::handleTransportFailure(const TransportFailure& failure)
{
   Dispatch dispatch(*this);
   guarded("handleTransportFailure", [&] {
      const Data& key = failure.getTransactionId();
      TransactionState* t = find(mClients, key);
      if (!t)
      {
         t = find(mServers, key);
      }
      if (!t)
      {
         DebugLog(<< "No transaction for " << failure.brief());
         return;
      }
      t->handleTransportFailure(failure);
   });
}

void TransactionMap::handleTargetResolved(const Data& transactionKey, const Tuple& target)
{
   Dispatch dispatch(*this);
   guarded("handleTargetResolved", [&] {
      if (TransactionState* t = find(mClients, transactionKey))
      {
         t->handleTargetResolved(target);
      }
   });
}

// ---- clean-up ----

void TransactionMap::transactionEnded(const TransactionState& transaction)
{
   // Only notes the key and the side, since the caller is an operation of the transaction itself;
   // sweep does the removal.
   mEnded.push_back(Ended{transaction.key(), transaction.isClient()});
}

void TransactionMap::sweep()
{
   // The sink's notices may run handlers that end more transactions: take
   // the list as it is and go round until nothing new has ended.
   while (!mEnded.empty())
   {
      // mDepth is 0 during a sweep, so a handler started from a notice sweeps by itself when it
      // ends. The local list keeps that from disturbing this loop.
      std::vector<Ended> ended;
      ended.swap(mEnded);
      std::vector<std::unique_ptr<TransactionState>> gone;
      gone.reserve(ended.size());
      for (const Ended& e : ended)
      {
         ++mSweepVisits;
         Table& table = e.isClient ? mClients : mServers;
         auto it = table.find(e.key);
         // A transaction noted twice is already gone the second time, and one with the same key
         // that is still running must stay.
         if (it != table.end() && it->second->isTerminated())
         {
            // Moved out of the table first, so the object still exists for the notice below while
            // its key is already free.
            gone.push_back(std::move(it->second));
            table.erase(it);
         }
      }
      for (auto& t : gone)
      {
         if (t->isClient() && t->isInvite())
         {
            // An INVITE may end, by a timeout for example, without the response its held CANCEL
            // was waiting for; the CANCEL goes with it.
            mHeldCancels.erase(t->key());
         }
         mSink.transactionTerminated(t->key(), t->isClient(), t->method());
      }
   }
}

} // namespace resip
