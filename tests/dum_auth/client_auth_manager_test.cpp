// ClientAuthManager on messages: answers to 401/407 checked by the server
// side's own digest check, one answer per challenge, stale and new nonces,
// credentials chosen by realm, and pre-authorised follow-up requests.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "sipstack/dum/ClientAuthManager.h"
#include "sipstack/dum/DialogSetId.h"
#include "sipstack/dum/UserProfile.h"
#include "sipstack/rutil/Time.h"
#include "sipstack/stack/Auth.h"
#include "sipstack/stack/CSeqCategory.h"
#include "sipstack/stack/DigestAuth.h"
#include "sipstack/stack/Helper.h"
#include "sipstack/stack/NameAddr.h"
#include "sipstack/stack/PlainContents.h"
#include "sipstack/stack/SipMessage.h"

using namespace resip;

namespace
{

const Data kRealm("example.com");
const Data kProxyRealm("proxy.example.net");

std::unique_ptr<SipMessage> makeRegister()
{
   return Helper::makeRequest(NameAddr("<sip:alice@example.com>"),
                              NameAddr("<sip:alice@example.com>"), REGISTER);
}

// The next request of the same dialog set (same Call-ID and From tag).
std::unique_ptr<SipMessage> nextRequest(const SipMessage& previous)
{
   // Copying the whole message also carries over any credential in it, which the retry tests rely
   // on. The higher CSeq and the new Via branch make it a new transaction rather than a
   // retransmission.
   auto next = std::make_unique<SipMessage>(previous);
   next->header(h_CSeq).sequence() += 1;
   next->header(h_Vias).front().param(p_branch) = Helper::computeUniqueBranch();
   return next;
}

// A challenge for request with a nonce no earlier challenge had; proxy gives
// 407 with Proxy-Authenticate.
std::unique_ptr<SipMessage> challenge(const SipMessage& request, const Data& realm,
                                      bool proxy = false, bool stale = false)
{
   // Nonces are made per second; older seconds keep them apart (the check
   // below accepts any age).
   static std::uint64_t age = 0;
   auto resp = Helper::makeChallenge(request, realm, true, stale, proxy);
   Auth& ch = proxy ? resp->header(h_ProxyAuthenticates).front()
                    : resp->header(h_WWWAuthenticates).front();
   // The clock value is cut from microseconds to seconds, and age is raised before it is used, so
   // the first challenge is dated 1 second back and the third 3 seconds. The counter is static and
   // keeps running across the tests of one process.
   ch.param(p_nonce) = DigestAuth::makeNonce(realm, ResipClock::getSystemTime() / 1000000u - ++age);
   return resp;
}

// The one credential of request for realm, or null.
const Auth* credentialFor(const SipMessage& request, const Data& realm, bool proxy)
{
   const ParserContainer<Auth>& list =
      proxy ? request.header(h_ProxyAuthorizations) : request.header(h_Authorizations);
   const Auth* found = nullptr;
   for (const Auth& a : list)
   {
      if (a.param(p_realm).unescaped() == realm)
      {
         // Sits in the lookup so that each test reading a credential also checks that a new answer
         // replaced the old one. The check does not stop the loop, so with duplicates the last
         // match is returned.
         EXPECT_EQ(found, nullptr) << "two credentials for realm " << realm;
         found = &a;
      }
   }
   return found;
}

class ClientAuthManagerTest : public ::testing::Test
{
protected:
   // Googletest builds a new fixture for each test, so no nonce or dialog set state passes from
   // one test to the next.
   ClientAuthManagerTest()
   {
      profile.setDigestCredential(kRealm, "alice", "secret");
   }

   // Sends request to a "server" that checks it against password for realm.
   static Helper::AuthResult check(const SipMessage& request, const Data& realm,
                                   const Data& password, bool proxy = false)
   {
      // The digest is worked out again from the clear password, so Authenticated means the
      // manager's answer is correct, not just present. The 0 goes with the back-dated nonces of
      // challenge(), so change the two together.
      return Helper::authenticateRequest(request, realm, password, 0, proxy);
   }

