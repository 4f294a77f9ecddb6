#include "sipstack/dum/ClientAuthManager.h"

#include <cstdint>
#include <map>
#include <vector>

#include "sipstack/dum/DialogSetId.h"
#include "sipstack/dum/UserProfile.h"
#include "sipstack/rutil/BaseException.h"
#include "sipstack/stack/CSeqCategory.h"
#include "sipstack/stack/DigestAuth.h"
#include "sipstack/stack/Helper.h"
#include "sipstack/stack/SipMessage.h"
#include "stackext/Log.h"

namespace resip
{

namespace
{

// A server that keeps calling our fresh answers stale would otherwise be
// answered for ever.
constexpr int maxStaleAnswersInARow = 3;
// A server that names a new realm in every challenge would otherwise be
// answered for ever, each resend carrying one more credential.
constexpr std::size_t maxRealmsPerDialogSet = 8;

// What tells one of our credentials from another: its fresh cnonce, or its
// digest when the challenge had no qop (and so no cnonce).
Data markOf(const Auth& credential)
{
   if (credential.exists(p_cnonce))
   {
      return credential.param(p_cnonce);
   }
   return credential.exists(p_response) ? credential.param(p_response) : Data::Empty;
}

bool isTrue(const Data& value)
{
   Data v = value;
   if (v.size() >= 2 && v[0] == '"' && v[v.size() - 1] == '"')
   {
      v = v.substr(1, v.size() - 2);
   }
   return v.isEqualNoCase("true");
}

// The request's credential for realm in the given header list, or null.
const Auth* findCredential(const ParserContainer<Auth>& credentials, const Data& realm)
{
   for (const Auth& c : credentials)
   {
      if (c.isWellFormed() && c.exists(p_realm) && c.param(p_realm).unescaped() == realm)
      {
         return &c;
      }
   }
   return nullptr;
}

void replaceCredential(ParserContainer<Auth>& credentials, const Data& realm, const Auth& credential)
{
   for (auto it = credentials.begin(); it != credentials.end();)
   {
      if (it->isWellFormed() && it->exists(p_realm) && it->param(p_realm).unescaped() == realm)
      {
         it = credentials.erase(it);
      }
      else
      {
         ++it;
      }
   }
   credentials.push_back(credential);
}

} // namespace

// One challenge a dialog set answered: enough to answer it again, to
// pre-authorise later requests, and to recognise our own answer coming back
// refused.
struct AnsweredChallenge
{
   bool proxy = false;
   Data realm;   // unescaped
   Data nonce;   // unescaped
   Auth challenge;
   Data user;
   Data a1;      // hex H(user:realm:password); never logged
   std::uint32_t nonceCount = 0;
   // Mark of the credential our last answer to a challenge put on the
   // request; empty once a later request of the dialog set carried a new one.
   Data answerMark;
   // CSeq of the request that answer was made on; its resend carries the
   // next one.
   std::uint32_t answerCSeq = 0;
   int staleAnswers = 0;
};

struct ClientAuthManager::Cache
{
   std::map<DialogSetId, std::vector<AnsweredChallenge>> dialogSets;
};

ClientAuthManager::ClientAuthManager() : mCache(std::make_unique<Cache>()) {}

ClientAuthManager::~ClientAuthManager() = default;

bool
ClientAuthManager::handle(UserProfile& profile, SipMessage& origRequest, const SipMessage& response)
{
   try
   {
      const int code = response.header(h_StatusLine).statusCode();
      if (code != 401 && code != 407)
      {
         return false;
      }
      std::vector<AnsweredChallenge>& answered = mCache->dialogSets[DialogSetId(origRequest)];

      bool added = false;
      auto answerAll = [&](const ParserContainer<Auth>& challenges, bool proxy,
                           ParserContainer<Auth>& credentials) -> bool {
         for (const Auth& ch : challenges)
         {
            if (!Helper::isUsableChallenge(ch))
            {
               DebugLog(<< "skipping a challenge we cannot answer: " << ch);
               continue;
            }
            const Data realm = ch.param(p_realm).unescaped();
            const Data nonce = ch.param(p_nonce).unescaped();
            const bool stale = ch.exists(p_stale) && isTrue(ch.param(p_stale));

            AnsweredChallenge* entry = nullptr;
            for (AnsweredChallenge& a : answered)
            {
               if (a.proxy == proxy && a.realm == realm)
               {
                  entry = &a;
                  break;
               }
            }
            const Auth* carried = findCredential(credentials, realm);
            if (entry && carried && !entry->answerMark.empty() &&
                markOf(*carried) == entry->answerMark)
            {
               // Our answer to the previous challenge came back refused.
               if (!stale)
               {
                  InfoLog(<< "credentials for realm " << realm << " were refused ("
                          << code << ")");
                  return false;
               }
               if (entry->staleAnswers >= maxStaleAnswersInARow)
               {
                  WarningLog(<< "realm " << realm << " keeps calling our answers stale");
                  return false;
               }
               ++entry->staleAnswers;
            }
            else if (entry)
            {
               entry->staleAnswers = 0;
            }

            const UserProfile::DigestCredential& cred = profile.getDigestCredential(realm);
            if (cred.user.empty())
            {
               InfoLog(<< "no credential to answer realm " << realm);
               return false;
            }
            if (!entry && answered.size() >= maxRealmsPerDialogSet)
            {
               WarningLog(<< "not answering realm " << realm << ": " << answered.size()
                          << " realms were answered for this dialog set already");
               continue;
            }
            if (!entry)
            {
               answered.emplace_back();
               entry = &answered.back();
               entry->proxy = proxy;
               entry->realm = realm;
            }
            if (entry->nonce != nonce)
            {
               entry->nonce = nonce;
               entry->nonceCount = 0;
            }
            entry->challenge = ch;
            entry->user = cred.user;
            entry->a1 = cred.isPasswordA1Hash ? cred.password
                                              : DigestAuth::makeA1(cred.user, realm, cred.password);
            ++entry->nonceCount;

            Auth credential;
            if (!Helper::makeChallengeResponseAuth(origRequest, ch, entry->user, entry->a1, true,
                                                   Helper::computeCnonce(), entry->nonceCount,
                                                   credential))
            {
               continue;
            }
            entry->answerMark = markOf(credential);
            entry->answerCSeq = origRequest.header(h_CSeq).sequence();
            replaceCredential(credentials, realm, credential);
            DebugLog(<< "answered the challenge of realm " << realm << " as " << entry->user);
            added = true;
         }
         return true;
      };

      if (!answerAll(response.header(h_WWWAuthenticates), false,
                     origRequest.header(h_Authorizations)) ||
          !answerAll(response.header(h_ProxyAuthenticates), true,
                     origRequest.header(h_ProxyAuthorizations)))
      {
         return false;
      }
      if (!added)
      {
         InfoLog(<< "no challenge of the " << code << " could be answered");
      }
      return added;
   }
   catch (const BaseException& e)
   {
      InfoLog(<< "cannot answer a challenge that does not parse: " << e);
      return false;
   }
}

void
ClientAuthManager::addAuthentication(SipMessage& request)
{
   try
   {
      auto found = mCache->dialogSets.find(DialogSetId(request));
      if (found == mCache->dialogSets.end())
      {
         return;
      }
      for (AnsweredChallenge& entry : found->second)
      {
         ParserContainer<Auth>& credentials =
            entry.proxy ? request.header(h_ProxyAuthorizations) : request.header(h_Authorizations);
         const Auth* carried = findCredential(credentials, entry.realm);
         if (carried && !entry.answerMark.empty() && markOf(*carried) == entry.answerMark &&
             request.header(h_CSeq).sequence() <= entry.answerCSeq + 1)
         {
            // The resend of our answer to a challenge: it stays as answered.
            // A later request that copied it gets a fresh credential.
            continue;
         }
         ++entry.nonceCount;
         Auth credential;
         if (Helper::makeChallengeResponseAuth(request, entry.challenge, entry.user, entry.a1, true,
                                               Helper::computeCnonce(), entry.nonceCount,
                                               credential))
         {
            entry.answerMark.clear();
            replaceCredential(credentials, entry.realm, credential);
         }
      }
   }
   catch (const BaseException& e)
   {
      InfoLog(<< "cannot pre-authorise a request: " << e);
   }
}

void
ClientAuthManager::dialogSetDestroyed(const DialogSetId& id)
{
   mCache->dialogSets.erase(id);
}

} // namespace resip
