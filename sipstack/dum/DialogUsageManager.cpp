/*
 * Runs the DUM: process() takes messages one at a time from the fifo, sorts them by kind and
 * passes SIP traffic to the dialog set it belongs to, or makes a set for a new request. Requests
 * from the wire go through validation, server authentication and routing, in that order. Requests
 * the application starts get a set first and then pass send(), which dresses a copy with the
 * profile. mDialogSets holds the sets by id. A set that may be done is only queued, and is deleted
 * at the end of a process() round, just before the shutdown's completion is checked.
 */
#include "sipstack/dum/DialogUsageManager.h"

#include <algorithm>
#include <limits>

#include "sipstack/dum/AppDialogSet.h"
#include "sipstack/dum/AppDialogSetFactory.h"
#include "sipstack/dum/BaseCreator.h"
#include "sipstack/dum/BaseUsage.h"
#include "sipstack/dum/ClientAuthManager.h"
#include "sipstack/dum/ClientPagerMessage.h"
#include "sipstack/dum/Dialog.h"
#include "sipstack/dum/DialogSet.h"
#include "sipstack/dum/DumCommand.h"
#include "sipstack/dum/DumShutdownHandler.h"
#include "sipstack/dum/KeepAliveManager.h"
#include "sipstack/dum/KeepAliveTimeout.h"
#include "sipstack/dum/MasterProfile.h"
#include "sipstack/dum/NonDialogUsage.h"
#include "sipstack/dum/OutOfDialogReqCreator.h"
#include "sipstack/dum/PagerMessageCreator.h"
#include "sipstack/dum/RedirectManager.h"
#include "sipstack/dum/ServerAuthManager.h"
#include "sipstack/dum/ServerOutOfDialogReq.h"
#include "sipstack/dum/InviteSessionCreator.h"
#include "sipstack/dum/InviteSessionHandler.h"
#include "sipstack/dum/ServerInviteSession.h"
#include "sipstack/stack/CallId.h"
#include "sipstack/dum/Dialog.h"
#include "sipstack/dum/ServerPagerMessage.h"
#include "sipstack/dum/ServerSubscription.h"
#include "sipstack/dum/SubscriptionCreator.h"
#include "sipstack/dum/UserAuthInfo.h"
#include "sipstack/rutil/BaseException.h"
#include "sipstack/rutil/Postable.h"
#include "sipstack/stack/ConnectionCorrupted.h"
#include "sipstack/stack/ConnectionTerminated.h"
#include "sipstack/stack/Helper.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/SipStack.h"
#include "sipstack/stack/TransactionUserMessage.h"
#include "stackext/Log.h"

