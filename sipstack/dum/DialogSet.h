#pragma once
// All that one first request (ours, or one from the wire) gives rise to:
// its dialogs, keyed by DialogId, and the usages outside a dialog. It owns
// its creator (for sets we start) and its AppDialogSet, and shares its
// user profile (never a copy).
//
// It remembers every request its usages send, by CSeq, so a 401/407 can
// be answered through the ClientAuthManager without the usage noticing.
//
// It dies when nothing is left: no usage, no dialog and no request in
// flight that could still create one. The death itself happens in the DUM
// after the current message is handled, so a set never deletes itself
// while one of its own calls is on the stack.
//
// Threads: the DUM thread only.

#include <list>
#include <map>

#include "sipstack/dum/DialogId.h"
#include "sipstack/dum/DialogSetId.h"
#include "sipstack/dum/Handles.h"
#include "sipstack/rutil/Data.h"
#include "sipstack/rutil/SharedPtr.h"
#include "sipstack/stack/MethodTypes.h"

namespace resip
{

class AppDialogSet;
class BaseCreator;
class Dialog;
class DialogUsageManager;
class NonDialogUsage;
class SipMessage;
class Tuple;
class UserProfile;

class DialogSet
{
public:
   // A set we start; takes the creator.
   DialogSet(BaseCreator* creator, DialogUsageManager& dum);
   // A set a request from the wire starts.
   DialogSet(const SipMessage& request, DialogUsageManager& dum);
   ~DialogSet();
   DialogSet(const DialogSet&) = delete;
   DialogSet& operator=(const DialogSet&) = delete;

   const DialogSetId& getId() const noexcept { return mId; }
   BaseCreator* getCreator() const noexcept { return mCreator; }
   AppDialogSet* getAppDialogSet() const noexcept { return mAppDialogSet; }
   void setAppDialogSet(AppDialogSet* appDialogSet);
   SharedPtr<UserProfile> getUserProfile() const { return mUserProfile; }
   void setUserProfile(SharedPtr<UserProfile> profile) { mUserProfile = std::move(profile); }
   DialogUsageManager& getDum() const noexcept { return mDum; }

   // A response to one of our requests, or a request from the wire.
   void dispatch(const SipMessage& msg);
   // Ends every usage and dialog; with nothing yet to end, the set ends
   // once its first request is answered.
   void end();
   bool isEnded() const noexcept { return mEnded; }

   // Called before each request of the set goes out (by the DUM's send).
   void requestSent(const SharedPtr<SipMessage>& request);

   // Gives the connection notice to every usage outside a dialog.
   void flowTerminated(const Tuple& flow);

   // Whether the set has nothing left to do; the DUM deletes it then.
   bool isDone() const;
   // Asks the DUM to delete the set once the current message is handled,
   // if it is done by then.
   void possiblyDie();

   Dialog* findDialog(const DialogId& id) const;
   // The dialog msg (a request from the wire, or an answer with a To tag
   // to our request) belongs to, made when there is none yet.
   Dialog* findOrCreateDialog(const SipMessage& msg);
   const std::list<NonDialogUsage*>& getNonDialogUsages() const noexcept { return mUsages; }
   NonDialogUsage* getClientUsage() const noexcept { return mClientUsage; }
   bool hasRequestsInFlight() const noexcept { return !mRequests.empty(); }
   bool isRequestInFlight(UInt32 cseq) const { return mRequests.count(cseq) != 0; }
   // Sends the set's first request again as a new one (no To tag, the next
   // CSeq, a new branch): a new subscription after the notifier ended the
   // last one. false when the set has no first request of its own.
   bool resendInitialRequest();
   // Cancels our INVITE while it is unanswered (the stack sends the CANCEL
   // once a provisional came); its early sessions wait for the 487.
   void cancelInvite();
   bool isInviteCancelled() const noexcept { return mCancelSent; }
   // The "refer" subscription of the REFER our INVITE was made from: each
   // 18x of the INVITE is reported to the referrer in a NOTIFY, the final
   // answer in the last one (DialogSetReferProgress.cpp).
   void setReferSubscription(ServerSubscriptionHandle sub) { mReferSubscription = sub; }

private:
   friend class Dialog;
   friend class NonDialogUsage;
   friend class DialogUsageManager;

   void addUsage(NonDialogUsage* usage);
   void usageGone(NonDialogUsage* usage);
   void dialogGone(Dialog* dialog);
   // Deletes the dialogs whose last usage has gone (the DUM calls it once
   // the current message is handled).
   void reapEmptyDialogs();
   void dispatchResponse(const SipMessage& response);
   void dispatchRequest(const SipMessage& request);
   // Answers to SUBSCRIBE and NOTIFY, and NOTIFYs that make a dialog.
   void dispatchSubscriptionResponse(const SipMessage& response);
   void dispatchNewNotify(const SipMessage& notify);
   // Answers to the INVITEs and the in-dialog requests of an invite set.
   void dispatchInviteResponse(const SipMessage& response);
   void dispatchInitialInviteResponse(const SipMessage& response);
   // The 2xx to our REFER: its subscription waits in the answer's dialog
   // for the NOTIFYs (so the set outlives the REFER's own usage).
   void prepareReferSubscription(const SipMessage& response, const SipMessage& refer);
   bool makesSubscriptions() const noexcept;
   // Deletes usages and dialogs without telling any handler.
   void destroyQuietly();

   DialogUsageManager& mDum;
   DialogSetId mId;
   BaseCreator* mCreator = nullptr;
   AppDialogSet* mAppDialogSet = nullptr;
   SharedPtr<UserProfile> mUserProfile;
   std::map<DialogId, Dialog*> mDialogs;
   std::list<NonDialogUsage*> mUsages;
   // The usage answers to our requests go to (registration, pager, ...).
   NonDialogUsage* mClientUsage = nullptr;
   // Requests sent and not finally answered, by CSeq number.
   std::map<UInt32, SharedPtr<SipMessage>> mRequests;
   MethodTypes mCreatorMethod = UNKNOWN;
   bool mInitialAnswered = false;
   bool mEnded = false;
   bool mHadUsage = false;
   bool mDestroying = false;
   bool mCancelSent = false;
   // The dialog whose 2xx answered our INVITE; later 2xx of other forks are
   // stale.
   DialogId mConnectedDialog;
   bool mHasConnectedDialog = false;
   // Progress of an INVITE made from a REFER, for its referrer.
   void reportReferProgress(const SipMessage& response);
   // The set is done before a final answer of its INVITE was reported
   // (never sent, or ended first): the referrer hears the end all the same.
   void reportReferUnanswered();
   ServerSubscriptionHandle mReferSubscription;
   // Our first request went out at least once.
   bool mInitialSent = false;
};

} // namespace resip