   ClientAuthManager manager;
   UserProfile profile;
};

struct AnswerCase
{
   const char* name;
   bool proxy;
};

// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// AnswerCase. Without it a failing parameter is printed as raw bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class ClientAuthAnswerTest : public ClientAuthManagerTest,
                             public ::testing::WithParamInterface<AnswerCase>
{
};

TEST_P(ClientAuthAnswerTest, AnswersWithACredentialTheServerAccepts)
{
   const bool proxy = GetParam().proxy;
   auto reg = makeRegister();
   auto resp = challenge(*reg, kRealm, proxy);
   // handle() writes the answer into the request it is given; true means that reg now carries the
   // credential and can be sent again.
   ASSERT_TRUE(manager.handle(profile, *reg, *resp));

   const Auth* cred = credentialFor(*reg, kRealm, proxy);
   ASSERT_NE(cred, nullptr);
   EXPECT_EQ(cred->param(p_username).unescaped(), "alice");
   // The nonce count is eight hex digits and starts at 1 for the first use of a nonce.
   EXPECT_EQ(cred->param(p_nc), "00000001");
   EXPECT_EQ(check(*reg, kRealm, "secret", proxy), Helper::Authenticated);
   // Nothing lands in the other header.
   EXPECT_FALSE(proxy ? reg->exists(h_Authorizations) : reg->exists(h_ProxyAuthorizations));
}

// The lambda makes name the suffix of the test name, so names must be unique and keep to letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Codes, ClientAuthAnswerTest,
                         ::testing::Values(AnswerCase{"www_401", false},
                                           AnswerCase{"proxy_407", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientAuthManagerTest, AnswersEveryChallengeOfOneResponseWithItsRealmsCredential)
{
   profile.setDigestCredential(kProxyRealm, "alice-p", "proxy-secret");
   auto reg = makeRegister();
   auto resp = challenge(*reg, kRealm);
   auto second = challenge(*reg, kProxyRealm);
   auto third = challenge(*reg, kProxyRealm, true);
   // Collects three challenges in one 401: WWW-Authenticate for both realms and Proxy-Authenticate
   // for kProxyRealm. The proxy challenge has to be answered although the status is not 407.
   resp->header(h_WWWAuthenticates).push_back(second->header(h_WWWAuthenticates).front());
   resp->header(h_ProxyAuthenticates).push_back(third->header(h_ProxyAuthenticates).front());

   ASSERT_TRUE(manager.handle(profile, *reg, *resp));
   // One credential for each realm. The third answer goes to Proxy-Authorization, so kProxyRealm
   // rightly has a credential in both headers.
   EXPECT_EQ(reg->header(h_Authorizations).size(), 2u);
   EXPECT_EQ(check(*reg, kRealm, "secret"), Helper::Authenticated);
   EXPECT_EQ(check(*reg, kProxyRealm, "proxy-secret"), Helper::Authenticated);
   EXPECT_EQ(check(*reg, kProxyRealm, "proxy-secret", true), Helper::Authenticated);
   EXPECT_EQ(credentialFor(*reg, kProxyRealm, false)->param(p_username).unescaped(), "alice-p");
}

TEST_F(ClientAuthManagerTest, ReplacesAnOlderCredentialForTheSameRealm)
{
   auto reg = makeRegister();
   // A hand-made credential that this manager never produced. It matches the coming challenge by
   // realm alone, and that must be enough to have it replaced.
   Auth old;
   old.scheme() = "Digest";
   old.param(p_realm) = kRealm;
   old.param(p_username) = "someone-else";
   old.param(p_nonce) = "old";
   old.param(p_response) = "0";
   reg->header(h_Authorizations).push_back(old);
   ASSERT_TRUE(manager.handle(profile, *reg, *challenge(*reg, kRealm)));
   ASSERT_EQ(reg->header(h_Authorizations).size(), 1u);
   EXPECT_EQ(check(*reg, kRealm, "secret"), Helper::Authenticated);
}

// What the server says to the answer we sent, and whether we answer again.
struct RetryCase
{
   const char* name;
   enum Kind
   {
      FreshNonce,      // a new challenge: the credential was refused
      SameNonce,       // the very challenge again
      Stale,           // stale=true with a fresh nonce
      StaleOtherRealm  // refused, but the stale flag is for a realm we never answered
   } kind;
   bool answeredAgain;
};

void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

class ClientAuthRetryTest : public ClientAuthManagerTest,
                            public ::testing::WithParamInterface<RetryCase>
{
};

TEST_P(ClientAuthRetryTest, ASecondChallengeToOurAnswerIsAnsweredOnlyWhenStale)
{
   auto reg = makeRegister();
   auto first = challenge(*reg, kRealm);
   ASSERT_TRUE(manager.handle(profile, *reg, *first));
   // The copy still carries the first answer, so the second response is a reply to a request that
   // already had a credential.
   auto resent = nextRequest(*reg);

   std::unique_ptr<SipMessage> second;
   switch (GetParam().kind)
   {
   case RetryCase::FreshNonce:
      second = challenge(*resent, kRealm);
      break;
   case RetryCase::SameNonce:
      // challenge() makes a new nonce on each call, so the repeat is built by copying the first
      // response's header into a plain 401.
      second = Helper::makeResponse(*resent, 401);
      second->header(h_WWWAuthenticates) = first->header(h_WWWAuthenticates);
      break;
   case RetryCase::Stale:
      second = challenge(*resent, kRealm, false, true);
      break;
   case RetryCase::StaleOtherRealm:
      // The realm we answered is challenged again without stale, and the flag comes with
      // kProxyRealm only. If one stale flag anywhere in the response allowed a retry, the refused
      // credential would be sent again.
      second = challenge(*resent, kRealm);
      second->header(h_WWWAuthenticates).push_back(
         challenge(*resent, kProxyRealm, false, true)->header(h_WWWAuthenticates).front());
      break;
   }
   // Copied by value before handle() runs, because an accepted retry replaces the credential it is
   // read from.
   const Data before = credentialFor(*resent, kRealm, false)->param(p_response);
   EXPECT_EQ(manager.handle(profile, *resent, *second), GetParam().answeredAgain);
   if (GetParam().answeredAgain)
   {
      // The nonce is part of the digest, so an answer to a new nonce must have a different
      // response value.
      EXPECT_NE(credentialFor(*resent, kRealm, false)->param(p_response), before);
      EXPECT_EQ(check(*resent, kRealm, "secret"), Helper::Authenticated);
   }
}

INSTANTIATE_TEST_SUITE_P(
   Answers, ClientAuthRetryTest,
   ::testing::Values(RetryCase{"fresh_nonce_is_a_refusal", RetryCase::FreshNonce, false},
                     RetryCase{"same_nonce_is_a_refusal", RetryCase::SameNonce, false},
                     RetryCase{"stale_is_answered", RetryCase::Stale, true},
                     RetryCase{"stale_elsewhere_is_still_a_refusal", RetryCase::StaleOtherRealm,
                               false}),
   [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientAuthManagerTest, WrongPasswordIsAnsweredOnceThenLeftToTheUsage)
{
   // Replaces the fixture's credential for this realm, so there is no good password left to fall
   // back on.
   profile.setDigestCredential(kRealm, "alice", "wrong");
   auto reg = makeRegister();
   ASSERT_TRUE(manager.handle(profile, *reg, *challenge(*reg, kRealm)));
   // handle() returned true all the same: the manager cannot tell that a password is wrong until
   // the server refuses the answer.
   EXPECT_EQ(check(*reg, kRealm, "secret"), Helper::Failed);
   auto resent = nextRequest(*reg);
   // False hands the refusal to the caller. Answering again would repeat the same wrong password
   // on every new nonce.
   EXPECT_FALSE(manager.handle(profile, *resent, *challenge(*resent, kRealm)));
}

TEST_F(ClientAuthManagerTest, StaleAnswersInARowAreBounded)
{
   auto reg = makeRegister();
   ASSERT_TRUE(manager.handle(profile, *reg, *challenge(*reg, kRealm)));
   int answers = 0;
   for (int i = 0; i < 20; ++i)
   {
      // The copy is complete before the assignment frees the old message. Each round therefore
      // carries the last answer forward, and each gets a stale challenge with a new nonce.
      reg = nextRequest(*reg);
      if (!manager.handle(profile, *reg, *challenge(*reg, kRealm, false, true)))
      {
         break;
      }
      ++answers;
   }
   // The exact limit is left open: at least one stale challenge must be answered, and the manager
   // must give up before the twentieth.
   EXPECT_GT(answers, 0);
   EXPECT_LT(answers, 20);
}

TEST_F(ClientAuthManagerTest, LaterRequestsArePreAuthorisedWithRisingNonceCount)
{
   auto reg = makeRegister();
   ASSERT_TRUE(manager.handle(profile, *reg, *challenge(*reg, kRealm)));
   // The resent request keeps the answer exactly as it was made.
   auto resent = nextRequest(*reg);
   // The request already holds the answer handle() made, and this is the first time that answer is
   // sent, so the count must stay at 1.
   manager.addAuthentication(*resent);
   EXPECT_EQ(credentialFor(*resent, kRealm, false)->param(p_nc), "00000001");

   // A later request copied from the last one with its credential, and one
   // built without a credential, both get a fresh one.
   auto copied = nextRequest(*resent);
   auto fresh = makeRegister();
   // makeRegister() starts a dialog set of its own. Taking over the Call-ID and the From header
   // with its tag puts this request into the set the manager has stored a challenge for.
   fresh->header(h_CallId) = reg->header(h_CallId);
   fresh->header(h_From) = reg->header(h_From);
   // Continues the CSeq order: with reg at n, resent is n+1, copied n+2 and this one n+3.
   fresh->header(h_CSeq).sequence() = copied->header(h_CSeq).sequence() + 1;
   // The order of the rows matters, because both requests draw on the same counter: the answer to
   // the challenge used 1, copied gets 2 and fresh gets 3.
   const struct
   {
      SipMessage* request;
      const char* nc;
   } steps[] = {{copied.get(), "00000002"}, {fresh.get(), "00000003"}};
   for (const auto& step : steps)
   {
      manager.addAuthentication(*step.request);
      const Auth* cred = credentialFor(*step.request, kRealm, false);
      ASSERT_NE(cred, nullptr) << step.nc;
      EXPECT_EQ(cred->param(p_nc), step.nc);
      EXPECT_EQ(check(*step.request, kRealm, "secret"), Helper::Authenticated) << step.nc;
   }
   // The server nonce is the same for both, but each request must bring a client nonce of its own.
   EXPECT_NE(credentialFor(*fresh, kRealm, false)->param(p_cnonce),
             credentialFor(*copied, kRealm, false)->param(p_cnonce));
}

TEST_F(ClientAuthManagerTest, APreAuthorisedRequestRefusedWithANewNonceIsAnswered)
{
   auto reg = makeRegister();
   ASSERT_TRUE(manager.handle(profile, *reg, *challenge(*reg, kRealm)));
   // Two steps past reg: the first would be the resend carrying the answer, and the second is a
   // later request that addAuthentication() authorises by itself.
   auto refresh = nextRequest(*nextRequest(*reg));
   manager.addAuthentication(*refresh);
   ASSERT_NE(credentialFor(*refresh, kRealm, false), nullptr);

   auto resp = challenge(*refresh, kRealm);
   // A fresh nonce counts as a refusal when the credential was the answer to a challenge. Here it
   // was sent in advance from a stored nonce, which the server may simply have given up, so one
   // new answer is due.
   ASSERT_TRUE(manager.handle(profile, *refresh, *resp));
   // nc starts again on the new nonce.
   EXPECT_EQ(credentialFor(*refresh, kRealm, false)->param(p_nc), "00000001");
   EXPECT_EQ(check(*refresh, kRealm, "secret"), Helper::Authenticated);
   // And that answer, refused again, is the end.
   auto again = nextRequest(*refresh);
   EXPECT_FALSE(manager.handle(profile, *again, *challenge(*again, kRealm)));
}

TEST_F(ClientAuthManagerTest, PreAuthorisationStaysWithinItsDialogSetAndEndsWithIt)
{
   auto reg = makeRegister();
   ASSERT_TRUE(manager.handle(profile, *reg, *challenge(*reg, kRealm)));

   // Same user and addresses but another dialog set, so the stored challenge must not be applied
   // to it.
   auto otherSet = makeRegister();
   manager.addAuthentication(*otherSet);
   EXPECT_FALSE(otherSet->exists(h_Authorizations));

   manager.dialogSetDestroyed(DialogSetId(*reg));
   auto later = nextRequest(*nextRequest(*reg));
   // The copy inherited reg's credential. Unless it is removed, the header would exist below
   // whatever the manager does.
   later->remove(h_Authorizations);
   manager.addAuthentication(*later);
   EXPECT_FALSE(later->exists(h_Authorizations));
}

struct CredentialCase
{
   const char* name;
   // Added to the profile in this order, so the first entry is also the fallback.
   std::vector<UserProfile::DigestCredential> credentials;
   bool answered;
   // Always in clear, even when the profile holds an A1 hash, because the check does the hashing
   // itself. Not used when answered is false.
   const char* password;  // the one the answer must be made with
};

void PrintTo(const CredentialCase& c, std::ostream* os) { *os << c.name; }

// Does not derive from ClientAuthManagerTest, whose constructor adds a credential for kRealm. With
// that in place the fallback and no_credential cases could not occur.
class ClientAuthCredentialTest : public ::testing::Test,
                                 public ::testing::WithParamInterface<CredentialCase>
{
};

TEST_P(ClientAuthCredentialTest, PicksTheRealmsCredentialOrTheFirst)
{
   ClientAuthManager manager;
   UserProfile profile;
   for (const auto& c : GetParam().credentials)
   {
      profile.setDigestCredential(c.realm, c.user, c.password, c.isPasswordA1Hash);
   }
   auto reg = makeRegister();
   EXPECT_EQ(manager.handle(profile, *reg, *challenge(*reg, kRealm)), GetParam().answered);
   if (GetParam().answered)
   {
      // The digest is made with the realm of the challenge, not the one the credential is stored
      // under. The entry for other.org is therefore hashed as alice, example.com and first, and
      // passes for example.com.
      EXPECT_EQ(Helper::authenticateRequest(*reg, kRealm, GetParam().password),
                Helper::Authenticated);
   }
   else
   {
      // A request that cannot be answered must be left without a credential.
      EXPECT_FALSE(reg->exists(h_Authorizations));
   }
}

// In exact_realm the matching entry stands second, so an answer made with "exact" shows that a
// realm match wins over the first place.
INSTANTIATE_TEST_SUITE_P(
   Profiles, ClientAuthCredentialTest,
   ::testing::Values(
      CredentialCase{"exact_realm",
                     {{"other.org", "alice", "first"}, {"example.com", "alice", "exact"}},
                     true,
                     "exact"},
      CredentialCase{"falls_back_to_the_first", {{"other.org", "alice", "first"}}, true, "first"},
      CredentialCase{"a1_hash",
                     {{"example.com", "alice", DigestAuth::makeA1("alice", "example.com", "hashed"),
                       true}},
                     true,
                     "hashed"},
      CredentialCase{"no_credential", {}, false, ""}),
   [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientAuthManagerTest, AuthIntCoversTheBody)
{
   auto msg = Helper::makeRequest(NameAddr("<sip:bob@example.com>"),
                                  NameAddr("<sip:alice@example.com>"), MESSAGE);
   msg->setContents(std::make_unique<PlainContents>(Data("hello")));
   // The last argument makes the challenge ask for auth-int, in which the digest covers the body
   // as well as the method and URI.
   auto resp = Helper::makeChallenge(*msg, kRealm, false, false, false, true);
   ASSERT_TRUE(manager.handle(profile, *msg, *resp));
   EXPECT_EQ(credentialFor(*msg, kRealm, false)->param(p_qop), "auth-int");
   EXPECT_EQ(check(*msg, kRealm, "secret"), Helper::Authenticated);
   // The credential stays as it was and only the body changes. With plain auth the check would
   // still pass, so the failure proves that the body was part of the digest.
   msg->setContents(std::make_unique<PlainContents>(Data("tampered")));
   EXPECT_EQ(check(*msg, kRealm, "secret"), Helper::Failed);
}

TEST_F(ClientAuthManagerTest, AnswersNothingThatIsNotAChallengeWeCanAnswer)
{
   // Three responses to leave alone: a 403, a 401 that offers only Basic, and a 407 without any
   // challenge header. They share one request, so a credential added by one of them would also
   // show up in the rounds after it.
   auto reg = makeRegister();
   auto notChallenge = Helper::makeResponse(*reg, 403);
   auto basic = Helper::makeResponse(*reg, 401);
   Auth b;
   b.scheme() = "Basic";
   b.param(p_realm) = kRealm;
   basic->header(h_WWWAuthenticates).push_back(b);
   auto bare = Helper::makeResponse(*reg, 407);
   for (const SipMessage* resp : {notChallenge.get(), basic.get(), bare.get()})
   {
      EXPECT_FALSE(manager.handle(profile, *reg, *resp)) << resp->brief();
      EXPECT_FALSE(reg->exists(h_Authorizations));
      EXPECT_FALSE(reg->exists(h_ProxyAuthorizations));
   }
}

} // namespace
