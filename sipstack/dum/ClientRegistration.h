#pragma once
// The REGISTER client usage of one dialog set: keeps our bindings at the
// registrar alive (refresh before the granted expiry), retries after
// failures as its handler decides, and removes exactly the contacts it
// registered when ended. It exists from the first final answer to the
// initial REGISTER on; before that the dialog set holds only the request.
//
// The request object is the one the creator made and the dialog set
// resends after digest challenges: every REGISTER of this registration is
// that shared object with a new CSeq and branch.
//
// Threads: the DUM thread only (made, dispatched, ended and deleted inside
// DialogUsageManager::process or a command run there).

#include <cstdint>

#include "sipstack/dum/DispatchDepth.h"
#include "sipstack/dum/DumTimeout.h"
#include "sipstack/dum/Handles.h"
#include "sipstack/dum/NonDialogUsage.h"
#include "sipstack/rutil/SharedPtr.h"
#include "sipstack/rutil/Tuple.h"
#include "sipstack/stack/NameAddr.h"
#include "sipstack/stack/ParserContainer.h"

namespace resip
{

class ClientRegistrationHandler;
class DialogSet;
class DialogUsageManager;
class SipMessage;

using NameAddrs = ParserContainer<NameAddr>;

class ClientRegistration : public NonDialogUsage
{
public:
   ClientRegistration(DialogUsageManager& dum, DialogSet& dialogSet,
                      SharedPtr<SipMessage> request);
   ~ClientRegistration() override;

   ClientRegistrationHandle getHandle();

   // Sends a refresh now (after the REGISTER in flight, if any). expires 0
   // keeps the current expiry; any other value becomes the one asked for.
   void requestRefresh(UInt32 expires = 0);
   // Removes our own contacts (one unREGISTER) and ends the usage once it is
   // answered. A REGISTER in flight is answered first; after a failed one
   // there is nothing to remove and the usage ends at once. Calling it again
   // does nothing.
   void end() override;

   // The contacts this registration registered, as they went on the wire.
   const NameAddrs& myContacts() const noexcept { return mMyContacts; }
   // The expiry the registrar granted our contacts in its last 2xx (seconds).
   UInt32 getExpires() const noexcept { return mExpires; }

   // Forgets the connection the registration used: the next REGISTER is
   // routed afresh instead of being sent over the old flow.
   void clearNetworkAssociation();
   // Puts the profile's override host and port into the last Contact we
   // register and sends a refresh at once. Nothing without an override.
   void refreshWithOverrideHost();
   // Where the last answer came from (with its transport and flow key).
   const Tuple& getLastResponseSource() const noexcept { return mLastResponseSource; }

   void flowTerminated(const Tuple& flow) override;

   void dispatch(const SipMessage& msg) override;
   void dispatch(const DumTimeout& timeout) override;
   EncodeStream& dump(EncodeStream& str) const override;

private:
   enum State
   {
      Registering,  // a REGISTER that adds or refreshes our contacts is in flight
      Registered,   // bound; the refresh timer runs
      RetryWaiting, // the last REGISTER failed; a retry timer may run
      Removing      // the unREGISTER is in flight
   };

   ClientRegistrationHandler* handler() const;
   void onSuccessAnswer(const SipMessage& response);
   void onFailureAnswer(const SipMessage& response);
   // 423 with a Min-Expires above what we asked: the same REGISTER again
   // with that expiry. False when the 423 is a plain failure.
   bool retryWithMinExpires(const SipMessage& response);
   // The contacts of the request this response answers, as the transport
   // completed them.
   NameAddrs wireContacts(const SipMessage& response) const;
   // Our contact's expires in a 2xx, else its Expires, else what we asked.
   UInt32 grantedExpires(const SipMessage& response) const;
   void sendAdd();
   void sendRemove();
   // The next REGISTER: these contacts, this Expires, a new CSeq and branch.
   void prepareRequest(const NameAddrs& contacts, UInt32 expires);
   void armTimer(DumTimeout::Type type, UInt64 delayMs);
   void updateKeepAlive(const SipMessage& response);
   void stopKeepAlive();
   // Removes this usage; deferred while its own code is on the stack.
   void finish();

   SharedPtr<SipMessage> mRequest;
   // The contacts as we put them in our requests (host possibly left to the
   // transport) and as they went on the wire.
   NameAddrs mRequestContacts;
   NameAddrs mMyContacts;
   State mState = Registering;
   UInt32 mRequestedExpires = 0;
   UInt32 mExpires = 0;
   bool mEnded = false;
   // requestRefresh while a REGISTER was in flight.
   bool mRefreshQueued = false;
   Tuple mLastResponseSource;
   Tuple mKeepAliveFlow;
   bool mKeepAliveAdded = false;
   unsigned int mTimerSeq = 0;
   // 423 answers followed in a row since the last other final answer.
   int mMinExpiresRetries = 0;
   DispatchDepth mDispatch;
};

} // namespace resip
