#pragma once
// The dialog usage manager: the transaction user that turns the stack's
// transactions into usages (registrations, pager messages, out-of-dialog
// requests; subscriptions and invite sessions later), applies the profiles
// to what goes out, refuses what it cannot serve, and runs the
// application's commands on its own thread.
//
// Threads: everything runs on the DUM thread, the one that calls
// process(); only post() (and TransactionUser::post) may be called from any
// thread. Every handler callback runs inside process().

#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sipstack/dum/DialogSetId.h"
#include "sipstack/dum/DumTimeout.h"
#include "sipstack/dum/HandleManager.h"
#include "sipstack/dum/Handles.h"
#include "sipstack/dum/TargetCommand.h"
#include "sipstack/rutil/Data.h"
#include "sipstack/rutil/SharedPtr.h"
#include "sipstack/stack/MethodTypes.h"
#include "sipstack/stack/TransactionTimers.h"
#include "sipstack/stack/TransactionUser.h"

namespace resip
{

class AppDialogSet;
class AppDialogSetFactory;
class BaseCreator;
class ClientAuthManager;
class ClientPagerMessageHandler;
class ClientPublicationHandler;
class ClientRegistrationHandler;
class ClientSubscriptionHandler;
class Contents;
class CallId;
class DialogSet;
class DialogSetHandler;
class DumShutdownHandler;
class InviteSessionHandler;
class Contents;
class KeepAliveManager;
class MasterProfile;
class Mime;
class NameAddr;
class OutOfDialogHandler;
class Postable;
class RedirectHandler;
class RedirectManager;
class ServerAuthManager;
class ServerPagerMessageHandler;
class ServerSubscriptionHandler;
class SipMessage;
class SipStack;
class UserProfile;

class DialogUsageManager : public HandleManager, public TransactionUser
{
public:
   // Registers with the stack as a transaction user; no features yet.
   explicit DialogUsageManager(SipStack& stack);
   // Deletes every dialog set and usage without calling any handler.
   ~DialogUsageManager() override;

   // --- set-up (DUM thread, before or between process calls) ---
   void setMasterProfile(const SharedPtr<MasterProfile>& profile);
   SharedPtr<MasterProfile>& getMasterProfile();
   // The master profile as a user profile (the default profile of UAS sets).
   SharedPtr<UserProfile> getMasterUserProfile();

   void setAppDialogSetFactory(std::unique_ptr<AppDialogSetFactory> factory);
   void setClientAuthManager(std::unique_ptr<ClientAuthManager> manager);
   ClientAuthManager* getClientAuthManager() const noexcept { return mClientAuthManager.get(); }
   void setServerAuthManager(SharedPtr<ServerAuthManager> manager);
   void setKeepAliveManager(std::unique_ptr<KeepAliveManager> manager);
   KeepAliveManager* getKeepAliveManager() const noexcept { return mKeepAliveManager.get(); }
   RedirectManager& getRedirectManager() noexcept { return *mRedirectManager; }
   void setRedirectHandler(RedirectHandler* handler);
   RedirectHandler* getRedirectHandler() const noexcept { return mRedirectHandler; }

   void setClientRegistrationHandler(ClientRegistrationHandler* handler);
   ClientRegistrationHandler* getClientRegistrationHandler() const noexcept
   {
      return mClientRegistrationHandler;
   }
   void setServerPagerMessageHandler(ServerPagerMessageHandler* handler);
   ServerPagerMessageHandler* getServerPagerMessageHandler() const noexcept
   {
      return mServerPagerMessageHandler;
   }
   void setClientPagerMessageHandler(ClientPagerMessageHandler* handler);
   ClientPagerMessageHandler* getClientPagerMessageHandler() const noexcept
   {
      return mClientPagerMessageHandler;
   }
   void addOutOfDialogHandler(MethodTypes method, OutOfDialogHandler* handler);
   OutOfDialogHandler* getOutOfDialogHandler(MethodTypes method) const;
   void setDialogSetHandler(DialogSetHandler* handler);
   DialogSetHandler* getDialogSetHandler() const noexcept { return mDialogSetHandler; }
   void setInviteSessionHandler(InviteSessionHandler* handler);
   InviteSessionHandler* getInviteSessionHandler() const noexcept { return mInviteSessionHandler; }

   void addClientSubscriptionHandler(const Data& eventType, ClientSubscriptionHandler* handler);
   bool hasClientSubscriptionHandler(const Data& eventType) const;
   ClientSubscriptionHandler* getClientSubscriptionHandler(const Data& eventType) const;
   void addServerSubscriptionHandler(const Data& eventType, ServerSubscriptionHandler* handler);
   bool hasServerSubscriptionHandler(const Data& eventType) const;
   ServerSubscriptionHandler* getServerSubscriptionHandler(const Data& eventType) const;
   void addClientPublicationHandler(const Data& eventType, ClientPublicationHandler* handler);
   bool hasClientPublicationHandler(const Data& eventType) const;
   ClientPublicationHandler* getClientPublicationHandler(const Data& eventType) const;

