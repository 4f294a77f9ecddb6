#pragma once
// Challenges incoming requests with digest authentication (401 with
// WWW-Authenticate, or 407 with Proxy-Authenticate in proxy mode) and checks
// the credentials that come back. The A1 of a user is looked up
// asynchronously: requestCredential asks for it, and the answer arrives as a
// UserAuthInfo in the DUM's fifo, which hands it to handleUserAuthInfo.
// Until then the request is held here under its transaction id; at most
// maxHeldRequests wait (the oldest is dropped with a warning beyond that),
// and those still waiting are freed with the manager.
//
// Subclasses decide what is challenged and where credentials come from.
//
// Threads: the DUM thread only (the DUM shares it and calls it from
// process). requestCredential implementations may answer from any thread by
// posting the UserAuthInfo to the target given at construction.

#include <cstddef>
#include <deque>
#include <map>
#include <memory>

#include "sipstack/dum/TargetCommand.h"
#include "sipstack/rutil/Data.h"
#include "sipstack/stack/Auth.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/Uri.h"

namespace resip
{

class DialogUsageManager;
class UserAuthInfo;

class ServerAuthManager
{
public:
   enum Result
   {
      Challenged,           // a challenge was sent; the request is done with
      RequestedCredentials, // the request is held until its UserAuthInfo arrives
      Rejected,             // a refusal was sent; the request is done with
      Skipped               // no authentication needed: dispatch the request
   };

   enum AsyncBool
   {
      True,
      False,
      Async
   };

   // Requests whose credential answer never comes; beyond this many the
   // oldest one is dropped.
   static constexpr std::size_t maxHeldRequests = 1000;

   // target: where UserAuthInfo answers are posted (the DUM's incoming
   // target). challengeThirdParties: whether requests from users outside our
   // realms are challenged too. staticRealm: the challenge realm when not
   // empty (getChallengeRealm's default).
   ServerAuthManager(DialogUsageManager& dum, TargetCommand::Target& target,
                     bool challengeThirdParties = true, const Data& staticRealm = Data::Empty);
   virtual ~ServerAuthManager();

   ServerAuthManager(const ServerAuthManager&) = delete;
   ServerAuthManager& operator=(const ServerAuthManager&) = delete;

   // Runs an incoming request through authentication; any answer it needs
   // (401/407, 403) is sent through the DUM.
   Result handle(SipMessage& request);
   // The held request answered by info: returned when its digest is right
   // (the caller dispatches it); null when it was refused (403, or a new
   // stale challenge was sent) or no request waits under that id.
   std::unique_ptr<SipMessage> handleUserAuthInfo(UserAuthInfo& info);

   // How many requests wait for their credential answer.
   std::size_t heldRequestCount() const noexcept { return mHeld.size(); }

protected:
   // Asks for the A1 of user in realm; the answer, a UserAuthInfo with
   // transactionId, must be posted to getTarget() (always, with an empty A1
   // when there is no credential).
   virtual void requestCredential(const Data& user, const Data& realm, const SipMessage& request,
                                  const Auth& auth, const Data& transactionId) = 0;
   // Whether challenges offer qop auth-int next to auth (default false).
   virtual bool useAuthInt() const;
   // Proxy-Authenticate / Proxy-Authorization / 407 instead of
   // WWW-Authenticate / Authorization / 401 (default false).
   virtual bool proxyAuthenticationMode() const;
   // Whether the request must be authenticated (default True). Async is
   // treated as True: the request is challenged or its credential checked.
   virtual AsyncBool requiresChallenge(const SipMessage& request);
   // Whether the authenticated user may send as fromUri (default: the
   // From's user and host are the user and realm).
   virtual bool authorizedForThisIdentity(const Data& user, const Data& realm, Uri& fromUri);
   // The realm to challenge with (default: the static realm, or the
   // Request-URI's host when there is none).
   virtual const Data& getChallengeRealm(const SipMessage& request);
   // Whether realm is one of ours (default: any realm when there is no
   // static realm, else only the static realm).
   virtual bool isMyRealm(const Data& realm);
   // Maximum age of our nonces in seconds; an older one with a right digest
   // gets a new challenge with stale=true (default 3600).
   virtual int nonceExpirySeconds() const;

   DialogUsageManager& getDum() noexcept { return mDum; }
   TargetCommand::Target& getTarget() noexcept { return mTarget; }

private:
   struct HeldRequest
   {
      std::unique_ptr<SipMessage> request;
      Data user;
      Data realm;
   };

   Result issueChallenge(const SipMessage& request, bool stale);
   void reject(const SipMessage& request, int code);
   void hold(const Data& transactionId, const SipMessage& request, const Data& user,
             const Data& realm);

   DialogUsageManager& mDum;
   TargetCommand::Target& mTarget;
   bool mChallengeThirdParties;
   Data mStaticRealm;
   std::map<Data, HeldRequest> mHeld;
   std::deque<Data> mHeldOrder;
};

} // namespace resip