namespace resip
{

// Posts what the server auth manager (and others) hand it into this DUM's
// fifo. Threads: any.
class DialogUsageManager::IncomingTarget : public TargetCommand::Target
{
public:
   explicit IncomingTarget(DialogUsageManager& dum) : mDum(dum) {}
   // The fifo takes a raw pointer and owns it from then on, so the unique_ptr has to let go here
   // or the message would be deleted twice.
   void post(std::unique_ptr<Message> message) override { mDum.post(message.release()); }

private:
   DialogUsageManager& mDum;
};

// Makes the shutdown's end come from process() even when nothing is left
// at the time shutdown() is called. Threads: posted and read on the DUM
// thread.
class DialogUsageManager::ShutdownCheck : public ApplicationMessage
{
public:
   Message* clone() const override { return new ShutdownCheck(); }
   EncodeStream& encode(EncodeStream& str) const override { return str << "ShutdownCheck"; }
   EncodeStream& encodeBrief(EncodeStream& str) const override { return encode(str); }
};

namespace
{

// Only the accepted side may hold a wildcard; a star on the offered side is compared as plain
// text. Case doesn't matter for type or subtype.
bool mimeMatches(const Mime& accepted, const Mime& offered)
{
   const bool typeOk = accepted.type() == "*" || accepted.type().isEqualNoCase(offered.type());
   const bool subOk =
      accepted.subType() == "*" || accepted.subType().isEqualNoCase(offered.subType());
   return typeOk && subOk;
}

// A To tag means the sender takes the request to be inside a dialog. Routing, the refusals during
// shutdown and the outbound proxy rule all turn on this.
bool hasToTag(const SipMessage& msg)
{
   return msg.exists(h_To) && msg.header(h_To).exists(p_tag);
}

} // namespace

DialogUsageManager::DialogUsageManager(SipStack& stack)
   : mStack(stack), mMasterProfile(std::make_shared<MasterProfile>()),
     mMasterUserProfile(mMasterProfile),
     mAppDialogSetFactory(std::make_unique<AppDialogSetFactory>()),
     mRedirectManager(std::make_unique<RedirectManager>()),
     mIncomingTarget(std::make_unique<IncomingTarget>(*this))
{
   // Registered last, when the members are built: from here on the stack may post into this DUM.
   mStack.registerTransactionUser(*this);
}

const TransactionTimerSettings& DialogUsageManager::getTransactionTimers() const noexcept
{
   return mStack.getTransactionTimerSettings();
}

DialogUsageManager::~DialogUsageManager()
{
   // Out of the stack's reach first: with the stack thread running, an
   // answer or a timer on its way must not be posted into a DUM being
   // destroyed.
   mStack.removeTransactionUserNow(*this);
   destroyAllQuietly();
}

void DialogUsageManager::destroyAllQuietly()
{
   // The flag comes first, so that scheduleDeath() ignores whatever the dying sets report; nothing
   // would reap them any more.
   mDestroying = true;
   while (!mDialogSets.empty())
   {
      // Each set leaves the map before it is deleted, so a lookup made while it dies can't return
      // it. The loop starts from begin() each time, because the map may have changed meanwhile.
      auto it = mDialogSets.begin();
      DialogSet* set = it->second;
      mDialogSets.erase(it);
      delete set;
   }
   mPendingDeaths.clear();
}

// --- set-up ----------------------------------------------------------------

void DialogUsageManager::setMasterProfile(const SharedPtr<MasterProfile>& profile)
{
   // Null is refused because master() dereferences mMasterProfile without a check.
   if (!profile)
   {
      ErrLog(<< "DialogUsageManager::setMasterProfile: no profile given; the old one stays");
      return;
   }
   // Both pointers change together: the one profile serves as master and as the user profile used
   // when a caller or a set has none of its own.
   mMasterProfile = profile;
   mMasterUserProfile = profile;
}

SharedPtr<MasterProfile>& DialogUsageManager::getMasterProfile() { return mMasterProfile; }

SharedPtr<UserProfile> DialogUsageManager::getMasterUserProfile() { return mMasterUserProfile; }

const MasterProfile& DialogUsageManager::master() const { return *mMasterProfile; }

void DialogUsageManager::setAppDialogSetFactory(std::unique_ptr<AppDialogSetFactory> factory)
{
   // Never left null, as makeUasDialogSet() calls the factory unchecked; passing null brings the
   // default factory back.
   mAppDialogSetFactory = factory ? std::move(factory) : std::make_unique<AppDialogSetFactory>();
}

void DialogUsageManager::setClientAuthManager(std::unique_ptr<ClientAuthManager> manager)
{
   // With null, applyProfile() adds no credentials to our requests.
   mClientAuthManager = std::move(manager);
}

void DialogUsageManager::setServerAuthManager(SharedPtr<ServerAuthManager> manager)
{
   // With null, incoming requests go from validation straight to routing, and a credential answer
   // still in the fifo is dropped by handleMessage().
   mServerAuthManager = std::move(manager);
}

void DialogUsageManager::setKeepAliveManager(std::unique_ptr<KeepAliveManager> manager)
{
   mKeepAliveManager = std::move(manager);
   if (mKeepAliveManager)
   {
      mKeepAliveManager->setStack(mStack, *this);
   }
}

void DialogUsageManager::setRedirectHandler(RedirectHandler* handler)
{
   mRedirectHandler = handler;
   mRedirectManager->setHandler(handler);
}

void DialogUsageManager::setClientRegistrationHandler(ClientRegistrationHandler* handler)
{
   mClientRegistrationHandler = handler;
}

void DialogUsageManager::setServerPagerMessageHandler(ServerPagerMessageHandler* handler)
{
   mServerPagerMessageHandler = handler;
}

void DialogUsageManager::setClientPagerMessageHandler(ClientPagerMessageHandler* handler)
{
   mClientPagerMessageHandler = handler;
}

void DialogUsageManager::addOutOfDialogHandler(MethodTypes method, OutOfDialogHandler* handler)
{
   // One handler per method: a later one replaces the earlier, and null removes it. A null pointer
   // is therefore never stored, and getOutOfDialogHandler() returns null just when no handler is
   // set.
   if (handler == nullptr)
   {
      mOutOfDialogHandlers.erase(method);
      return;
   }
   mOutOfDialogHandlers[method] = handler;
}

OutOfDialogHandler* DialogUsageManager::getOutOfDialogHandler(MethodTypes method) const
{
   auto it = mOutOfDialogHandlers.find(method);
   return it == mOutOfDialogHandlers.end() ? nullptr : it->second;
}

void DialogUsageManager::setDialogSetHandler(DialogSetHandler* handler)
{
   mDialogSetHandler = handler;
}

void DialogUsageManager::setInviteSessionHandler(InviteSessionHandler* handler)
{
   mInviteSessionHandler = handler;
}

namespace
{
template <class H>
void addByEvent(std::map<Data, H*>& handlers, const Data& eventType, H* handler)
{
   // Null erases the entry instead of storing it, so that the has and get calls agree on whether
   // an event has a handler.
   if (handler == nullptr)
   {
      handlers.erase(eventType);
   }
   else
   {
      handlers[eventType] = handler;
   }
}

template <class H>
H* findByEvent(const std::map<Data, H*>& handlers, const Data& eventType)
{
   auto it = handlers.find(eventType);
   return it == handlers.end() ? nullptr : it->second;
}
} // namespace

void DialogUsageManager::addClientSubscriptionHandler(const Data& eventType,
                                                      ClientSubscriptionHandler* handler)
{
   addByEvent(mClientSubscriptionHandlers, eventType, handler);
}

bool DialogUsageManager::hasClientSubscriptionHandler(const Data& eventType) const
{
   return findByEvent(mClientSubscriptionHandlers, eventType) != nullptr;
}

ClientSubscriptionHandler*
DialogUsageManager::getClientSubscriptionHandler(const Data& eventType) const
{
   return findByEvent(mClientSubscriptionHandlers, eventType);
}

void DialogUsageManager::addServerSubscriptionHandler(const Data& eventType,
                                                      ServerSubscriptionHandler* handler)
{
   addByEvent(mServerSubscriptionHandlers, eventType, handler);
}

bool DialogUsageManager::hasServerSubscriptionHandler(const Data& eventType) const
{
   return findByEvent(mServerSubscriptionHandlers, eventType) != nullptr;
}

ServerSubscriptionHandler*
DialogUsageManager::getServerSubscriptionHandler(const Data& eventType) const
{
   return findByEvent(mServerSubscriptionHandlers, eventType);
}

void DialogUsageManager::addClientPublicationHandler(const Data& eventType,
                                                     ClientPublicationHandler* handler)
{
   addByEvent(mClientPublicationHandlers, eventType, handler);
}

bool DialogUsageManager::hasClientPublicationHandler(const Data& eventType) const
{
   return findByEvent(mClientPublicationHandlers, eventType) != nullptr;
}

ClientPublicationHandler*
DialogUsageManager::getClientPublicationHandler(const Data& eventType) const
{
   return findByEvent(mClientPublicationHandlers, eventType);
}

namespace
{
void addListener(std::vector<Postable*>& list, Postable* listener)
{
   // Null and repeated listeners are ignored, so each hears a notice once however often it
   // registered, and one removal undoes it. The list holds plain pointers: a listener must
   // unregister before it goes away.
   if (listener != nullptr && std::find(list.begin(), list.end(), listener) == list.end())
   {
      list.push_back(listener);
   }
}

void removeListener(std::vector<Postable*>& list, Postable* listener)
{
   list.erase(std::remove(list.begin(), list.end(), listener), list.end());
}
} // namespace

void DialogUsageManager::registerForConnectionTermination(Postable* listener)
{
   addListener(mConnectionTerminationListeners, listener);
}

void DialogUsageManager::unRegisterForConnectionTermination(Postable* listener)
{
   removeListener(mConnectionTerminationListeners, listener);
}

void DialogUsageManager::registerForConnectionCorrupted(Postable* listener)
{
   addListener(mConnectionCorruptedListeners, listener);
}

void DialogUsageManager::unRegisterForConnectionCorrupted(Postable* listener)
{
   removeListener(mConnectionCorruptedListeners, listener);
}

// --- starting usages -------------------------------------------------------

SharedPtr<SipMessage> DialogUsageManager::makeNewSession(BaseCreator* creator, AppDialogSet* appDs)
{
   // Creator and appDs are taken over in every outcome. Each failure path deletes them and returns
   // an empty pointer, so a caller must not delete either one after the call.
   if (creator == nullptr || !creator->getLastRequest())
   {
      ErrLog(<< "DialogUsageManager::makeNewSession: no request to start with");
      delete creator;
      delete appDs;
      return SharedPtr<SipMessage>();
   }
   SharedPtr<SipMessage> request = creator->getLastRequest();
   if (!request->exists(h_From) || request->header(h_From).uri().host().empty())
   {
      // Such a request would be dropped by every peer; say why here.
      ErrLog(<< "DialogUsageManager::makeNewSession: " << getMethodName(request->method())
             << " has no From address (the profile has no default From); not made");
      delete creator;
      delete appDs;
      return SharedPtr<SipMessage>();
   }
   // From here the creator goes with the set, which is why the path below deletes only the set and
   // appDs.
   auto* set = new DialogSet(creator, *this);
   if (mDialogSets.count(set->getId()) != 0)
   {
      // A fresh tag and Call-ID make this all but impossible.
      ErrLog(<< "DialogUsageManager::makeNewSession: dialog set " << set->getId()
             << " exists already");
      delete set;
      delete appDs;
      return SharedPtr<SipMessage>();
   }
   // The set gets a plain AppDialogSet when the caller brought none, so application code always
   // has one to ask for a handle.
   set->setAppDialogSet(appDs != nullptr ? appDs : new AppDialogSet(*this));
   mDialogSets[set->getId()] = set;
   DebugLog(<< "DialogUsageManager: new dialog set " << set->getId() << " for "
            << getMethodName(request->method()));
   // Nothing is sent here. The caller may still change the request and then passes it to send(),
   // which finds this set again by Call-ID and From tag; those two must stay as they are.
   return request;
}

ClientPagerMessageHandle DialogUsageManager::makePagerMessage(const NameAddr& target,
                                                              const SharedPtr<UserProfile>& profile,
                                                              AppDialogSet* appDs)
{
   SharedPtr<SipMessage> request =
      makeNewSession(new PagerMessageCreator(*this, target, profile ? profile : mMasterUserProfile),
                     appDs);
   if (!request)
   {
      return ClientPagerMessageHandle::NotValid();
   }
   // The set was stored a moment ago under this request's Call-ID and From tag, so the lookup
   // finds it and the result is used unchecked.
   DialogSet* set = findDialogSet(DialogSetId(*request));
   auto* pager = new ClientPagerMessage(*this, *set);
   // The application gets a handle rather than the pointer, so it can tell when the usage is gone.
   return pager->getHandle();
}

SharedPtr<SipMessage> DialogUsageManager::makeOutOfDialogRequest(
   const NameAddr& target, const SharedPtr<UserProfile>& profile, MethodTypes method,
   AppDialogSet* appDs)
{
   // A null profile means the master user profile, as in the other calls that start a usage.
   return makeNewSession(
      new OutOfDialogReqCreator(*this, method, target, profile ? profile : mMasterUserProfile),
      appDs);
}

SharedPtr<SipMessage> DialogUsageManager::makeInviteSession(const NameAddr& target,
                                                           const SharedPtr<UserProfile>& profile,
                                                           const Contents* initialOffer,
                                                           AppDialogSet* appDs)
{
   return makeNewSession(new InviteSessionCreator(*this, target,
                                                  profile ? profile : mMasterUserProfile,
                                                  initialOffer),
                         appDs);
}

DialogSet* DialogUsageManager::findDialogSet(const DialogSetId& id) const
{
   auto it = mDialogSets.find(id);
   return it == mDialogSets.end() ? nullptr : it->second;
}

DialogSet* DialogUsageManager::findDialogSetFor(const SipMessage& msg) const
{
   // Two tries, because a set's id holds one tag only. Say we started a set with Call-ID c1 and
   // tag A. Our request and its answers carry From tag A and match at once. The peer's BYE has
   // From tag B and To tag A, so it misses as c1/B and is found as c1/A. Our own requests inside a
   // set the peer started need the second try as well.
   if (DialogSet* set = findDialogSet(DialogSetId(msg)))
   {
      return set;
   }
   if (msg.exists(h_To) && msg.header(h_To).exists(p_tag) && msg.exists(h_CallId))
   {
      return findDialogSet(DialogSetId(msg.header(h_CallId).value(), msg.header(h_To).param(p_tag)));
   }
   return nullptr;
}

// --- subscriptions ---------------------------------------------------------

SharedPtr<SipMessage> DialogUsageManager::makeSubscription(const NameAddr& target,
                                                           const SharedPtr<UserProfile>& profile,
                                                           const Data& eventType,
                                                           UInt32 subscriptionTime,
                                                           const Mime& accept, AppDialogSet* appDs)
{
   // Refused before anything is made, since nobody could take the NOTIFYs of this event. appDs is
   // deleted all the same, because the call takes it over even when it fails.
   if (getClientSubscriptionHandler(eventType) == nullptr)
   {
      ErrLog(<< "DialogUsageManager::makeSubscription: no client subscription handler for '"
             << eventType << "'; not made");
      delete appDs;
      return SharedPtr<SipMessage>();
   }
   return makeNewSession(new SubscriptionCreator(*this, target,
                                                 profile ? profile : mMasterUserProfile,
                                                 eventType, subscriptionTime, accept),
                         appDs);
}

SharedPtr<SipMessage> DialogUsageManager::makeSubscription(const NameAddr& target,
                                                           const SharedPtr<UserProfile>& profile,
                                                           const Data& eventType,
                                                           UInt32 subscriptionTime,
                                                           AppDialogSet* appDs)
{
   // Checked here too, as this overload doesn't pass through the one above.
   if (getClientSubscriptionHandler(eventType) == nullptr)
   {
      ErrLog(<< "DialogUsageManager::makeSubscription: no client subscription handler for '"
             << eventType << "'; not made");
      delete appDs;
      return SharedPtr<SipMessage>();
   }
   return makeNewSession(new SubscriptionCreator(*this, target,
                                                 profile ? profile : mMasterUserProfile,
                                                 eventType, subscriptionTime),
                         appDs);
}

SharedPtr<SipMessage> DialogUsageManager::makeSubscription(const NameAddr& target,
                                                           const SharedPtr<UserProfile>& profile,
                                                           const Data& eventType,
                                                           AppDialogSet* appDs)
{
   // Profiles name no subscription time of their own.
   const UInt32 defaultSubscriptionTime = 3600;
   // One hour. The handler check and the taking over of appDs happen in the overload called here.
   return makeSubscription(target, profile, eventType, defaultSubscriptionTime, appDs);
}

void DialogUsageManager::processNewSubscription(const SipMessage& request, const Data& eventType)
{
   DialogSet* set = makeUasDialogSet(request);
   // A null set means makeUasDialogSet() has already sent the refusal, so nothing more may be
   // answered here.
   if (set == nullptr)
   {
      return;
   }
   Dialog* dialog = set->findOrCreateDialog(request);
   ServerSubscription* sub = ServerSubscription::create(*this, *dialog, request, eventType);
   sub->dispatch(request);
   // The application may have ended the subscription during dispatch(), so the dialog is asked
   // first whether it is still needed, then the set around it.
   dialog->possiblyDie();
   set->possiblyDie();
}

std::pair<InviteSessionHandle, int> DialogUsageManager::findInviteSession(
   const CallId& dialogRef) const
{
   // Every dialog of every set is looked at, because a set's id holds one tag while the reference
   // may name two, one or none. The to-tag is compared with our local tag and the from-tag with
   // the remote one. A tag left out matches any dialog with that Call-ID, and the first match
   // wins.
   for (const auto& setEntry : mDialogSets)
   {
      for (const auto& entry : setEntry.second->mDialogs)
      {
         const DialogId& id = entry.first;
         InviteSession* session = entry.second->getInviteSession();
         // A terminated session that is still in its dialog is passed over, so it can't be picked
         // as the call to act on.
         if (session == nullptr || session->isTerminated() || id.getCallId() != dialogRef.value())
         {
            continue;
         }
         if (dialogRef.exists(p_toTag) && dialogRef.param(p_toTag) != id.getLocalTag())
         {
            continue;
         }
         if (dialogRef.exists(p_fromTag) && dialogRef.param(p_fromTag) != id.getRemoteTag())
         {
            continue;
         }
         // A reference limited to early dialogs must not take a call that was already answered;
         // RFC 3891 asks for 486 in that case.
         if (dialogRef.exists(p_earlyOnly) && session->isConnected())
         {
            return {InviteSessionHandle::NotValid(), 486};
         }
         // The second value is 0 on success and otherwise the status code to refuse with: 486 from
         // the check above, or 481 when nothing matched.
         return {session->getSessionHandle(), 0};
      }
   }
   return {InviteSessionHandle::NotValid(), 481};
}

const Data& DialogUsageManager::name() const
{
   // Static, because a reference to it is returned and must outlive the call.
   static const Data dumName("DialogUsageManager");
   return dumName;
}

// --- sending ---------------------------------------------------------------

void DialogUsageManager::addCapabilities(SipMessage& msg, const UserProfile& profile,
                                         MethodTypes method) const
{
   // A header is filled only when the profile advertises it and the message has none yet. A list
   // put in earlier stays as it is and isn't mixed with the master profile's.
   const MasterProfile& m = master();
   if (profile.isAdvertisedCapability(Headers::Allow) && !msg.exists(h_Allows))
   {
      for (const Token& t : m.getAllowedMethods())
      {
         msg.header(h_Allows).push_back(t);
      }
   }
   if (profile.isAdvertisedCapability(Headers::Supported) && !msg.exists(h_Supporteds))
   {
      for (const Token& t : m.getSupportedOptionTags())
      {
         msg.header(h_Supporteds).push_back(t);
      }
   }
   if (profile.isAdvertisedCapability(Headers::Accept) && !msg.exists(h_Accepts))
   {
      // Unlike the other lists, the MIME types are looked up by method, so an INVITE and a MESSAGE
      // can advertise different bodies.
      for (const Mime& type : m.getSupportedMimeTypes(method))
      {
         msg.header(h_Accepts).push_back(type);
      }
   }
   if (profile.isAdvertisedCapability(Headers::AcceptEncoding) && !msg.exists(h_AcceptEncodings))
   {
      // Bodies are never encoded.
      msg.header(h_AcceptEncodings).push_back(Token("identity"));
   }
   if (profile.isAdvertisedCapability(Headers::AcceptLanguage) && !msg.exists(h_AcceptLanguages))
   {
      for (const Token& t : m.getSupportedLanguages())
      {
         msg.header(h_AcceptLanguages).push_back(t);
      }
   }
}

void DialogUsageManager::applyProfile(SipMessage& request, const UserProfile& profile)
{
   const MethodTypes method = request.method();
   // The outbound proxy goes on requests without a To tag, those that start something. A request
   // inside a dialog follows the route set it already has, unless the profile forces the proxy on
   // all of them.
   if (profile.hasOutboundProxy() &&
       (!hasToTag(request) || profile.getForceOutboundProxyOnAllRequestsEnabled()))
   {
      NameAddr proxy(profile.getOutboundProxy());
      // The lr parameter marks a loose router: the request URI then stays the real target while
      // the Route leads to the proxy.
      proxy.uri().param(p_lr);
      auto& routes = request.header(h_Routes);
      // Pushed only when it isn't on top already, or the request would visit the proxy twice in a
      // row. With proxy P, an empty list becomes P, a list R becomes P, R, and a list P, R is left
      // alone.
      if (routes.empty() || !(routes.front().uri() == proxy.uri()))
      {
         routes.push_front(proxy);
      }
   }
   if (profile.hasUserAgent() && !request.exists(h_UserAgent))
   {
      request.header(h_UserAgent).value() = profile.getUserAgent();
   }
   // REGISTER keeps its Contacts untouched: there they are the bindings being registered, not just
   // where the peer reaches us in a dialog.
   if (profile.hasOverrideHostAndPort() && method != REGISTER && request.exists(h_Contacts))
   {
      const Uri& over = profile.getOverrideHostAndPort();
      for (NameAddr& contact : request.header(h_Contacts))
      {
         // A Contact of star, meaning all bindings, has no host or port to replace.
         if (!contact.isAllContacts())
         {
            contact.uri().host() = over.host();
            contact.uri().port() = over.port();
         }
      }
   }
   if (method != ACK && method != CANCEL)
   {
      addCapabilities(request, profile, method);
   }
   if (mClientAuthManager && method != ACK && method != CANCEL)
   {
      mClientAuthManager->addAuthentication(request);
   }
}

void DialogUsageManager::send(SharedPtr<SipMessage> msg)
{
   if (!msg)
   {
      ErrLog(<< "DialogUsageManager::send: nothing to send");
      return;
   }
   // Responses take their own way: they get no route, capabilities or credentials from the
   // profile, at most a User-Agent.
   if (msg->isResponse())
   {
      sendResponse(*msg);
      return;
   }
   msg->setFromTU();
   DialogSet* set = findDialogSetFor(*msg);
   SharedPtr<UserProfile> profile = set && set->getUserProfile() ? set->getUserProfile()
                                                                 : mMasterUserProfile;
   // Told before the profile is applied, so the set sees the request as its usage made it, and
   // gets the shared message rather than the copy below.
   if (set != nullptr)
   {
      set->requestSent(msg);
   }
   // The stack gets a copy, so what the profile adds stays off the shared message. When that
   // message is sent again, route and credentials are worked out afresh from a request that has
   // none of the earlier additions.
   auto copy = std::make_unique<SipMessage>(*msg);
   applyProfile(*copy, *profile);
   const int fixedPort = profile->getFixedTransportPort();
   DebugLog(<< "DialogUsageManager::send: " << copy->brief());
   mStack.send(std::move(copy), this, fixedPort);
}

void DialogUsageManager::sendResponse(const SipMessage& response)
{
   auto copy = std::make_unique<SipMessage>(response);
   copy->setFromTU();
   DialogSet* set = findDialogSetFor(response);
   SharedPtr<UserProfile> profile = set && set->getUserProfile() ? set->getUserProfile()
                                                                 : mMasterUserProfile;
   // A response that already names a Server gets no User-Agent beside it.
   if (profile->hasUserAgent() && !copy->exists(h_UserAgent) && !copy->exists(h_Server))
   {
      copy->header(h_UserAgent).value() = profile->getUserAgent();
   }
   DebugLog(<< "DialogUsageManager::sendResponse: " << copy->brief());
   mStack.send(std::move(copy), this);
}

void DialogUsageManager::sendRefusal(const SipMessage& request, int code, const Data& reason)
{
   std::unique_ptr<SipMessage> answer = Helper::makeResponse(request, code, reason);
   // Some refusals have to tell the peer what would have worked: 405 lists the allowed methods,
   // 415 the body types and languages, and 420 the option tags that weren't understood. The other
   // codes need no extra header.
   switch (code)
   {
   case 405:
      for (const Token& t : master().getAllowedMethods())
      {
         answer->header(h_Allows).push_back(t);
      }
      break;
   case 415:
      for (const Mime& type : master().getSupportedMimeTypes(request.method()))
      {
         answer->header(h_Accepts).push_back(type);
      }
      for (const Token& t : master().getSupportedLanguages())
      {
         answer->header(h_AcceptLanguages).push_back(t);
      }
      break;
   case 420:
      if (request.exists(h_Requires))
      {
         std::vector<Token> required(request.header(h_Requires).begin(),
                                     request.header(h_Requires).end());
         // Only the tags we lack are named. For a Require of 100rel and foo, with 100rel
         // supported, the answer carries Unsupported: foo.
         for (const Token& t : master().getUnsupportedOptionTags(required))
         {
            answer->header(h_Unsupporteds).push_back(t);
         }
      }
      break;
   default:
      break;
   }
   InfoLog(<< "DialogUsageManager: " << getMethodName(request.method()) << " refused with "
           << code);
   sendResponse(*answer);
}

void DialogUsageManager::addTimer(DumTimeout::Type type, unsigned long durationSeconds,
                                  BaseUsageHandle target, unsigned int seq, unsigned int altSeq)
{
   // 30 seconds become 30000 milliseconds; addTimerMs() keeps the upper limit.
   addTimerMs(type, durationSeconds * 1000UL, std::move(target), seq, altSeq);
}

void DialogUsageManager::addTimerMs(DumTimeout::Type type, unsigned long durationMs,
                                    BaseUsageHandle target, unsigned int seq, unsigned int altSeq)
{
   // The stack's timer queue counts in 32-bit milliseconds: a longer wait
   // (a huge Expires or Retry-After from a peer) would wrap into a short
   // one and turn into a tight loop, so it is held at the longest the
   // queue can wait (about 49 days).
   const unsigned long longest = std::numeric_limits<unsigned int>::max();
   // Where long has 64 bits, a wait of 5000000000 ms (about 58 days) is cut to 4294967295 ms.
   // Without the cut, the cast below would wrap it to 705032704 ms, about eight days.
   const unsigned long delay = durationMs < longest ? durationMs : longest;
   // The timeout carries a handle and not a pointer, because the usage may die before it fires;
   // handleTimeout() checks for that. seq and altSeq travel along and come back to the usage with
   // it.
   DumTimeout timeout(type, delay, std::move(target), seq, altSeq);
   mStack.post(timeout, static_cast<unsigned int>(delay), this);
}

// --- the loop --------------------------------------------------------------

bool DialogUsageManager::process(int timeoutMs)
{
   // At most one message is taken per call. If none comes in time, msg is null and the reaping and
   // shutdown check below run all the same.
   std::unique_ptr<Message> msg(mFifo.getNext(timeoutMs));
   if (msg)
   {
      // An exception thrown while a message is handled costs that one message: it is logged here
      // and the loop lives on.
      try
      {
         handleMessage(std::move(msg));
      }
      catch (const BaseException& e)
      {
         ErrLog(<< "DialogUsageManager::process: " << e);
      }
      catch (const std::exception& e)
      {
         ErrLog(<< "DialogUsageManager::process: " << e.what());
      }
      catch (...)
      {
         ErrLog(<< "DialogUsageManager::process: unknown exception");
      }
   }
   try
   {
      // Runs after the message is dealt with, when no method of a set is on the call stack any
      // more, so that sets can be deleted. It must come before checkShutdown(), which waits for
      // mDialogSets to be empty.
      reapDialogSets();
      checkShutdown();
   }
   catch (const std::exception& e)
   {
      ErrLog(<< "DialogUsageManager::process: " << e.what());
   }
   // True when more messages are waiting, so the caller can come back without a pause.
   return mFifo.messageAvailable();
}

void DialogUsageManager::handleMessage(std::unique_ptr<Message> msg)
{
   // A branch that recognises the message handles it and returns; what none of them knows is
   // logged and dropped at the end. Commands run right here, in turn with the other messages, on
   // the thread that calls process().
   if (auto* command = dynamic_cast<DumCommand*>(msg.get()))
   {
      command->executeCommand();
      return;
   }
   if (dynamic_cast<SipMessage*>(msg.get()) != nullptr)
   {
      // Released only after the type test, so a message of another kind stays owned by msg for the
      // tests that follow.
      handleSipMessage(std::unique_ptr<SipMessage>(static_cast<SipMessage*>(msg.release())));
      return;
   }
   if (auto* timeout = dynamic_cast<DumTimeout*>(msg.get()))
   {
      handleTimeout(*timeout);
      return;
   }
   if (auto* info = dynamic_cast<UserAuthInfo*>(msg.get()))
   {
      if (!mServerAuthManager)
      {
         DebugLog(<< "DialogUsageManager: credential answer without a server auth manager dropped");
         return;
      }
      // The second half of the authentication begun in handleIncomingRequest(): a request held
      // back for its credentials returns here once they are known. It goes straight to
      // routeRequest(), having been validated before. A null result means there is nothing to
      // route.
      std::unique_ptr<SipMessage> request = mServerAuthManager->handleUserAuthInfo(*info);
      if (request)
      {
         routeRequest(*request);
      }
      return;
   }
   if (dynamic_cast<ConnectionTerminated*>(msg.get()) != nullptr)
   {
      handleConnectionTerminated(*msg);
      return;
   }
   if (dynamic_cast<ConnectionCorrupted*>(msg.get()) != nullptr)
   {
      handleConnectionCorrupted(*msg);
      return;
   }
   if (auto* keepAlive = dynamic_cast<KeepAliveTimeout*>(msg.get()))
   {
      if (mKeepAliveManager)
      {
         mKeepAliveManager->process(*keepAlive);
      }
      return;
   }
   if (dynamic_cast<ShutdownCheck*>(msg.get()) != nullptr)
   {
      return; // checkShutdown follows in process()
   }
   if (auto* tuMsg = dynamic_cast<TransactionUserMessage*>(msg.get()))
   {
      DebugLog(<< "DialogUsageManager: " << tuMsg->brief());
      return;
   }
   DebugLog(<< "DialogUsageManager: dropped " << msg->brief());
}

void DialogUsageManager::handleTimeout(const DumTimeout& timeout)
{
   const BaseUsageHandle& usage = timeout.getBaseUsage();
   // A usage may die with timers still running; they end here. The handle is what makes this test
   // possible.
   if (!usage.isValid())
   {
      DebugLog(<< "DialogUsageManager: " << timeout.brief() << " for a usage that is gone");
      return;
   }
   usage->dispatch(timeout);
}

void DialogUsageManager::handleConnectionTerminated(const Message& notice)
{
   // A copy of the list is walked, so a listener may register or unregister from within post().
   // Each one gets its own clone, as post() takes over what it is given.
   for (Postable* listener : std::vector<Postable*>(mConnectionTerminationListeners))
   {
      listener->post(notice.clone());
   }
   // The cast rests on the type test in handleMessage(); any other caller would have to make it
   // too.
   const Tuple& flow = static_cast<const ConnectionTerminated&>(notice).getFlow();
   if (mKeepAliveManager)
   {
      mKeepAliveManager->connectionTerminated(flow);
   }
   // The ids are collected first and each set is looked up again, because telling one set may add
   // or remove others, and an iterator into mDialogSets could then be invalid.
   std::vector<DialogSetId> ids;
   ids.reserve(mDialogSets.size());
   for (const auto& entry : mDialogSets)
   {
      ids.push_back(entry.first);
   }
   for (const DialogSetId& id : ids)
   {
      if (DialogSet* set = findDialogSet(id))
      {
         set->flowTerminated(flow);
         set->possiblyDie();
      }
   }
}

void DialogUsageManager::handleConnectionCorrupted(const Message& notice)
{
   // Here only the registered listeners are told; unlike a terminated connection, this goes
   // neither to the keep-alive manager nor to the dialog sets.
   for (Postable* listener : std::vector<Postable*>(mConnectionCorruptedListeners))
   {
      listener->post(notice.clone());
   }
}

void DialogUsageManager::handleSipMessage(std::unique_ptr<SipMessage> msg)
{
   if (msg->isRequest())
   {
      handleIncomingRequest(*msg);
   }
   else
   {
      handleResponse(*msg);
   }
}

namespace
{

// A request of ours in the dialog that a 2xx to our INVITE made, built from
// that 2xx alone (its dialog set is gone).
std::unique_ptr<SipMessage> requestInDialogOf(const SipMessage& ok, MethodTypes method, UInt32 cseq)
{
   auto request = std::make_unique<SipMessage>();
   RequestLine line(method);
   // The caller must have made sure there is a Contact: its URI is the peer's own address and
   // becomes the request URI. To and From are then copied unswapped, because an answer carries
   // them the way our INVITE did, with the peer's tag added to To.
   line.uri() = ok.header(h_Contacts).front().uri();
   request->header(h_RequestLine) = line;
   request->header(h_To) = ok.header(h_To);
   request->header(h_From) = ok.header(h_From);
   request->header(h_CallId) = ok.header(h_CallId);
   request->header(h_CSeq) = CSeqCategory(method, cseq);
   if (ok.exists(h_RecordRoutes))
   {
      // The side that sent the INVITE uses the Record-Route list in reverse (RFC 3261 12.1.2).
      // Record-Route P2, P1 gives Route P1, P2, with the proxy nearest to us first.
      std::vector<NameAddr> routes(ok.header(h_RecordRoutes).begin(), ok.header(h_RecordRoutes).end());
      for (auto it = routes.rbegin(); it != routes.rend(); ++it)
      {
         request->header(h_Routes).push_back(*it);
      }
   }
   Via via;
   // Each request gets a new branch, the ACK as well: after a 2xx it is a transaction of its own
   // and not part of the INVITE's.
   via.param(p_branch) = Helper::computeUniqueBranch();
   via.param(p_rport);
   request->header(h_Vias).push_back(via);
   request->header(h_MaxForwards).value() = Helper::maxForwards;
   return request;
}

} // namespace

void DialogUsageManager::handleResponse(const SipMessage& response)
{
   DialogSet* set = findDialogSetFor(response);
   if (set == nullptr)
   {
      const int code = response.header(h_StatusLine).statusCode();
      // Only a 2xx to an INVITE needs an answer from us, and it must have a To tag and a Contact,
      // or no request inside its dialog could be built. Any other response without a set is
      // dropped.
      if (code >= 200 && code < 300 && response.header(h_CSeq).method() == INVITE &&
          response.header(h_To).exists(p_tag) && response.exists(h_Contacts) &&
          !response.header(h_Contacts).empty())
      {
         // A fork that answered after the call was over waits for its ACK
         // (RFC 3261 13.2.2.4): it gets one, then the BYE that ends it.
         InfoLog(<< "DialogUsageManager: 2xx of a call already gone, ACK and BYE: "
                 << response.brief());
         // The ACK repeats the INVITE's number and the BYE takes the next one: for CSeq 7 INVITE
         // they are 7 and 8. The set that kept count is gone, so the number comes from the answer.
         // Both go directly to the stack, past send(), and so without any profile applied.
         const UInt32 cseq = response.header(h_CSeq).sequence();
         mStack.send(requestInDialogOf(response, ACK, cseq), this);
         mStack.send(requestInDialogOf(response, BYE, cseq + 1), this);
         return;
      }
      DebugLog(<< "DialogUsageManager: response for no dialog set dropped: " << response.brief());
      return;
   }
   set->dispatch(response);
}

// Returns false after sending the refusal itself, so the caller just stops. The first check that
// fails decides the code: 405 for the method, 416 for the URI scheme, 420 for Require, 415 for
// body type or language, 406 for Accept.
bool DialogUsageManager::validateRequest(const SipMessage& request)
{
   const MethodTypes method = request.method();
   // SIP has no answer to an ACK, so it can't be refused; routeRequest() drops it if it belongs
   // nowhere.
   if (method == ACK)
   {
      return true;
   }
   if (!master().isMethodSupported(method))
   {
      sendRefusal(request, 405);
      return false;
   }
   if (!master().isSchemeSupported(request.header(h_RequestLine).uri().scheme()))
   {
      sendRefusal(request, 416);
      return false;
   }
   if (method != CANCEL && request.exists(h_Requires))
   {
      std::vector<Token> required(request.header(h_Requires).begin(),
                                  request.header(h_Requires).end());
      if (!master().getUnsupportedOptionTags(required).empty())
      {
         sendRefusal(request, 420);
         return false;
      }
   }
   // A CANCEL is judged by method and scheme alone; the body and Accept checks below are for
   // requests that ask for something new.
   if (method == CANCEL)
   {
      return true;
   }
   if (master().validateContentEnabled() && request.exists(h_ContentType) &&
       !master().isMimeTypeSupported(method, request.header(h_ContentType)))
   {
      sendRefusal(request, 415);
      return false;
   }
   if (master().validateContentLanguageEnabled() && request.exists(h_ContentLanguages))
   {
      // Every language named must be supported; a single unknown one is enough for the refusal.
      for (const Token& language : request.header(h_ContentLanguages))
      {
         if (!master().isLanguageSupported(language))
         {
            sendRefusal(request, 415);
            return false;
         }
      }
   }
   if (master().validateAcceptEnabled() && request.exists(h_Accepts) &&
       !request.header(h_Accepts).empty())
   {
      const std::vector<Mime>& ours = master().getSupportedMimeTypes(method);
      // With no types listed for the method there is nothing to compare with, and the Accept isn't
      // judged. Otherwise one common type is enough: with application/sdp ours, an Accept of
      // text/plain and application/sdp passes, while text/plain alone gets 406.
      if (!ours.empty())
      {
         bool any = false;
         for (const Mime& accepted : request.header(h_Accepts))
         {
            for (const Mime& type : ours)
            {
               any = any || mimeMatches(accepted, type);
            }
         }
         if (!any)
         {
            sendRefusal(request, 406);
            return false;
         }
      }
   }
   return true;
}

void DialogUsageManager::handleIncomingRequest(SipMessage& request)
{
   const MethodTypes method = request.method();
   // During shutdown new work is refused, but requests with a To tag still pass, or the calls that
   // are left couldn't be ended by the peer and mDialogSets would be slower to empty. An ACK can't
   // be answered, and a CANCEL belongs to an INVITE that came earlier.
   if (mShuttingDown && !hasToTag(request) && method != ACK && method != CANCEL)
   {
      sendRefusal(request, 503);
      return;
   }
   if (!validateRequest(request))
   {
      return;
   }
   // Neither ACK nor CANCEL is authenticated: an ACK has no answer to carry a challenge, and a
   // CANCEL can't be sent again with credentials (RFC 3261 22.1).
   if (mServerAuthManager && method != ACK && method != CANCEL)
   {
      switch (mServerAuthManager->handle(request))
      {
      case ServerAuthManager::Challenged:
      case ServerAuthManager::RequestedCredentials:
      case ServerAuthManager::Rejected:
         // In these three cases the request goes no further now. If it waits for credentials, it
         // continues from handleMessage() when the UserAuthInfo arrives.
         return;
      case ServerAuthManager::Skipped:
         break;
      }
   }
   routeRequest(request);
}

void DialogUsageManager::routeRequest(const SipMessage& request)
{
   const MethodTypes method = request.method();
   if (hasToTag(request))
   {
      DialogSet* set = findDialogSetFor(request);
      // Finding the set isn't enough: both tags must name a dialog in it. A request for an unknown
      // dialog of a known set is refused with 481 further down, apart from the NOTIFY and ACK
      // cases in between.
      if (set != nullptr && set->findDialog(DialogId(request)) != nullptr)
      {
         set->dispatch(request);
         return;
      }
      if (set != nullptr && method == NOTIFY && set->makesSubscriptions())
      {
         // A NOTIFY ahead of the answer to our SUBSCRIBE (or REFER), or
         // from a further fork: the set makes its dialog.
         set->dispatch(request);
         return;
      }
      // Has to come before the 481 below, since an ACK must not be answered.
      if (method == ACK)
      {
         DebugLog(<< "DialogUsageManager: ACK for no dialog dropped");
         return;
      }
      // With a NOTIFY handler installed, a NOTIFY that matches no subscription goes to the
      // application instead of being refused.
      if (method == NOTIFY && getOutOfDialogHandler(NOTIFY) != nullptr)
      {
         processOutOfDialogRequest(request);
         return;
      }
      sendRefusal(request, 481);
      return;
   }
   processOutOfDialogRequest(request);
}

DialogSet* DialogUsageManager::makeUasDialogSet(const SipMessage& request)
{
   const DialogSetId id(request);
   // The key is the peer's Call-ID and From tag, so a repeated request, or a further one that
   // shares both, finds the set the first one made and joins it instead of making a second.
   if (DialogSet* existing = findDialogSet(id))
   {
      if (existing->getCreator() != nullptr)
      {
         // Our own From tag and Call-ID coming back: a loop.
         sendRefusal(request, 482);
         return nullptr;
      }
      return existing;
   }
   AppDialogSet* app = mAppDialogSetFactory->createAppDialogSet(*this, request);
   // A factory may return null; the set then gets a plain AppDialogSet, which is asked for the
   // profile below.
   if (app == nullptr)
   {
      app = new AppDialogSet(*this);
   }
   auto* set = new DialogSet(request, *this);
   set->setAppDialogSet(app);
   mDialogSets[id] = set;
   SharedPtr<UserProfile> profile = app->selectUASUserProfile(request);
   // The application can choose a profile by request. If it returns null, the master user profile
   // is set, so the set has one from the start.
   set->setUserProfile(profile ? profile : mMasterUserProfile);
   return set;
}

void DialogUsageManager::processOutOfDialogRequest(const SipMessage& request)
{
   const MethodTypes method = request.method();
   switch (method)
   {
   case ACK:
      DebugLog(<< "DialogUsageManager: ACK outside a dialog dropped");
      return;
   case CANCEL:
      // A CANCEL repeats the Call-ID and From tag of its INVITE and so leads to the same set. Only
      // a server session that is still unanswered can be cancelled; if there is none, the CANCEL
      // gets 481.
      if (DialogSet* set = findDialogSet(DialogSetId(request)))
      {
         for (const auto& entry : set->mDialogs)
         {
            auto* session = dynamic_cast<ServerInviteSession*>(entry.second->getInviteSession());
            if (session != nullptr && session->isUnanswered())
            {
               // The stack answered the CANCEL itself; the INVITE is ours.
               session->cancelled(request);
               set->possiblyDie();
               // Leaves the loop at once: cancelled() may have changed mDialogs, so the iterator
               // must not be used again.
               return;
            }
         }
      }
      sendRefusal(request, 481);
      return;
   case BYE:
   case PRACK:
   case UPDATE:
      // These three only make sense inside a dialog, and a request that gets here with one of them
      // has no To tag to name it.
      sendRefusal(request, 481);
      return;
   case INVITE:
      processInvite(request);
      return;
   case MESSAGE:
   {
      if (mServerPagerMessageHandler == nullptr)
      {
         sendRefusal(request, 405);
         return;
      }
      DialogSet* set = makeUasDialogSet(request);
      if (set == nullptr)
      {
         return;
      }
      auto* pager = new ServerPagerMessage(*this, *set, request);
      pager->dispatch(request);
      // The application may have answered during dispatch(), which can leave the set with nothing
      // more to do.
      set->possiblyDie();
      return;
   }
   case SUBSCRIBE:
   {
      const Data event = request.exists(h_Event) ? request.header(h_Event).value() : Data::Empty;
      if (!hasServerSubscriptionHandler(event))
      {
         // 489 Bad Event: no handler is registered for this event package. Testing this first
         // means that no dialog set is made for a refused SUBSCRIBE.
         sendRefusal(request, 489);
         return;
      }
      processNewSubscription(request, event);
      return;
   }
   case REFER:
   {
      // An implicit subscription unless the REFER declines one; a REFER
      // without one goes to the out-of-dialog handler below.
      const bool noSubscription = request.exists(h_ReferSub) &&
                                  isEqualNoCase(request.header(h_ReferSub).value(), Data("false"));
      // Without a handler for the refer event the request falls through as well, just like one
      // that declined the subscription.
      if (!noSubscription && hasServerSubscriptionHandler("refer"))
      {
         processNewSubscription(request, "refer");
         return;
      }
      break;
   }
   default:
      break;
   }
   // Reached by a REFER without a subscription, by methods that have no case above, such as
   // OPTIONS, and by a NOTIFY sent on from routeRequest(). Tested before makeUasDialogSet(), so
   // that a refused request leaves no set behind.
   if (getOutOfDialogHandler(method) == nullptr)
   {
      sendRefusal(request, 405);
      return;
   }
   DialogSet* set = makeUasDialogSet(request);
   if (set == nullptr)
   {
      return;
   }
   auto* req = new ServerOutOfDialogReq(*this, *set, request);
   req->dispatch(request);
   set->possiblyDie();
}

void DialogUsageManager::processInvite(const SipMessage& request)
{
   if (mInviteSessionHandler == nullptr)
   {
      sendRefusal(request, 501);
      return;
   }
   DialogSet* set = makeUasDialogSet(request);
   if (set == nullptr)
   {
      return;
   }
   // The set may be older than this INVITE, as copies share Call-ID and From tag. The branch of
   // the top Via tells them apart: if the session began with z9hG4bKa, a copy with z9hG4bKb came
   // by another path and gets 482, while one with z9hG4bKa is a late repeat and is dropped without
   // an answer.
   for (const auto& entry : set->mDialogs)
   {
      if (entry.second->getInviteSession() != nullptr)
      {
         const auto* session = dynamic_cast<ServerInviteSession*>(entry.second->getInviteSession());
         // With no branch to compare, or a session that isn't a server one, the INVITE counts as a
         // repeat and isn't answered.
         const bool sameBranch =
            session == nullptr || !request.exists(h_Vias) || request.header(h_Vias).empty() ||
            !request.header(h_Vias).front().exists(p_branch) ||
            request.header(h_Vias).front().param(p_branch) == session->initialBranch();
         if (!sameBranch)
         {
            // The same call reaching us again by another path (a proxy
            // forking to two of our contacts): refused so that path ends.
            InfoLog(<< "DialogUsageManager: merged INVITE refused: " << request.brief());
            sendRefusal(request, 482);
            return;
         }
         // The same INVITE again past its transaction: already handled.
         return;
      }
   }
   Dialog* dialog = set->findOrCreateDialog(request);
   ServerInviteSession::create(*this, *dialog, request);
   // Same order as for a new subscription: the application may have refused the call within
   // create(), which can empty the dialog and then the set.
   dialog->possiblyDie();
   set->possiblyDie();
}

// --- lifetimes and shutdown ------------------------------------------------

void DialogUsageManager::scheduleDeath(const DialogSetId& id)
{
   if (mDestroying)
   {
      return;
   }
   // Queued once, however many reports come in for the same set. It isn't deleted here because the
   // caller may still be running inside it; reapDialogSets() does that later.
   if (std::find(mPendingDeaths.begin(), mPendingDeaths.end(), id) == mPendingDeaths.end())
   {
      mPendingDeaths.push_back(id);
   }
}

void DialogUsageManager::reapDialogSets()
{
   // Deleting a set may queue further ids. The list is therefore swapped out before the walk, so
   // that a push_back can't invalidate it, and looked at again until it stays empty.
   while (!mPendingDeaths.empty())
   {
      std::vector<DialogSetId> ids;
      ids.swap(mPendingDeaths);
      for (const DialogSetId& id : ids)
      {
         auto it = mDialogSets.find(id);
         if (it == mDialogSets.end())
         {
            continue;
         }
         it->second->reapEmptyDialogs();
         // Being queued is only a hint: a set that has gained something to do since then stays,
         // and has to be queued again when that ends.
         if (!it->second->isDone())
         {
            continue;
         }
         DialogSet* set = it->second;
         // Out of the map first, so that findDialogSet() can't return the set while its destructor
         // runs.
         mDialogSets.erase(it);
         DebugLog(<< "DialogUsageManager: dialog set " << id << " is gone");
         delete set;
      }
   }
}

void DialogUsageManager::shutdown(DumShutdownHandler* handler)
{
   InfoLog(<< "DialogUsageManager: shutting down with " << mDialogSets.size()
           << " dialog sets left");
   // Set before the publications are ended and not cleared again: from here on new requests from
   // the wire get 503.
   mShuttingDown = true;
   mShutdownHandler = handler;
   endPublicationsForShutdown();
   // Wakes a process() that waits on an empty fifo, so checkShutdown() runs soon even if no
   // traffic comes.
   post(new ShutdownCheck());
}

// The application ends its registrations and subscriptions when it shuts
// down, but nothing of it ends a publication: left alone, a publication
// refreshes for ever and the shutdown never completes. Its removal
// (Expires 0) is also what the compositor should see when we go away.
void DialogUsageManager::endPublicationsForShutdown()
{
   // Collected first and ended afterwards, because end() may change mDialogSets and upset a loop
   // over it.
   std::vector<DialogSetId> publishing;
   for (const auto& [id, set] : mDialogSets)
   {
      const BaseCreator* creator = set->getCreator();
      // The creator's last request tells what a set was started for. Sets the peer started have no
      // creator and are passed over.
      if (creator != nullptr && creator->getLastRequest() &&
          creator->getLastRequest()->method() == PUBLISH)
      {
         publishing.push_back(id);
      }
   }
   for (const DialogSetId& id : publishing)
   {
      // Looked up again: ending one set may have taken another with it.
      if (DialogSet* set = findDialogSet(id))
      {
         InfoLog(<< "DialogUsageManager: shutdown ends the publication of " << id);
         set->end();
      }
   }
}

void DialogUsageManager::checkShutdown()
{
   // Tested after every process() round, so the end is reported in the round that reaps the last
   // set. With a null handler nobody is told, and the DUM just goes on refusing new requests.
   if (!mShuttingDown || mShutdownHandler == nullptr || !mDialogSets.empty())
   {
      return;
   }
   // Cleared before the call, so the handler hears of this shutdown once. process() still reads
   // mFifo after the callback returns, so the DUM has to outlive it.
   DumShutdownHandler* handler = mShutdownHandler;
   mShutdownHandler = nullptr;
   InfoLog(<< "DialogUsageManager: shutdown complete");
   handler->onDumCanBeDeleted();
}

} // namespace resip