   // Listeners for the stack's connection notices; each gets its own copy.
   // The listener must stay alive until it is taken off the list.
   void registerForConnectionTermination(Postable* listener);
   void unRegisterForConnectionTermination(Postable* listener);
   void registerForConnectionCorrupted(Postable* listener);
   void unRegisterForConnectionCorrupted(Postable* listener);

   // --- starting usages ---
   // Defined with the registration usage.
   SharedPtr<SipMessage> makeRegistration(const NameAddr& target,
                                          const SharedPtr<UserProfile>& profile,
                                          AppDialogSet* appDs = nullptr);
   SharedPtr<SipMessage> makeRegistration(const NameAddr& target,
                                          const SharedPtr<UserProfile>& profile,
                                          UInt32 registrationTime, AppDialogSet* appDs = nullptr);
   ClientPagerMessageHandle makePagerMessage(const NameAddr& target,
                                             const SharedPtr<UserProfile>& profile,
                                             AppDialogSet* appDs = nullptr);
   SharedPtr<SipMessage> makeOutOfDialogRequest(const NameAddr& target,
                                                const SharedPtr<UserProfile>& profile,
                                                MethodTypes method,
                                                AppDialogSet* appDs = nullptr);
   // An INVITE to target with initialOffer as its body (none: an offerless
   // INVITE, the offer then comes in the 2xx). Sent with send().
   SharedPtr<SipMessage> makeInviteSession(const NameAddr& target,
                                           const SharedPtr<UserProfile>& profile,
                                           const Contents* initialOffer,
                                           AppDialogSet* appDs = nullptr);
   // The INVITE a REFER asks for (DialogUsageManagerRefer.cpp): Request-URI
   // and To from its Refer-To without the embedded headers; of those,
   // Replaces, Require, Subject and Priority go into the INVITE as headers
   // (others, and values that do not parse, are logged and left out);
   // Referred-By is copied from the REFER. With a valid subscription, the
   // INVITE's 18x and final answer are reported to the referrer in NOTIFYs
   // on it. Null (and appDs deleted) when the REFER has no usable Refer-To.
   // Sent with send().
   SharedPtr<SipMessage> makeInviteSessionFromRefer(const SipMessage& refer,
                                                    const SharedPtr<UserProfile>& profile,
                                                    ServerSubscriptionHandle subscription,
                                                    const Contents* initialOffer,
                                                    AppDialogSet* appDs = nullptr);
   SharedPtr<SipMessage> makeInviteSessionFromRefer(const SipMessage& refer,
                                                    const SharedPtr<UserProfile>& profile,
                                                    const Contents* initialOffer,
                                                    AppDialogSet* appDs = nullptr);
   // The stack's T1, T2 and timeout, which the invite sessions use for the
   // 2xx they retransmit until the ACK.
   const TransactionTimerSettings& getTransactionTimers() const noexcept;
   // A SUBSCRIBE with Event eventType, Expires subscriptionTime and Accept
   // exactly accept. Without accept: the master profile's supported NOTIFY
   // types; without a time: the profile's default subscription time.
   SharedPtr<SipMessage> makeSubscription(const NameAddr& target,
                                          const SharedPtr<UserProfile>& profile,
                                          const Data& eventType, UInt32 subscriptionTime,
                                          const Mime& accept, AppDialogSet* appDs = nullptr);
   SharedPtr<SipMessage> makeSubscription(const NameAddr& target,
                                          const SharedPtr<UserProfile>& profile,
                                          const Data& eventType, UInt32 subscriptionTime,
                                          AppDialogSet* appDs = nullptr);
   SharedPtr<SipMessage> makeSubscription(const NameAddr& target,
                                          const SharedPtr<UserProfile>& profile,
                                          const Data& eventType, AppDialogSet* appDs = nullptr);
   // A PUBLISH of body for eventType at target, asking for expiresSeconds.
   // Defined with the publication usage.
   SharedPtr<SipMessage> makePublication(const NameAddr& target,
                                         const SharedPtr<UserProfile>& profile,
                                         const Contents& body, const Data& eventType,
                                         UInt32 expiresSeconds, AppDialogSet* appDs = nullptr);

   // The common part of every make*: a new dialog set that owns creator,
   // with appDs (a plain AppDialogSet when null) as its application object.
   // Returns the creator's request.
   SharedPtr<SipMessage> makeNewSession(BaseCreator* creator, AppDialogSet* appDs);

   // --- sending ---
   // Applies the profile of the request's dialog set and hands a copy to
   // the stack. The set remembers the request so challenges are answered.
   void send(SharedPtr<SipMessage> msg);
   // An answer we make (User-Agent when the profile has one).
   void sendResponse(const SipMessage& response);
   // Allow, Supported, Accept, Accept-Encoding and Accept-Language from the
   // master profile, each only when profile advertises it and msg lacks it.
   void addCapabilities(SipMessage& msg, const UserProfile& profile, MethodTypes method) const;

