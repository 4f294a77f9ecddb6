/*
 * Keeps one set of Contact bindings alive at a registrar by rewriting and resending a single
 * shared REGISTER. Application calls, answers and timer events lead to sendAdd or sendRemove,
 * which both go through prepareRequest and set the state that tells dispatch how to read the
 * answer. A success records the contacts as the registrar sees them, the granted expiry and the
 * flow the answer came over, then updates the keep-alive and arms the refresh timer. Answers are
 * matched by CSeq and timers by mTimerSeq, so late ones have no effect. A guard from mDispatch
 * holds back destruction while handler callbacks may re-enter the object.
 */
#include "sipstack/dum/ClientRegistration.h"

#include <algorithm>
#include <limits>

#include "sipstack/dum/ClientRegistrationHandler.h"
#include "sipstack/dum/DialogSet.h"
#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/DumTimeout.h"
#include "sipstack/dum/FailureRetry.h"
#include "sipstack/dum/HandlerCall.h"
#include "sipstack/dum/KeepAliveManager.h"
#include "sipstack/dum/ReadNumber.h"
#include "sipstack/dum/UserProfile.h"
#include "sipstack/stack/CSeqCategory.h"
#include "sipstack/stack/Helper.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/StatusLine.h"
#include "sipstack/stack/Token.h"
#include "sipstack/stack/UInt32Category.h"
#include "sipstack/stack/Via.h"
#include "stackext/Log.h"

