#pragma once
// One dialog of a dialog set: its id, route set, targets, the local and
// remote party, and the CSeq counters. It carries the dialog usages (an
// invite session, subscriptions both ways) and the application's dialog;
// it dies when its last usage goes, which lets its dialog set die.
//
// Threads: the DUM thread only.

#include <list>
#include <vector>

#include "sipstack/dum/DialogId.h"
#include "sipstack/rutil/Data.h"
#include "sipstack/stack/MethodTypes.h"
#include "sipstack/stack/NameAddr.h"

namespace resip
{

class AppDialog;
class ClientSubscription;
class DialogSet;
class DialogUsage;
class DialogUsageManager;
class InviteSession;
class ServerSubscription;
class SipMessage;

class Dialog
{
public:
   // From the message that creates the dialog: a request from the wire we
   // answer (UAS) or a response with a To tag to our request (UAC).
   Dialog(DialogUsageManager& dum, const SipMessage& msg, DialogSet& dialogSet);
   ~Dialog();
   Dialog(const Dialog&) = delete;
   Dialog& operator=(const Dialog&) = delete;

   const DialogId& getId() const noexcept { return mId; }
   DialogSet& getDialogSet() const noexcept { return mDialogSet; }
   AppDialog* getAppDialog() const noexcept { return mAppDialog; }

   // A request inside the dialog: Request-URI = the remote target, the route
   // set, From/To, Call-ID, the next local CSeq, a fresh Via branch.
   void makeRequest(SipMessage& request, MethodTypes method);
   // An answer to a request of this dialog; 2xx to a dialog-creating
   // request carry our Contact.
   void makeResponse(SipMessage& response, const SipMessage& request, int code);

   void dispatch(const SipMessage& msg);
   // Ends every usage of the dialog.
   void end();

   bool isEmpty() const noexcept;
   // When no usage is left, has the DUM delete the dialog once the current
   // message is handled (never while one of its calls is on the stack).
   void possiblyDie();

   const NameAddr& getLocalNameAddr() const noexcept { return mLocalNameAddr; }
   const NameAddr& getRemoteNameAddr() const noexcept { return mRemoteNameAddr; }
   const NameAddr& getLocalContact() const noexcept { return mLocalContact; }
   const NameAddr& getRemoteTarget() const noexcept { return mRemoteTarget; }
   const std::vector<NameAddr>& getRouteSet() const noexcept { return mRouteSet; }
   UInt32 getLocalCSeq() const noexcept { return mLocalCSeq; }
   // Takes the next local CSeq for a request made outside makeRequest (a
   // challenged request sent again), so no later request reuses it.
   UInt32 takeNextLocalCSeq() noexcept { return ++mLocalCSeq; }
   UInt32 getRemoteCSeq() const noexcept { return mRemoteCSeq; }
   bool isSecure() const noexcept { return mSecure; }

   InviteSession* getInviteSession() const noexcept { return mInviteSession; }
   // The invite session registers and unregisters itself here.
   void setInviteSession(InviteSession* session) noexcept { mInviteSession = session; }
   // A 2xx to an INVITE (or re-INVITE) names the peer's new target.
   void setRemoteTarget(const NameAddr& target) { mRemoteTarget = target; }

   // The subscriptions of the dialog for an event type (first match).
   ClientSubscription* findClientSubscription(const Data& eventType) const;
   // The one whose Event type and id are these (an empty id matches only a
   // subscription without id).
   ClientSubscription* findClientSubscription(const Data& eventType, const Data& eventId) const;
   // The subscription a NOTIFY belongs to: the one its Event type and id
   // name. Some peers send the NOTIFYs of an in-dialog REFER without the
   // id: a "refer" NOTIFY without id that names no subscription goes to the
   // oldest "refer" subscription of the dialog (the first REFER's, while it
   // lives).
   ClientSubscription* findClientSubscriptionFor(const SipMessage& notify) const;
   // The subscription of our REFER that the answer with this CSeq accepted:
   // the one a NOTIFY made already (by its id, or one without id), or a new
   // one waiting for the first NOTIFY.
   ClientSubscription* referSubscription(UInt32 referCSeq);
   ServerSubscription* findServerSubscription(const Data& eventType) const;
   // Every live subscription of the dialog.
   std::vector<ClientSubscription*> getClientSubscriptions() const;
   std::vector<ServerSubscription*> getServerSubscriptions() const;

private:
   friend class DialogUsage;
   void usageGone(DialogUsage* usage);
   void dispatchSubscribe(const SipMessage& request);
   void dispatchNotify(const SipMessage& request);
   void dispatchResponse(const SipMessage& response);
   // REFER inside a dialog belongs to the dialog's invite session.
   void dispatchRefer(const SipMessage& request);
   // Whether our REFER with this CSeq, in this dialog and asking for a
   // subscription, still waits for its final answer.
   bool isReferInFlight(UInt32 cseq) const;

   DialogUsageManager& mDum;
   DialogSet& mDialogSet;
   DialogId mId;
   std::vector<NameAddr> mRouteSet;
   NameAddr mLocalContact;
   NameAddr mRemoteTarget;
   NameAddr mLocalNameAddr;
   NameAddr mRemoteNameAddr;
   UInt32 mLocalCSeq = 0;
   UInt32 mRemoteCSeq = 0;
   bool mRemoteCSeqKnown = false;
   bool mSecure = false;

   InviteSession* mInviteSession = nullptr;
   std::list<DialogUsage*> mUsages;
   AppDialog* mAppDialog = nullptr;
   bool mDestroying = false;
};

} // namespace resip