   // Arms a usage's timer.
   void addTimer(DumTimeout::Type type, unsigned long durationSeconds, BaseUsageHandle target,
                 unsigned int seq, unsigned int altSeq = 0);
   void addTimerMs(DumTimeout::Type type, unsigned long durationMs, BaseUsageHandle target,
                   unsigned int seq, unsigned int altSeq = 0);

   // --- the loop ---
   // Waits at most timeoutMs for a message, handles one, and answers whether
   // more are waiting. Returns at once when a message is (or gets) posted.
   bool process(int timeoutMs);
   // Any thread; takes ownership.
   using TransactionUser::post;

   // Refuses new incoming dialog sets from now on; the handler's
   // onDumCanBeDeleted follows inside a later process() once every dialog
   // set is gone.
   void shutdown(DumShutdownHandler* handler);
   bool isShuttingDown() const noexcept { return mShuttingDown; }

   // The invite session a Replaces or Target-Dialog value names: same
   // Call-ID, and when given, to-tag = our tag and from-tag = the peer's.
   // The int is 0 when found, else the code to refuse the request with:
   // 481 nothing matches, 486 "early-only" named a confirmed dialog.
   std::pair<InviteSessionHandle, int> findInviteSession(const CallId& dialogRef) const;

   SipStack& getSipStack() noexcept { return mStack; }
   // Posts into this DUM's fifo (for the server auth manager's answers).
   TargetCommand::Target& getIncomingTarget() noexcept { return *mIncomingTarget; }

   const Data& name() const override;

   DialogSet* findDialogSet(const DialogSetId& id) const;
   // The set a message of one of its dialogs belongs to, whichever side
   // sent it: a set is keyed by the From tag of its first request, which
   // is the To tag of requests going the other way.
   DialogSet* findDialogSetFor(const SipMessage& msg) const;
   std::size_t dialogSetCount() const noexcept { return mDialogSets.size(); }

private:
   friend class Dialog;
   friend class DialogSet;
   class IncomingTarget;

   class ShutdownCheck;

   void handleMessage(std::unique_ptr<Message> msg);
   void handleSipMessage(std::unique_ptr<SipMessage> msg);
   void handleIncomingRequest(SipMessage& request);
   // After validation and authentication.
   void routeRequest(const SipMessage& request);
   void handleResponse(const SipMessage& response);
   void handleConnectionTerminated(const Message& notice);
   void handleConnectionCorrupted(const Message& notice);
   void handleTimeout(const DumTimeout& timeout);
   // false when the request was refused (the answer sent).
   bool validateRequest(const SipMessage& request);
   void processOutOfDialogRequest(const SipMessage& request);
   void processInvite(const SipMessage& request);
   // SUBSCRIBE and REFER outside a dialog that make a server subscription.
   void processNewSubscription(const SipMessage& request, const Data& eventType);
   DialogSet* makeUasDialogSet(const SipMessage& request);
   void sendRefusal(const SipMessage& request, int code, const Data& reason = Data::Empty);
   void applyProfile(SipMessage& request, const UserProfile& profile);
   const MasterProfile& master() const;

   void scheduleDeath(const DialogSetId& id);
   void reapDialogSets();
   void checkShutdown();
   void endPublicationsForShutdown();
   void destroyAllQuietly();

   SipStack& mStack;
   SharedPtr<MasterProfile> mMasterProfile;
   SharedPtr<UserProfile> mMasterUserProfile;
   std::unique_ptr<AppDialogSetFactory> mAppDialogSetFactory;
   std::unique_ptr<ClientAuthManager> mClientAuthManager;
   SharedPtr<ServerAuthManager> mServerAuthManager;
   std::unique_ptr<KeepAliveManager> mKeepAliveManager;
   std::unique_ptr<RedirectManager> mRedirectManager;
   std::unique_ptr<TargetCommand::Target> mIncomingTarget;

   RedirectHandler* mRedirectHandler = nullptr;
   ClientRegistrationHandler* mClientRegistrationHandler = nullptr;
   ServerPagerMessageHandler* mServerPagerMessageHandler = nullptr;
   ClientPagerMessageHandler* mClientPagerMessageHandler = nullptr;
   DialogSetHandler* mDialogSetHandler = nullptr;
   InviteSessionHandler* mInviteSessionHandler = nullptr;
   std::map<MethodTypes, OutOfDialogHandler*> mOutOfDialogHandlers;
   std::map<Data, ClientSubscriptionHandler*> mClientSubscriptionHandlers;
   std::map<Data, ServerSubscriptionHandler*> mServerSubscriptionHandlers;
   std::map<Data, ClientPublicationHandler*> mClientPublicationHandlers;

   std::vector<Postable*> mConnectionTerminationListeners;
   std::vector<Postable*> mConnectionCorruptedListeners;

   std::unordered_map<DialogSetId, DialogSet*> mDialogSets;
   std::vector<DialogSetId> mPendingDeaths;

   bool mShuttingDown = false;
   bool mShutdownNoticeQueued = false;
   DumShutdownHandler* mShutdownHandler = nullptr;
   bool mDestroying = false;
};

} // namespace resip
