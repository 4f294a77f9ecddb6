/*
 * Authenticates incoming requests with Digest in two steps, because the credential may arrive
 * later. handle looks for a credential for our realm: without one it sends a challenge, with one
 * it stores a copy of the request and asks for the user's credential. The answer comes to
 * handleUserAuthInfo, which finds the copy by transaction id, checks it and either returns the
 * request to the caller or answers it itself and returns null. mHeld stores the waiting requests
 * and mHeldOrder their ids by age; both must change together.
 */
#include "sipstack/dum/ServerAuthManager.h"

#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/UserAuthInfo.h"
#include "sipstack/rutil/BaseException.h"
#include "sipstack/rutil/Random.h"
#include "sipstack/stack/Helper.h"
#include "stackext/Log.h"

namespace resip
{

namespace
{
bool isDigest(const Auth& auth)
{
   return auth.scheme().isEqualNoCase("Digest");
}
} // namespace

ServerAuthManager::ServerAuthManager(DialogUsageManager& dum, TargetCommand::Target& target,
                                     bool challengeThirdParties, const Data& staticRealm)
   : mDum(dum),
     mTarget(target),
     mChallengeThirdParties(challengeThirdParties),
     mStaticRealm(staticRealm)
{
}

ServerAuthManager::~ServerAuthManager() = default;

ServerAuthManager::Result
ServerAuthManager::handle(SipMessage& request)
{
   try
   {
      // ACK and CANCEL cannot be answered with a challenge (RFC 3261 22.1).
      const MethodTypes method = request.method();
      if (method == ACK || method == CANCEL)
      {
         return Skipped;
      }
      // Async answers are not waited for here: the request is handled as one
      // that needs authentication.
      if (requiresChallenge(request) == False)
      {
         return Skipped;
      }
      // With static realm example.com and third parties not challenged, a From at other.org is
      // skipped here. A request without a From is not skipped.
      if (!mChallengeThirdParties && request.exists(h_From) &&
          !isMyRealm(request.header(h_From).uri().host()))
      {
         DebugLog(<< "not challenging a request from outside our realms: " << request.brief());
         return Skipped;
      }

      const Data realm = getChallengeRealm(request);
      const bool proxy = proxyAuthenticationMode();
      const ParserContainer<Auth>& creds =
         proxy ? request.header(h_ProxyAuthorizations) : request.header(h_Authorizations);
      for (const Auth& cred : creds)
      {
         // A request may carry credentials for several realms, such as those of other proxies on
         // its path, so one that does not match is passed over and not refused. The first match
         // decides the result; later ones are not looked at.
         if (!cred.isWellFormed() || !isDigest(cred) || !cred.exists(p_realm) ||
             cred.param(p_realm).unescaped() != realm)
         {
            continue;
         }
         if (!cred.exists(p_username) || cred.param(p_username).empty())
         {
            InfoLog(<< "credential for realm " << realm << " without a user name: "
                    << request.brief());
            reject(request, 400);
            return Rejected;
         }
         const Data user = cred.param(p_username).unescaped();
         Data tid = request.getTransactionId();
         // The id is the key that ties the later answer to the held request, so a request without
         // one gets a random key.
         if (tid.empty())
         {
            tid = Random::getRandomHex(8);
         }
         // The request is stored before the lookup starts, so that an answer arriving during
         // requestCredential already finds it.
         hold(tid, request, user, realm);
         DebugLog(<< "asking for the credential of " << user << "@" << realm << " tid=" << tid);
         requestCredential(user, realm, request, cred, tid);
         return RequestedCredentials;
      }
      // Reached when no credential names our realm, as with a client's first attempt.
      return issueChallenge(request, false);
   }
   catch (const BaseException& e)
   {
      // Headers are parsed when they are read, so a malformed one throws from the code above.
      // Building the 400 reads headers of the same request and may throw again, hence the inner
      // try.
      InfoLog(<< "cannot authenticate a request that does not parse: " << e);
      try
      {
         reject(request, 400);
      }
      catch (const BaseException& e2)
      {
         InfoLog(<< "cannot answer it either: " << e2);
      }
      return Rejected;
   }
}

std::unique_ptr<SipMessage>
ServerAuthManager::handleUserAuthInfo(UserAuthInfo& info)
{
   auto found = mHeld.find(info.getTransactionId());
   if (found == mHeld.end())
   {
      DebugLog(<< "no request waits for " << info.brief());
      return nullptr;
   }
   // The entry is taken out before any check, so each answer is used once and a second one for the
   // same id finds nothing. From here on, held owns the request on every path.
   HeldRequest held = std::move(found->second);
   mHeld.erase(found);
   for (auto it = mHeldOrder.begin(); it != mHeldOrder.end(); ++it)
   {
      if (*it == info.getTransactionId())
      {
         mHeldOrder.erase(it);
         break;
      }
   }
   SipMessage& request = *held.request;

   try
   {
      switch (info.getMode())
      {
      case UserAuthInfo::Stale:
         // The stale flag tells the client that only its nonce was too old, so it can retry with
         // the new nonce without asking the user for the password again.
         issueChallenge(request, true);
         return nullptr;
      case UserAuthInfo::Error:
         WarningLog(<< "credential lookup failed for " << held.user << "@" << held.realm);
         reject(request, 500);
         return nullptr;
      case UserAuthInfo::UserUnknown:
      case UserAuthInfo::DigestNotAccepted:
         InfoLog(<< "refusing " << held.user << "@" << held.realm << ": "
                 << (info.getMode() == UserAuthInfo::UserUnknown ? "unknown user" : "wrong digest"));
         reject(request, 403);
         return nullptr;
      case UserAuthInfo::DigestAccepted:
         // The digest has already been checked elsewhere, so only the identity check below
         // remains.
         break;
      case UserAuthInfo::RetrievedA1:
      {
         if (info.getA1().empty())
         {
            InfoLog(<< "refusing " << held.user << "@" << held.realm << ": no credential");
            reject(request, 403);
            return nullptr;
         }
         // A1 is the hash of user, realm and password, which is enough to recompute the digest
         // without the password itself.
         const Helper::AuthResult result = Helper::authenticateRequestWithA1(
            request, held.realm, info.getA1(), nonceExpirySeconds(), proxyAuthenticationMode());
         switch (result)
         {
         case Helper::Authenticated:
            break;
         case Helper::Expired:
            DebugLog(<< "stale nonce from " << held.user << "@" << held.realm);
            issueChallenge(request, true);
            return nullptr;
         case Helper::BadlyFormed:
            InfoLog(<< "badly formed credential from " << held.user << "@" << held.realm);
            reject(request, 400);
            return nullptr;
         case Helper::Failed:
         default:
            InfoLog(<< "refusing " << held.user << "@" << held.realm << ": wrong digest");
            reject(request, 403);
            return nullptr;
         }
         break;
      }
      }

      // A correct digest proves who the sender is, not that the From is theirs, so that is checked
      // separately. The check takes a Uri it may modify; the copy keeps the request's own From
      // unchanged.
      Uri fromUri = request.header(h_From).uri();
      if (!authorizedForThisIdentity(held.user, held.realm, fromUri))
      {
         InfoLog(<< held.user << "@" << held.realm << " may not send as " << fromUri);
         reject(request, 403);
         return nullptr;
      }
      DebugLog(<< "authenticated " << held.user << "@" << held.realm << ": " << request.brief());
      // Ownership passes to the caller, which carries on with the request; a null result means
      // there is nothing left to process.
      return std::move(held.request);
   }
   catch (const BaseException& e)
   {
      InfoLog(<< "cannot check the credential of a held request: " << e);
      try
      {
         reject(request, 400);
      }
      catch (const BaseException& e2)
      {
         InfoLog(<< "cannot answer it either: " << e2);
      }
      return nullptr;
   }
}

ServerAuthManager::Result
ServerAuthManager::issueChallenge(const SipMessage& request, bool stale)
{
   const Data& realm = getChallengeRealm(request);
   std::unique_ptr<SipMessage> challenge = Helper::makeChallenge(
      request, realm, true, stale, proxyAuthenticationMode(), useAuthInt());
   DebugLog(<< "challenging " << request.brief() << " for realm " << realm
            << (stale ? " (stale)" : ""));
   mDum.sendResponse(*challenge);
   return Challenged;
}

void
ServerAuthManager::reject(const SipMessage& request, int code)
{
   std::unique_ptr<SipMessage> response = Helper::makeResponse(request, code);
   mDum.sendResponse(*response);
}

// Stores its own copy, since the caller's message need not outlive the call.
void
ServerAuthManager::hold(const Data& transactionId, const SipMessage& request, const Data& user,
                        const Data& realm)
{
   auto existing = mHeld.find(transactionId);
   if (existing != mHeld.end())
   {
      // The same transaction again: its newer copy replaces the one waiting.
      existing->second = HeldRequest{std::make_unique<SipMessage>(request), user, realm};
      return;
   }
   // Makes room before inserting, so the limit holds afterwards. If it were 3 with a, b and c
   // waiting, adding d would drop a. A dropped request gets no response here, and a late answer
   // for it is ignored.
   while (mHeld.size() >= maxHeldRequests && !mHeldOrder.empty())
   {
      // Copied, because pop_front destroys the element the id is read from.
      const Data oldest = mHeldOrder.front();
      mHeldOrder.pop_front();
      WarningLog(<< "dropping a request whose credential answer never came, tid=" << oldest);
      mHeld.erase(oldest);
   }
   mHeld.emplace(transactionId, HeldRequest{std::make_unique<SipMessage>(request), user, realm});
   mHeldOrder.push_back(transactionId);
}

bool
ServerAuthManager::useAuthInt() const
{
   return false;
}

// False selects the Authorization header and true Proxy-Authorization. Reading credentials,
// challenging and checking the digest all ask here, so the three stay in step.
bool
ServerAuthManager::proxyAuthenticationMode() const
{
   return false;
}

ServerAuthManager::AsyncBool
ServerAuthManager::requiresChallenge(const SipMessage&)
{
   return True;
}

bool
ServerAuthManager::authorizedForThisIdentity(const Data& user, const Data& realm, Uri& fromUri)
{
   return fromUri.user() == user && fromUri.host().isEqualNoCase(realm);
}

// Returns a reference into this object or into the request, so it must not outlive either one.
const Data&
ServerAuthManager::getChallengeRealm(const SipMessage& request)
{
   if (!mStaticRealm.empty())
   {
      return mStaticRealm;
   }
   return request.header(h_RequestLine).uri().host();
}

bool
ServerAuthManager::isMyRealm(const Data& realm)
{
   // Without a static realm every domain counts as ours, so handle then skips no request for its
   // From.
   return mStaticRealm.empty() || mStaticRealm.isEqualNoCase(realm);
}

int
ServerAuthManager::nonceExpirySeconds() const
{
   return 3600;
}

} // namespace resip