namespace resip
{

namespace
{

const char* const kUsage = "ClientRegistration";

// A refresh goes out this long before the binding expires: a tenth of the
// expiry, at least 5 s, but never more than half of it.
UInt64 refreshDelayMs(UInt32 expiresSeconds)
{
   // Computed in 64 bits, as the product overflows 32 bits above 4,294,967 s. For 60 s the margin
   // is 6 s, a tenth, and the delay 54 s; for 6 s the 5 s minimum is cut to 3 s, so the delay is 3
   // s.
   const UInt64 expiresMs = static_cast<UInt64>(expiresSeconds) * 1000;
   UInt64 margin = std::max<UInt64>(5000, expiresMs / 10);
   margin = std::min(margin, expiresMs / 2);
   // A registrar that grants a second or two must not make us send in a
   // tight loop.
   return std::max<UInt64>(1000, expiresMs - margin);
}

// Equal tuples alone are not enough: the flow and transport keys must agree too, so that another
// connection to the same peer is not mistaken for this one.
bool sameFlow(const Tuple& a, const Tuple& b)
{
   return a == b && a.getFlowKey() == b.getFlowKey() &&
          a.getTransportKey() == b.getTransportKey();
}

// A registrar that raises Min-Expires in every 423 would otherwise be
// followed for ever.
constexpr int maxMinExpiresRetriesInARow = 3;

int statusCode(const SipMessage& response)
{
   return response.header(h_StatusLine).statusCode();
}

} // namespace

ClientRegistration::ClientRegistration(DialogUsageManager& dum, DialogSet& dialogSet,
                                       SharedPtr<SipMessage> request)
   : NonDialogUsage(dum, dialogSet), mRequest(std::move(request))
{
   // Kept apart from the request as the template for later REGISTERs, because a removal overwrites
   // the request's own Contact list with entries that have expires set to 0.
   mRequestContacts = mRequest->header(h_Contacts);
   if (!readNumber(*mRequest, h_Expires, mRequestedExpires))
   {
      SharedPtr<UserProfile> profile = getUserProfile();
      // A request without a readable Expires takes the profile's registration time, or an hour
      // when there is no profile.
      mRequestedExpires = profile ? profile->getDefaultRegistrationTime() : 3600;
   }
   mExpires = mRequestedExpires;
}

// Covers deletion that does not pass through finish(); after finish() the call finds nothing left
// to stop.
ClientRegistration::~ClientRegistration() { stopKeepAlive(); }

ClientRegistrationHandle ClientRegistration::getHandle()
{
   return ClientRegistrationHandle(mDum, getId());
}

ClientRegistrationHandler* ClientRegistration::handler() const
{
   return mDum.getClientRegistrationHandler();
}

void ClientRegistration::requestRefresh(UInt32 expires)
{
   if (mEnded || mState == Removing)
   {
      return;
   }
   if (expires != 0)
   {
      // Stored even while a REGISTER is in flight; that request is not touched, and the value is
      // used by the next sendAdd.
      mRequestedExpires = expires;
   }
   if (mState == Registering)
   {
      mRefreshQueued = true;
      return;
   }
   auto guard = mDispatch.enter([this] { finish(); });
   sendAdd();
}

void ClientRegistration::end()
{
   if (mEnded)
   {
      return;
   }
   // Set before the switch: with a REGISTER in flight nothing is sent here, and the code handling
   // its answer acts on this flag.
   mEnded = true;
   auto guard = mDispatch.enter([this] { finish(); });
   switch (mState)
   {
      case Registered:
         sendRemove();
         break;
      case RetryWaiting:
         // The last REGISTER failed: there is no binding we know of.
         finish();
         break;
      case Registering:
         // The answer decides: a success is followed by the unREGISTER.
      case Removing:
         break;
   }
}

void ClientRegistration::clearNetworkAssociation()
{
   DebugLog(<< "ClientRegistration: forgetting flow " << mRequest->getDestination());
   // With an empty destination the next REGISTER is no longer tied to the old connection.
   mRequest->setDestination(Tuple());
}

void ClientRegistration::refreshWithOverrideHost()
{
   SharedPtr<UserProfile> profile = getUserProfile();
   if (!profile || !profile->hasOverrideHostAndPort() || mRequestContacts.empty())
   {
      return;
   }
   const Uri& hostPort = profile->getOverrideHostAndPort();
   // Changes the template, not the shared request, so a REGISTER in flight still shows the
   // contacts it was sent with when its answer is read. The new host and port go out with the next
   // sendAdd.
   Uri& contact = mRequestContacts.back().uri();
   contact.host() = hostPort.host();
   contact.port() = hostPort.port();
   requestRefresh(0);
}

void ClientRegistration::flowTerminated(const Tuple& flow)
{
   // A flow key of 0 means that no connection is known, so there is none that could have been
   // lost.
   if (mLastResponseSource.getFlowKey() == 0 || !sameFlow(flow, mLastResponseSource))
   {
      return;
   }
   InfoLog(<< "ClientRegistration: flow " << flow << " of " << mRequest->header(h_To).uri()
           << " terminated");
   // Done before the handler is told, so that a refresh it requests from the callback does not go
   // to the closed flow.
   clearNetworkAssociation();
   if (mKeepAliveAdded && sameFlow(flow, mKeepAliveFlow))
   {
      // The keep-alive manager forgets a closed flow by itself.
      mKeepAliveAdded = false;
   }
   // The flow is forgotten in any case, but a registration on its way out does not trouble the
   // application with it.
   if (mEnded || mState == Removing)
   {
      return;
   }
   auto guard = mDispatch.enter([this] { finish(); });
   if (ClientRegistrationHandler* h = handler())
   {
      callHandler(kUsage, "onFlowTerminated", [&] { h->onFlowTerminated(getHandle()); });
   }
}

void ClientRegistration::dispatch(const SipMessage& msg)
{
   if (!msg.isResponse())
   {
      InfoLog(<< "ClientRegistration: request ignored: " << msg.brief());
      return;
   }
   const int code = statusCode(msg);
   if (code < 200)
   {
      return;
   }
   // The shared request carries the newest CSeq: once it is at 12, a late answer to 11 is dropped
   // here, before it can touch the flow or the state.
   if (!msg.exists(h_CSeq) || !mRequest->exists(h_CSeq) ||
       msg.header(h_CSeq).sequence() != mRequest->header(h_CSeq).sequence())
   {
      DebugLog(<< "ClientRegistration: answer to an earlier REGISTER ignored: " << msg.brief());
      return;
   }
   if (msg.getSource().getType() != UNKNOWN_TRANSPORT)
   {
      // The stack's own answers (time-out, transport error) come from
      // nowhere; the flow we last heard from stays known.
      mLastResponseSource = msg.getSource();
   }

   auto guard = mDispatch.enter([this] { finish(); });
   if (code != 423)
   {
      // The limit counts 423 answers in a row, so any other final answer starts the count again.
      mMinExpiresRetries = 0;
   }
   switch (mState)
   {
      case Registering:
         if (code < 300)
         {
            // Sends, arms a timer or finishes itself; nothing may be added after it that relies on
            // the state still being Registering.
            onSuccessAnswer(msg);
         }
         else if (code == 423 && retryWithMinExpires(msg))
         {
         }
         else
         {
            onFailureAnswer(msg);
         }
         break;
      case Removing:
         // Stopped whatever the answer says, since the usage ends after a failed removal too.
         stopKeepAlive();
         if (ClientRegistrationHandler* h = handler())
         {
            if (code < 300)
            {
               callHandler(kUsage, "onRemoved", [&] { h->onRemoved(getHandle(), msg); });
            }
            else
            {
               callHandler(kUsage, "onFailure", [&] { h->onFailure(getHandle(), msg); });
            }
         }
         finish();
         break;
      case Registered:
      case RetryWaiting:
         DebugLog(<< "ClientRegistration: unexpected answer ignored: " << msg.brief());
         break;
   }
}

void ClientRegistration::dispatch(const DumTimeout& timeout)
{
   // Timers are not cancelled; prepareRequest and armTimer advance mTimerSeq, and a timer with an
   // older number ends here.
   if (timeout.seq() != mTimerSeq)
   {
      return;
   }
   auto guard = mDispatch.enter([this] { finish(); });
   if (timeout.type() == DumTimeout::Registration && mState == Registered)
   {
      ClientRegistrationHandler* h = handler();
      // Starts as true so that the refresh goes ahead when no handler is registered.
      bool wanted = true;
      if (h)
      {
         callHandler(kUsage, "onRefreshRequired",
                     [&] { wanted = h->onRefreshRequired(getHandle(), *mRequest); });
      }
      // The callback may have called end() or requestRefresh(), which have already sent a
      // REGISTER; a second one must not follow.
      if (mState != Registered || mDispatch.finishPending())
      {
         return;
      }
      if (!wanted)
      {
         InfoLog(<< "ClientRegistration: refresh declined, binding of "
                 << mRequest->header(h_To).uri() << " lapses");
         // No unREGISTER is sent: the usage goes now, and the binding stays at the registrar until
         // it expires.
         finish();
         return;
      }
      sendAdd();
   }
   else if (timeout.type() == DumTimeout::RegistrationRetry && mState == RetryWaiting)
   {
      sendAdd();
   }
}

EncodeStream& ClientRegistration::dump(EncodeStream& str) const
{
   // Indexed by mState, so the names must stay in the order of its enumerators.
   static const char* const names[] = {"Registering", "Registered", "RetryWaiting", "Removing"};
   str << "ClientRegistration " << mRequest->header(h_To).uri() << " " << names[mState]
       << " expires=" << mExpires << (mEnded ? " ended" : "");
   return str;
}

void ClientRegistration::onSuccessAnswer(const SipMessage& response)
{
   // Has to come before grantedExpires, which looks for these contacts in the answer, and before
   // any new REGISTER, which would replace the Contact list being read.
   mMyContacts = wireContacts(response);
   mExpires = grantedExpires(response);
   if (mLastResponseSource.getFlowKey() != 0)
   {
      // Later REGISTERs go over the connection the registrar knows us by.
      mRequest->setDestination(mLastResponseSource);
   }
   updateKeepAlive(response);
   // Set before the callback, so that end() or requestRefresh() made there sends at once rather
   // than waiting for an answer that has already come.
   mState = Registered;
   if (ClientRegistrationHandler* h = handler())
   {
      callHandler(kUsage, "onSuccess", [&] { h->onSuccess(getHandle(), response); });
   }
   // A changed state means a REGISTER is already out, and a pending finish means the usage is
   // going; arming a timer or sending again would clash with either.
   if (mState != Registered || mDispatch.finishPending())
   {
      // The handler sent something itself (end, refresh).
      return;
   }
   // True when end() was called while the REGISTER was in flight: the binding now exists and has
   // to be taken back.
   if (mEnded)
   {
      sendRemove();
   }
   else if (mRefreshQueued)
   {
      sendAdd();
   }
   else if (mExpires > 0)
   {
      // Uses the granted expiry, not the requested one: asking for 3600 s and getting 600
      // refreshes after 540 s.
      armTimer(DumTimeout::Registration, refreshDelayMs(mExpires));
   }
   else
   {
      // Nothing of ours is bound (we asked for 0, or the registrar dropped
      // it): there is nothing to refresh until the application asks.
      InfoLog(<< "ClientRegistration: no binding kept for " << mRequest->header(h_To).uri());
   }
}

void ClientRegistration::onFailureAnswer(const SipMessage& response)
{
   mRefreshQueued = false;
   // Set before the handler is consulted, so that a requestRefresh() from its callback is sent at
   // once.
   mState = RetryWaiting;
   // The state and the end flag go in as lambdas because handler callbacks can change them before
   // the choice is made.
   const RetryChoice choice = decideAfterFailure(
      kUsage, response, handler(), getHandle(), [this] { return getUserProfile(); },
      [this] { return mState == RetryWaiting && !mDispatch.finishPending(); },
      [this] { return mEnded; });
   if (choice.kind == RetryChoice::Handled)
   {
      // The usage has already moved on, so neither a retry nor a timer belongs here.
      return;
   }
   if (choice.kind == RetryChoice::GiveUp)
   {
      finish();
   }
   else if (choice.kind == RetryChoice::Now)
   {
      sendAdd();
   }
   else
   {
      InfoLog(<< "ClientRegistration: retrying " << mRequest->header(h_To).uri() << " in "
              << choice.seconds << " s");
      armTimer(DumTimeout::RegistrationRetry, static_cast<UInt64>(choice.seconds) * 1000);
   }
}

// Returns true when the 423 needs no further handling. Asking for 60 s and being told 120
// registers again with 120; a second 423 that still says 120 returns false, because repeating the
// request would change nothing.
bool ClientRegistration::retryWithMinExpires(const SipMessage& response)
{
   UInt32 minExpires = 0;
   if (!readNumber(response, h_MinExpires, minExpires) || minExpires <= mRequestedExpires)
   {
      // Without a larger minimum the same request would only fail again.
      return false;
   }
   // Three raises in a row are followed, say 60 to 120 to 240 to 480; a fourth is reported as a
   // failure.
   if (mMinExpiresRetries >= maxMinExpiresRetriesInARow)
   {
      WarningLog(<< "ClientRegistration: registrar raised Min-Expires " << mMinExpiresRetries
                 << " times in a row; giving up");
      // Cleared so that a later retry, if the handler wants one, gets the full number of attempts
      // again.
      mMinExpiresRetries = 0;
      return false;
   }
   ++mMinExpiresRetries;
   InfoLog(<< "ClientRegistration: registrar asks for at least " << minExpires << " s");
   // Kept for later refreshes too, so they do not run into the same refusal.
   mRequestedExpires = minExpires;
   if (mEnded)
   {
      finish();
      return true;
   }
   sendAdd();
   return true;
}

// Gives our contacts as the registrar saw them, so that they can be compared with its answer and
// named again in a removal. It must run while the shared request is still the one being answered.
NameAddrs ClientRegistration::wireContacts(const SipMessage& response) const
{
   // The request answered, not what a later refresh will carry.
   NameAddrs contacts = mRequest->header(h_Contacts);
   // The transport filled an empty Contact host with the same address and
   // port it put into our Via, which the answer echoes.
   try
   {
      if (!response.exists(h_Vias))
      {
         // Without a Via there is nothing to fill in from, and the contacts stay as sent.
         return contacts;
      }
      const Via& via = response.header(h_Vias).front();
      for (NameAddr& contact : contacts)
      {
         // A wildcard has no address to complete, and a host set by the application was sent as it
         // stands.
         if (contact.isAllContacts() || !contact.uri().host().empty())
         {
            continue;
         }
         contact.uri().host() = via.sentHost();
         contact.uri().port() = via.sentPort();
         // UDP needs no parameter, being the usual default for a SIP URI. For a Via over TCP the
         // contact gets transport=tcp, unless it already names a transport.
         if (!isEqualNoCase(via.transport(), "UDP") && !contact.uri().exists(p_transport))
         {
            Data name = via.transport();
            contact.uri().param(p_transport) = name.lowercase();
         }
      }
   }
   catch (const BaseException& e)
   {
      // The contacts completed before the error are still returned; the rest keep their empty
      // host.
      InfoLog(<< "ClientRegistration: unreadable Via in " << response.brief() << ": " << e.what());
   }
   return contacts;
}

// Looks for the lifetime in order of precision: the expires parameter on a Contact of ours, then
// the Expires header, then the value we asked for. If our Contact says 600 and the header 3600,
// the result is 600.
UInt32 ClientRegistration::grantedExpires(const SipMessage& response) const
{
   // Taken from the first contact only; an empty value switches off the comparison by instance
   // below.
   const Data& instance = mRequestContacts.empty() || !mRequestContacts.front().exists(p_instance)
                             ? Data::Empty
                             : mRequestContacts.front().param(p_instance);
   for (const NameAddr& theirs : response.header(h_Contacts))
   {
      // Inside the loop, so that one unreadable Contact is skipped and the search goes on with the
      // next.
      try
      {
         if (theirs.isAllContacts() || !theirs.exists(p_expires))
         {
            continue;
         }
         bool ours = false;
         for (const NameAddr& mine : mMyContacts)
         {
            ours = ours || theirs.uri() == mine.uri();
         }
         // The instance recognises our binding even when the registrar returns a URI that differs
         // from the one we computed.
         ours = ours || (!instance.empty() && theirs.exists(p_instance) &&
                         theirs.param(p_instance) == instance);
         if (ours)
         {
            // The first match decides, and a value of 0 is returned as it is: onSuccessAnswer then
            // arms no refresh.
            return theirs.param(p_expires);
         }
      }
      catch (const BaseException& e)
      {
         InfoLog(<< "ClientRegistration: unreadable Contact in " << response.brief() << ": "
                 << e.what());
      }
   }
   UInt32 expires = 0;
   if (readNumber(response, h_Expires, expires))
   {
      return expires;
   }
   return mRequestedExpires;
}

void ClientRegistration::sendAdd()
{
   // Always built from the template, so the contacts of a previous request do not leak into this
   // one.
   prepareRequest(mRequestContacts, mRequestedExpires);
   mState = Registering;
   send(mRequest);
}

void ClientRegistration::sendRemove()
{
   // Prefers the contacts with the host filled in, since those are the URIs the registrar has
   // stored; before a first success only the template is known. This is a copy, so the zero expiry
   // set below reaches neither list.
   NameAddrs contacts = mMyContacts.empty() ? mRequestContacts : mMyContacts;
   for (NameAddr& contact : contacts)
   {
      // Each binding gets its own 0 in addition to the Expires header, which prepareRequest sets
      // to 0 as well.
      contact.param(p_expires) = 0;
   }
   prepareRequest(contacts, 0);
   mState = Removing;
   InfoLog(<< "ClientRegistration: removing the bindings of " << mRequest->header(h_To).uri());
   send(mRequest);
}

// contacts must not refer to the list inside the shared request, because that list is removed
// before the new entries are copied in.
void ClientRegistration::prepareRequest(const NameAddrs& contacts, UInt32 expires)
{
   // A new request: no timer of the old state may fire into it.
   ++mTimerSeq;
   SipMessage& request = *mRequest;
   request.remove(h_Contacts);
   ParserContainer<NameAddr>& list = request.header(h_Contacts);
   for (const NameAddr& contact : contacts)
   {
      list.push_back(contact);
   }
   request.header(h_Expires).value() = expires;
   // Raised in place; from here on an answer to the previous REGISTER no longer matches in
   // dispatch.
   request.header(h_CSeq).sequence()++;
   // Each REGISTER is a new transaction and needs a branch of its own.
   request.header(h_Vias).front().param(p_branch) = Helper::computeUniqueBranch();
   // Credentials of the last exchange are stale now; the auth manager adds
   // fresh ones.
   request.remove(h_Authorizations);
   request.remove(h_ProxyAuthorizations);
}

void ClientRegistration::armTimer(DumTimeout::Type type, UInt64 delayMs)
{
   // DUM timers count 32-bit milliseconds (some 49 days); a longer wait
   // would wrap into a short one and refresh in a tight loop.
   delayMs = std::min<UInt64>(delayMs, std::numeric_limits<unsigned int>::max());
   // Advancing the number leaves at most one timer valid, the one armed last.
   ++mTimerSeq;
   mDum.addTimerMs(type, static_cast<unsigned long>(delayMs), getBaseHandle(), mTimerSeq);
}

void ClientRegistration::updateKeepAlive(const SipMessage& response)
{
   KeepAliveManager* manager = mDum.getKeepAliveManager();
   const Tuple& flow = response.getSource();
   // Answers made by the stack itself have no flow, so an existing keep-alive is left as it is.
   if (!manager || flow.getType() == UNKNOWN_TRANSPORT)
   {
      return;
   }
   // A refresh answered over the same flow keeps the running keep-alive instead of adding it
   // twice.
   if (mKeepAliveAdded && sameFlow(flow, mKeepAliveFlow))
   {
      return;
   }
   // The flow has changed: the old entry must go before mKeepAliveFlow is overwritten, as it is
   // what remove() needs.
   stopKeepAlive();
   SharedPtr<UserProfile> profile = getUserProfile();
   if (!profile)
   {
      return;
   }
   const bool stream = isReliable(flow.getType());
   const int interval =
      stream ? profile->getKeepAliveTimeForStream() : profile->getKeepAliveTimeForDatagram();
   bool outbound = false;
   for (const Token& required : response.header(h_Requires))
   {
      try
      {
         // The registrar's Require header tells whether it applied the outbound extension; an
         // unreadable token is passed over and the others still count.
         outbound = outbound || required.value() == "outbound";
      }
      catch (const BaseException&)
      {
      }
   }
   manager->add(flow, interval, outbound);
   mKeepAliveFlow = flow;
   mKeepAliveAdded = true;
}

void ClientRegistration::stopKeepAlive()
{
   if (!mKeepAliveAdded)
   {
      return;
   }
   // Cleared first, which makes a repeated call, such as the destructor's after finish(), do
   // nothing.
   mKeepAliveAdded = false;
   if (KeepAliveManager* manager = mDum.getKeepAliveManager())
   {
      manager->remove(mKeepAliveFlow);
   }
}

void ClientRegistration::finish()
{
   // Under an active guard this only records the wish; the guard's callback calls finish() again
   // once the running code has left.
   if (!mDispatch.finishNowOrHold())
   {
      return;
   }
   stopKeepAlive();
   // Comes last, because the members must not be used once the usage is destroyed.
   destroy();
}

} // namespace resip
