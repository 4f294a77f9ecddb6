#pragma once
// Test support for the server auth manager: a credential store that answers
// every credential request with the A1 of a fixed user table, a target that
// keeps what is posted to it, and client-side credentials made the way a
// user agent would.
//
// Threads: the test's thread plays the DUM thread for a manager called
// directly; in the wire tests the store's requestCredential runs on the DUM
// thread and posts to the DUM's own target.

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "sipstack/dum/ServerAuthManager.h"
#include "sipstack/dum/UserAuthInfo.h"
#include "sipstack/rutil/Time.h"
#include "sipstack/stack/DigestAuth.h"
#include "sipstack/stack/Helper.h"
#include "sipstack/stack/SipMessage.h"

namespace dum_auth_test
{

// Keeps every message posted to it.
class RecordingTarget : public resip::TargetCommand::Target
{
public:
   void post(std::unique_ptr<resip::Message> message) override
   {
      std::lock_guard<std::mutex> lock(mMutex);
      mMessages.push_back(std::move(message));
   }
   std::unique_ptr<resip::UserAuthInfo> takeInfo()
   {
      std::lock_guard<std::mutex> lock(mMutex);
      for (auto it = mMessages.begin(); it != mMessages.end(); ++it)
      {
         if (dynamic_cast<resip::UserAuthInfo*>(it->get()))
         {
            auto* info = static_cast<resip::UserAuthInfo*>(it->release());
            mMessages.erase(it);
            return std::unique_ptr<resip::UserAuthInfo>(info);
         }
      }
      return nullptr;
   }

private:
   std::mutex mMutex;
   std::vector<std::unique_ptr<resip::Message>> mMessages;
};

struct ServerAuthSettings
{
   bool authInt = true;
   bool proxy = false;
   bool challenge = true;
   bool answer = true;  // false: credential requests are never answered
   int nonceExpiry = 60;
};

// Users "alice" (password "secret") and "carol" (empty: no credential) in
// the realm "example.com".
class TableServerAuth : public resip::ServerAuthManager
{
public:
   TableServerAuth(resip::DialogUsageManager& dum, resip::TargetCommand::Target& target,
                   const ServerAuthSettings& settings)
      : resip::ServerAuthManager(dum, target, true, "example.com"), mSettings(settings)
   {
   }

   static const std::map<resip::Data, resip::Data>& passwords()
   {
      static const std::map<resip::Data, resip::Data> table{{"alice", "secret"}, {"carol", ""}};
      return table;
   }

   int credentialRequests = 0;

protected:
   void requestCredential(const resip::Data& user, const resip::Data& realm,
                          const resip::SipMessage&, const resip::Auth&,
                          const resip::Data& transactionId) override
   {
      ++credentialRequests;
      if (!mSettings.answer)
      {
         return;
      }
      resip::Data a1;
      auto found = passwords().find(user);
      if (found != passwords().end() && !found->second.empty())
      {
         a1 = resip::DigestAuth::makeA1(user, realm, found->second);
      }
      getTarget().post(std::make_unique<resip::UserAuthInfo>(user, realm, a1, transactionId));
   }
   bool useAuthInt() const override { return mSettings.authInt; }
   bool proxyAuthenticationMode() const override { return mSettings.proxy; }
   AsyncBool requiresChallenge(const resip::SipMessage&) override
   {
      return mSettings.challenge ? True : False;
   }
   int nonceExpirySeconds() const override { return mSettings.nonceExpiry; }

private:
   ServerAuthSettings mSettings;
};

// What a client puts into its credential.
struct ClientAnswer
{
   resip::Data user = "alice";
   resip::Data password = "secret";
   resip::Data qop = "auth";  // the only option the challenge offers
   int nonceAgeSeconds = 0;
   resip::Data realm = "example.com";
   bool proxy = false;
};

// Adds to request a credential answering a challenge like the manager's
// (its nonces check themselves, so one made here is as good as one it sent).
inline void addCredential(resip::SipMessage& request, const ClientAnswer& answer)
{
   auto challenge = resip::Helper::makeChallenge(request, answer.realm, answer.qop == "auth",
                                                 false, answer.proxy, answer.qop == "auth-int");
   resip::Auth& ch = answer.proxy ? challenge->header(resip::h_ProxyAuthenticates).front()
                                  : challenge->header(resip::h_WWWAuthenticates).front();
   const std::uint64_t now = resip::ResipClock::getSystemTime() / 1000000u;
   ch.param(resip::p_nonce) =
      resip::DigestAuth::makeNonce(answer.realm, now - static_cast<std::uint64_t>(answer.nonceAgeSeconds));
   std::uint32_t nc = 0;
   ASSERT_TRUE(resip::Helper::addAuthorization(request, *challenge, answer.user, answer.password,
                                               resip::Helper::computeCnonce(), nc));
}

} // namespace dum_auth_test
