/*
 * Runs one SIP transaction as one of four state machines, client or server and INVITE or not,
 * chosen at construction. Messages, timer expiries and transport failures come in through the
 * handle methods, change mState, and go out through the sink to the wire, to the TU or as new
 * timers. startClient or startServer has to run first, because they store the target and, except
 * for a non-INVITE server, the request that later steps reuse. Timers are not cancelled here: a
 * handler checks the state when one fires and ignores it if the transaction has moved on. Reaching
 * Terminated is reported to the end listener once.
 */
#include "sipstack/stack/TransactionState.h"

#include <algorithm>

#include "sipstack/stack/Helper.h"
#include "sipstack/stack/NameAddr.h"
#include "sipstack/stack/StatusLine.h"
#include "stackext/Log.h"

namespace resip
{

namespace
{

int statusOf(const SipMessage& response)
{
   return response.header(h_StatusLine).statusCode();
}

} // namespace

const char* TransactionState::stateName(State state)
{
   switch (state)
   {
      case Calling: return "Calling";
      case Trying: return "Trying";
      case Proceeding: return "Proceeding";
      case Completed: return "Completed";
      case Confirmed: return "Confirmed";
      case Accepted: return "Accepted";
      case Terminated: return "Terminated";
   }
   return "?";
}

const char* TransactionState::machineName(Machine machine)
{
   switch (machine)
   {
      case ClientInvite: return "ClientInvite";
      case ClientNonInvite: return "ClientNonInvite";
      case ServerInvite: return "ServerInvite";
      case ServerNonInvite: return "ServerNonInvite";
   }
   return "?";
}

// The nested choice gives Calling to a client INVITE, Proceeding to a server INVITE and Trying to
// both non-INVITE machines. A server INVITE can therefore be answered or cancelled without a
// provisional response having gone out first.
TransactionState::TransactionState(TransactionSink& sink, const TransactionTimerSettings& timers,
                                   Machine machine, const Data& key)
   : mSink(sink),
     mTimers(timers),
     mMachine(machine),
     mKey(key),
     mState(machine == ClientInvite ? Calling : machine == ServerInvite ? Proceeding : Trying)
{
}

// An unresolved target counts as unreliable, so callers that need a real answer also test
// mTargetKnown before they arm a retransmission timer.
bool TransactionState::reliable() const
{
   return mTargetKnown && isReliable(mTarget.getType());
}

// The timer carries the key and the client flag rather than a pointer, so one that fires late
// names a transaction that may already be gone.
void TransactionState::arm(TransactionTimer::Type type, std::uint32_t ms)
{
   mSink.addTimer(type, mKey, isClient(), ms);
}

void TransactionState::send(SipMessage& msg, bool retransmission)
{
   mSink.sendToWire(msg, mTarget, mKey, retransmission);
}

// Responses built by localResponse pass through here too, so a transaction whose responses are
// kept from the TU also keeps its own 408 or 503 silent.
void TransactionState::toTu(std::unique_ptr<SipMessage> msg)
{
   if (isClient() && !mResponsesToTu)
   {
      DebugLog(<< "Transaction " << mKey << " keeps " << msg->brief());
      return;
   }
   mSink.deliverToTu(std::move(msg));
}

void TransactionState::localResponse(int code)
{
   if (!mRequest)
   {
      return;
   }
   std::unique_ptr<SipMessage> response = Helper::makeResponse(*mRequest, code);
   // It stands for a response the peer never sent: it reaches the TU like
   // one from the wire.
   response->setFromExternal();
   response->setSource(mTarget);
   InfoLog(<< "Transaction " << mKey << " answers itself: " << response->brief());
   toTu(std::move(response));
}

// Safe to call repeatedly: the early return ensures the listener hears of the end once. The state
// is set before the listener runs, so the listener sees Terminated.
void TransactionState::terminate()
{
   if (mState == Terminated)
   {
      return;
   }
   DebugLog(<< "Transaction " << mKey << ' ' << machineName(mMachine) << ' ' << stateName(mState)
            << " -> Terminated");
   mState = Terminated;
   if (mEndListener)
   {
      mEndListener->transactionEnded(*this);
   }
}

// Enters the wait after a final message. A reliable transport brings no retransmissions to absorb,
// so the transaction ends at once and the duration is unused; otherwise it stays until the given
// timer fires.
void TransactionState::completedWithCleanup(TransactionTimer::Type type, std::uint32_t unreliableMs)
{
   if (reliable())
   {
      terminate();
   }
   else
   {
      arm(type, unreliableMs);
   }
}

// ---- client ----

void TransactionState::startClient(std::unique_ptr<SipMessage> request)
{
   mRequest = std::move(request);
   mMethod = mRequest->method();
   mTarget = mRequest->getDestination();
   mTargetKnown = mTarget.getType() != UNKNOWN_TRANSPORT;
   // Armed before sending and whether or not the target is known, so a request whose target is
   // never resolved still times out.
   arm(mMachine == ClientInvite ? TransactionTimer::TimerB : TransactionTimer::TimerF,
       mTimers.timeout());
   // The sender may resolve the target while sending and tell us through
   // handleTargetResolved, which then arms the retransmissions.
   send(*mRequest, false);
   // The send above may have resolved the target, armed the retransmission or ended the
   // transaction, so all of these are checked again. The sink must not destroy this object during
   // the send, since its members are read here.
   if (mTargetKnown && !mRetransmitArmed && !reliable() && !isTerminated())
   {
      mRetransmitArmed = true;
      arm(mMachine == ClientInvite ? TransactionTimer::TimerA : TransactionTimer::TimerE,
          mTimers.T1);
   }
}

void TransactionState::handleTargetResolved(const Tuple& target)
{
   mTarget = target;
   mTargetKnown = target.getType() != UNKNOWN_TRANSPORT;
   // Retransmission starts only while no response has arrived: Calling for INVITE, Trying for
   // non-INVITE. A target resolved later is still stored, but arms nothing.
   const bool sending = mState == Calling || (mMachine == ClientNonInvite && mState == Trying);
   if (mTargetKnown && !mRetransmitArmed && !reliable() && sending)
   {
      mRetransmitArmed = true;
      arm(mMachine == ClientInvite ? TransactionTimer::TimerA : TransactionTimer::TimerE,
          mTimers.T1);
   }
}

// Once a provisional response has moved the INVITE to Proceeding, TimerB no longer ends it. This
// timer bounds the wait for a final response after the CANCEL; without it, a silent peer would
// leave the transaction in Proceeding.
void TransactionState::cancelSent()
{
   if (mMachine == ClientInvite && canBeCancelled())
   {
      arm(TransactionTimer::TimerCancel, mTimers.timeout());
   }
}

void TransactionState::handleResponse(std::unique_ptr<SipMessage> response)
{
   // Read before the branches below move the response away. In each of them the state also changes
   // before the TU gets the message, so a call made back during delivery sees the new state.
   const int code = statusOf(*response);
   if (mMachine == ClientInvite)
   {
      switch (mState)
      {
         case Calling:
         case Proceeding:
            if (code < 200)
            {
               mState = Proceeding;
               // Only turns a pending cancel into a wanted one, on the first provisional response
               // after it was requested; no CANCEL is sent from this method.
               if (mCancelPending)
               {
                  mCancelPending = false;
                  mCancelWanted = true;
               }
               toTu(std::move(response));
            }
            else if (code < 300)
            {
               mState = Accepted;
               arm(TransactionTimer::TimerM, mTimers.timeout());
               toTu(std::move(response));
            }
            else
            {
               mState = Completed;
               // Built while the response is still owned here, since toTu takes it away two steps
               // later. The ACK is kept in mAck so that a repeated failure response can be
               // answered again without involving the TU.
               mAck = Helper::makeFailureAck(*mRequest, *response);
               mAck->setDestination(mTarget);
               send(*mAck, false);
               toTu(std::move(response));
               completedWithCleanup(TransactionTimer::TimerD, mTimers.timerD);
            }
            return;
         case Accepted:
            // Retransmissions of the 2xx and 2xx from other forks: the TU
            // acknowledges each.
            if (code >= 200 && code < 300)
            {
               toTu(std::move(response));
            }
            return;
         case Completed:
            // Only a repeated failure response triggers the ACK again. A late provisional or 2xx
            // response in Completed is dropped.
            if (code >= 300 && mAck)
            {
               send(*mAck, true);
            }
            return;
         default:
            return;
      }
   }

   // non-INVITE
   switch (mState)
   {
      case Trying:
      case Proceeding:
         if (code < 200)
         {
            mState = Proceeding;
            toTu(std::move(response));
         }
         else
         {
            mState = Completed;
            toTu(std::move(response));
            completedWithCleanup(TransactionTimer::TimerK, mTimers.T4);
         }
         return;
      default:
         // Completed: retransmissions of the final response are absorbed.
         return;
   }
}

void TransactionState::clientInviteTimer(TransactionTimer::Type type, std::uint32_t durationMs)
{
   switch (type)
   {
      case TransactionTimer::TimerA:
         if (mState == Calling)
         {
            send(*mRequest, true);
            // The interval doubles without a cap: if T1 is 500 ms, the gaps are 500, 1000, 2000,
            // 4000, 8000. The first response leaves Calling, and the next expiry then neither
            // sends nor rearms.
            arm(TransactionTimer::TimerA, durationMs * 2);
         }
         break;
      case TransactionTimer::TimerB:
         if (mState == Calling)
         {
            localResponse(408);
            terminate();
         }
         break;
      case TransactionTimer::TimerCancel:
         if (mState == Calling || mState == Proceeding)
         {
            WarningLog(<< "Transaction " << mKey << ": no final response after CANCEL");
            localResponse(408);
            terminate();
         }
         break;
      case TransactionTimer::TimerD:
         if (mState == Completed)
         {
            terminate();
         }
         break;
      case TransactionTimer::TimerM:
         if (mState == Accepted)
         {
            terminate();
         }
         break;
      default:
         break;
   }
}

void TransactionState::clientNonInviteTimer(TransactionTimer::Type type, std::uint32_t durationMs)
{
   switch (type)
   {
      case TransactionTimer::TimerE:
         if (mState == Trying)
         {
            send(*mRequest, true);
            arm(TransactionTimer::TimerE, std::min<std::uint32_t>(durationMs * 2, mTimers.T2));
         }
         else if (mState == Proceeding)
         {
            send(*mRequest, true);
            // After a provisional response the request is still repeated, but at the steady T2
            // interval instead of a growing one.
            arm(TransactionTimer::TimerE, mTimers.T2);
         }
         break;
      case TransactionTimer::TimerF:
         // Unlike TimerB for INVITE, this also ends a transaction in Proceeding, so provisional
         // responses don't extend a non-INVITE request's lifetime.
         if (mState == Trying || mState == Proceeding)
         {
            localResponse(408);
            terminate();
         }
         break;
      case TransactionTimer::TimerK:
         if (mState == Completed)
         {
            terminate();
         }
         break;
      default:
         break;
   }
}

// ---- server ----

void TransactionState::startServer(const SipMessage& request)
{
   mMethod = request.method();
   mTarget = request.getSource();
   mTargetKnown = true;
   if (mMachine == ServerInvite)
   {
      // Kept for 100 Trying and for the 487 a CANCEL asks for.
      mRequest.reset(request.clone());
      // The delay gives the TU a chance to answer first; on expiry a 100 goes out only if no
      // response has been sent yet.
      arm(TransactionTimer::TimerTrying, mTimers.tryingDelay);
   }
}

// Each response replaces the stored one, so a repeated request gets the latest: after 100 and then
// 180, a repeated INVITE is answered with 180. The destination is the source of the original
// request.
void TransactionState::sendServerResponse(std::unique_ptr<SipMessage> response)
{
   mLastResponse = std::move(response);
   mLastResponse->setDestination(mTarget);
   send(*mLastResponse, false);
}

void TransactionState::handleRequestRetransmission(const SipMessage& request)
{
   if (mMachine == ServerInvite)
   {
      if (request.method() == ACK)
      {
         switch (mState)
         {
            case Completed:
               // Leaving Completed is what stops the response retransmissions and the missing-ACK
               // timeout, since TimerG and TimerH act only in that state.
               mState = Confirmed;
               completedWithCleanup(TransactionTimer::TimerI, mTimers.T4);
               break;
            case Accepted:
               // Same branch as the INVITE: a peer that reuses it for the ACK
               // of our 2xx. That ACK is the TU's.
               mSink.deliverToTu(std::unique_ptr<SipMessage>(request.clone()));
               break;
            default:
               break; // Confirmed: retransmitted ACK, absorbed
         }
         return;
      }
      switch (mState)
      {
         case Proceeding:
            if (!mLastResponse)
            {
               // A repeated INVITE shows that the peer has heard nothing, so the 100 goes out
               // without waiting for TimerTrying. That timer then finds a stored response and does
               // nothing.
               sendServerResponse(Helper::makeResponse(*mRequest, 100));
            }
            else
            {
               send(*mLastResponse, true);
            }
            break;
         case Completed:
            send(*mLastResponse, true);
            break;
         default:
            break; // Accepted, Confirmed: absorbed
      }
      return;
   }

   // In Trying there is no response to repeat yet, so the repeated request is simply absorbed.
   if ((mState == Proceeding || mState == Completed) && mLastResponse)
   {
      send(*mLastResponse, true);
   }
}

void TransactionState::handleResponseFromTu(std::unique_ptr<SipMessage> response)
{
   const int code = statusOf(*response);
   if (mMachine == ServerInvite)
   {
      switch (mState)
      {
         case Proceeding:
            if (code < 200)
            {
               sendServerResponse(std::move(response));
            }
            else if (code < 300)
            {
               mState = Accepted;
               sendServerResponse(std::move(response));
               arm(TransactionTimer::TimerL, mTimers.timeout());
            }
            else
            {
               mState = Completed;
               sendServerResponse(std::move(response));
               // TimerG repeats the failure response only over unreliable transport, while TimerH
               // is armed for both kinds, because the ACK is awaited either way.
               if (!reliable())
               {
                  arm(TransactionTimer::TimerG, mTimers.T1);
               }
               arm(TransactionTimer::TimerH, mTimers.timeout());
            }
            return;
         case Accepted:
            if (code >= 200 && code < 300)
            {
               // The TU retransmits its 2xx until the ACK comes.
               sendServerResponse(std::move(response));
               return;
            }
            break;
         default:
            break;
      }
      InfoLog(<< "Transaction " << mKey << " in " << stateName(mState) << " drops "
              << response->brief());
      return;
   }

   switch (mState)
   {
      case Trying:
      case Proceeding:
         if (code < 200)
         {
            mState = Proceeding;
            sendServerResponse(std::move(response));
         }
         else
         {
            mState = Completed;
            sendServerResponse(std::move(response));
            completedWithCleanup(TransactionTimer::TimerJ, mTimers.timeout());
         }
         return;
      default:
         InfoLog(<< "Transaction " << mKey << " in " << stateName(mState) << " drops "
                 << response->brief());
         return;
   }
}

// Returns true only if the 487 was sent. A transaction that already has a final response is left
// unchanged and gives false.
bool TransactionState::cancelFromPeer()
{
   if (mMachine != ServerInvite || mState != Proceeding || !mRequest)
   {
      return false;
   }
   std::unique_ptr<SipMessage> terminated = Helper::makeResponse(*mRequest, 487);
   // Keep the dialog's tag when the TU already answered provisionally.
   if (mLastResponse && mLastResponse->exists(h_To) && mLastResponse->header(h_To).exists(p_tag))
   {
      terminated->header(h_To).param(p_tag) = mLastResponse->header(h_To).param(p_tag);
   }
   // Takes the same path as a failure response from the TU, so the 487 is stored, retransmitted
   // where needed and waits for its ACK. A final response the TU sends afterwards is dropped, as
   // the state is then Completed.
   handleResponseFromTu(std::move(terminated));
   return true;
}

void TransactionState::serverInviteTimer(TransactionTimer::Type type, std::uint32_t durationMs)
{
   switch (type)
   {
      case TransactionTimer::TimerTrying:
         if (mState == Proceeding && !mLastResponse)
         {
            sendServerResponse(Helper::makeResponse(*mRequest, 100));
         }
         break;
      case TransactionTimer::TimerG:
         if (mState == Completed)
         {
            send(*mLastResponse, true);
            // Doubles up to T2: with T1 at 500 ms and T2 at 4000 ms, the gaps are 500, 1000, 2000,
            // 4000, 4000.
            arm(TransactionTimer::TimerG, std::min<std::uint32_t>(durationMs * 2, mTimers.T2));
         }
         break;
      case TransactionTimer::TimerH:
         if (mState == Completed)
         {
            WarningLog(<< "Transaction " << mKey << ": no ACK for " << mLastResponse->brief());
            // The TU gets no message about the missing ACK; only the warning above records it.
            terminate();
         }
         break;
      case TransactionTimer::TimerI:
         if (mState == Confirmed)
         {
            terminate();
         }
         break;
      case TransactionTimer::TimerL:
         if (mState == Accepted)
         {
            terminate();
         }
         break;
      default:
         break;
   }
}

void TransactionState::serverNonInviteTimer(TransactionTimer::Type type)
{
   if (type == TransactionTimer::TimerJ && mState == Completed)
   {
      terminate();
   }
}

// ---- both ----

void TransactionState::handleTimer(TransactionTimer::Type type, std::uint32_t durationMs)
{
   // Timers armed earlier can still fire after the end, so they are discarded here before reaching
   // a machine.
   if (isTerminated())
   {
      return;
   }
   switch (mMachine)
   {
      case ClientInvite: clientInviteTimer(type, durationMs); break;
      case ClientNonInvite: clientNonInviteTimer(type, durationMs); break;
      case ServerInvite: serverInviteTimer(type, durationMs); break;
      case ServerNonInvite: serverNonInviteTimer(type); break;
   }
}

void TransactionState::handleTransportFailure(const TransportFailure& failure)
{
   if (isTerminated())
   {
      return;
   }
   InfoLog(<< "Transaction " << mKey << ' ' << machineName(mMachine) << ' ' << stateName(mState)
           << ": " << failure.brief());
   if (isClient())
   {
      // The TU is still owed a final response in these states, so it gets a 503 before the end. An
      // Accepted client transaction ignores the failure and lives on until TimerM, still passing
      // 2xx responses to the TU.
      if (mState == Calling || mState == Trying || mState == Proceeding)
      {
         localResponse(503);
         terminate();
      }
      else if (mState == Completed)
      {
         terminate(); // the failure ACK or nothing more to wait for
      }
      return;
   }
   // Nothing more can reach the peer.
   terminate();
}

} // namespace resip
