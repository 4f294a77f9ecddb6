#pragma once
// The PUBLISH client usage of one dialog set: keeps our event state at the
// compositor alive (a body-less refresh with SIP-If-Match before the granted
// expiry), sends modifications, removes the state when ended (Expires 0
// with SIP-If-Match), starts over with the full document when the
// compositor no longer knows our entity tag (412), and retries after
// failures as its handler decides. It exists from the first final answer
// to the initial PUBLISH on; before that the dialog set holds only the
// request.
//
// Only one PUBLISH is in flight at a time. An update asked for meanwhile
// waits for that answer and then goes out with the entity tag it brings (a
// 2xx to the older document is reported as onStaleUpdate); a due refresh
// meanwhile is dropped, since the answer re-arms the timer.
//
// The request object is the one the creator made and the dialog set
// resends after digest challenges: every PUBLISH of this publication is
// that shared object with a new CSeq and branch.
//
// Threads: the DUM thread only (made, dispatched, ended and deleted inside
// DialogUsageManager::process or a command run there).

#include <memory>

#include "sipstack/dum/DispatchDepth.h"
#include "sipstack/dum/DumTimeout.h"
#include "sipstack/dum/Handles.h"
#include "sipstack/dum/NonDialogUsage.h"
#include "sipstack/rutil/Data.h"
#include "sipstack/rutil/SharedPtr.h"

namespace resip
{

class ClientPublicationHandler;
class Contents;
class DialogSet;
class DialogUsageManager;
class SipMessage;

class ClientPublication : public NonDialogUsage
{
public:
   // request: the creator's PUBLISH, as answered; it carries the document.
   ClientPublication(DialogUsageManager& dum, DialogSet& dialogSet,
                     SharedPtr<SipMessage> request);
   ~ClientPublication() override;

   ClientPublicationHandle getHandle();

   // Refreshes the state now (no body, SIP-If-Match); expiresSeconds 0 keeps
   // the current expiry. Ignored while a PUBLISH is in flight or after end.
   void refresh(UInt32 expiresSeconds = 0);
   // Replaces the published document (nullptr: a refresh). Sent at once, or
   // after the answer to the PUBLISH in flight.
   void update(const Contents* body);
   // Removes our state (Expires 0 with SIP-If-Match); onRemove follows on
   // its answer and the usage goes. With no state at the compositor (never
   // accepted, or the last PUBLISH failed) the usage goes at once. Calling
   // it again does nothing.
   void end() override;

   const Data& getEventType() const noexcept { return mEventType; }
   // The entity tag of the last 2xx (empty before the first).
   const Data& getETag() const noexcept { return mETag; }
   // The expiry the last 2xx granted (seconds).
   UInt32 getExpires() const noexcept { return mExpires; }
   // The current document.
   const Contents* getContents() const noexcept { return mDocument.get(); }

   void dispatch(const SipMessage& msg) override;
   void dispatch(const DumTimeout& timeout) override;
   EncodeStream& dump(EncodeStream& str) const override;

private:
   enum State
   {
      Publishing,   // a PUBLISH that sets, refreshes or modifies is in flight
      Published,    // accepted; the refresh timer runs
      RetryWaiting, // the last PUBLISH failed; a retry timer may run
      Removing      // the removal is in flight
   };

   enum class Kind
   {
      Initial,      // full document, no SIP-If-Match
      Refresh,      // no body, SIP-If-Match
      Modify,       // new document, SIP-If-Match
      Remove        // no body, SIP-If-Match, Expires 0
   };

   ClientPublicationHandler* handler() const;
   void onSuccessAnswer(const SipMessage& response);
   void onFailureAnswer(const SipMessage& response);
   // The next PUBLISH of this kind: a new CSeq and branch, the headers and
   // body the kind asks for. Sends it.
   void sendPublish(Kind kind);
   // The PUBLISH that brings our whole state back: a modification when we
   // hold an entity tag, else a first PUBLISH.
   void sendCurrentState();
   void armTimer(DumTimeout::Type type, UInt64 delayMs);
   // Removes this usage; deferred while its own code is on the stack.
   void finish();

   SharedPtr<SipMessage> mRequest;
   Data mEventType;
   std::unique_ptr<Contents> mDocument;
   Data mETag;
   State mState = Publishing;
   Kind mLastKind = Kind::Initial;
   UInt32 mRequestedExpires = 0;
   UInt32 mExpires = 0;
   bool mEnded = false;
   // update() while a PUBLISH was in flight: the document is newer than the
   // one that request carried.
   bool mUpdateQueued = false;
   unsigned int mTimerSeq = 0;
   DispatchDepth mDispatch;
};

} // namespace resip
