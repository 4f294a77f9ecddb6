// ServerAuthManager's decisions, with the manager called directly on the
// test's thread: what is challenged, what waits for its credential, how the
// answered A1 decides, and that requests whose answer never comes are
// bounded. The answers on the wire are in server_auth_wire_test.cpp.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/stack/PlainContents.h"
#include "sipstack/stack/SipStack.h"
#include "tests/dum_auth/server_auth_support.h"

using namespace resip;
using namespace dum_auth_test;

namespace
{

// Plays both ends of the credential exchange by hand: a test builds a MESSAGE, may attach a digest
// credential, and passes it to handle. When the result is RequestedCredentials, the store has
// already posted its answer to the recording target, and nothing reaches the manager until the
// test takes that answer and calls handleUserAuthInfo. The transaction id ties the two calls
// together, and heldRequestCount shows what is kept between them. The fixtures share one set of
// members and differ in the settings given to the store.
std::unique_ptr<SipMessage> makeMessage(const char* from = "<sip:alice@example.com>")
{
   auto msg = Helper::makeRequest(NameAddr("<sip:bob@example.com>"), NameAddr(from), MESSAGE);
   msg->setContents(std::make_unique<PlainContents>(Data("hello")));
   return msg;
}

// Not derived from ::testing::Test, because TestWithParam already is: the parameterized suite
// would otherwise end up with two Test bases.
class ServerAuthFixture
{
protected:
   explicit ServerAuthFixture(const ServerAuthSettings& settings = ServerAuthSettings())
      : dum(stack), manager(dum, target, settings)
   {
   }

   // Runs request through the manager and, when it asks for a credential,
   // answers with the store's UserAuthInfo. Returns what the manager let
   // through (null when refused or challenged).
   std::unique_ptr<SipMessage> authenticate(SipMessage& request,
                                            ServerAuthManager::Result expected)
   {
      // EXPECT rather than ASSERT, since gtest's fatal assertions return void and this function
      // returns a pointer. That is why a missing info is checked a second time below.
      EXPECT_EQ(manager.handle(request), expected);
      // Branches on the expected result, not the actual one. If handle unexpectedly asks for
      // nothing, takeInfo comes back null and the helper still ends cleanly.
      if (expected != ServerAuthManager::RequestedCredentials)
      {
         return nullptr;
      }
      auto info = target.takeInfo();
      EXPECT_TRUE(info);
      if (!info)
      {
         return nullptr;
      }
      EXPECT_EQ(info->getTransactionId(), request.getTransactionId());
      // Exactly one holds only if the test left no other request waiting before calling this
      // helper.
      EXPECT_EQ(manager.heldRequestCount(), 1u);
      auto passed = manager.handleUserAuthInfo(*info);
      // The request leaves the held set whether the digest matched or not.
      EXPECT_EQ(manager.heldRequestCount(), 0u);
      return passed;
   }

   // Declaration order matters: dum is built on stack, and manager on dum and target. Destruction
   // runs in reverse, so the manager goes before what it refers to.
   SipStack stack;
   DialogUsageManager dum;
   RecordingTarget target;
   TableServerAuth manager;
};

class ServerAuthManagerTest : public ServerAuthFixture, public ::testing::Test
{
};

struct DigestCase
{
   const char* name;
   ClientAnswer answer;
   // The From header of the request, set apart from answer.user so that the two can disagree.
   const char* from;
   bool changeBodyAfterwards;
   bool passes;
};

// Found by gtest through argument lookup, so failures show the case name instead of raw bytes.
void PrintTo(const DigestCase& c, std::ostream* os) { *os << c.name; }

class ServerAuthDigestTest : public ServerAuthFixture,
                             public ::testing::TestWithParam<DigestCase>
{
};

ClientAnswer answer(const char* user, const char* password, const char* qop = "auth",
                    int nonceAge = 0)
{
   ClientAnswer a;
   a.user = user;
   a.password = password;
   a.qop = qop;
   a.nonceAgeSeconds = nonceAge;
   return a;
}

TEST_P(ServerAuthDigestTest, TheAnsweredA1DecidesWhetherTheRequestGoesOn)
{
   const DigestCase& c = GetParam();
   auto request = makeMessage(c.from);
   // The digest is computed here, so the body swap below comes after it, as if the message had
   // been altered in transit.
   addCredential(*request, c.answer);
   if (c.changeBodyAfterwards)
   {
      request->setContents(std::make_unique<PlainContents>(Data("changed on the way")));
   }
   // Even a wrong password or a stale nonce gets this far: the verdict comes with the A1, not from
   // handle.
   auto passed = authenticate(*request, ServerAuthManager::RequestedCredentials);
   EXPECT_EQ(passed != nullptr, c.passes);
   if (passed)
   {
      // The request itself comes back, credential and body intact.
      EXPECT_EQ(passed->getTransactionId(), request->getTransactionId());
      EXPECT_EQ(passed->getBodyData(), request->getBodyData());
      EXPECT_TRUE(passed->exists(h_Authorizations));
   }
}

// carol has an empty password and mallory is not in the table, so the store answers both with an
// empty A1, which must never pass. The stale nonce is 3600 seconds old against an expiry of 60. In
// the last case the digest is right for alice, but the From names bob.
INSTANTIATE_TEST_SUITE_P(
   Credentials, ServerAuthDigestTest,
   ::testing::Values(
      DigestCase{"right_auth", answer("alice", "secret"), "<sip:alice@example.com>", false, true},
      DigestCase{"right_auth_int", answer("alice", "secret", "auth-int"),
                 "<sip:alice@example.com>", false, true},
      DigestCase{"auth_int_body_changed", answer("alice", "secret", "auth-int"),
                 "<sip:alice@example.com>", true, false},
      DigestCase{"auth_body_changed_is_not_covered", answer("alice", "secret"),
                 "<sip:alice@example.com>", true, true},
      DigestCase{"wrong_password", answer("alice", "guess"), "<sip:alice@example.com>", false,
                 false},
      DigestCase{"user_without_credential", answer("carol", ""), "<sip:carol@example.com>", false,
                 false},
      DigestCase{"unknown_user", answer("mallory", "secret"), "<sip:mallory@example.com>", false,
                 false},
      DigestCase{"stale_nonce", answer("alice", "secret", "auth", 3600),
                 "<sip:alice@example.com>", false, false},
      DigestCase{"someone_elses_identity", answer("alice", "secret"), "<sip:bob@example.com>",
                 false, false}),
   [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerAuthManagerTest, RequestsWithoutOurRealmsCredentialAreChallenged)
{
   auto bare = makeMessage();
   ClientAnswer otherRealm;
   otherRealm.realm = "elsewhere.org";
   auto foreign = makeMessage();
   addCredential(*foreign, otherRealm);
   // A valid credential in Proxy-Authorization, which does not count while the manager is in its
   // non-proxy mode.
   ClientAnswer asProxy;
   asProxy.proxy = true;
   auto wrongHeader = makeMessage();
   addCredential(*wrongHeader, asProxy);
   for (SipMessage* request : {bare.get(), foreign.get(), wrongHeader.get()})
   {
      EXPECT_EQ(manager.handle(*request), ServerAuthManager::Challenged) << request->brief();
   }
   // The store was not asked and nothing is held, so a challenged request costs no memory while
   // the client retries.
   EXPECT_EQ(manager.credentialRequests, 0);
   EXPECT_EQ(manager.heldRequestCount(), 0u);
}

// An ACK gets no response that could carry a challenge, and a CANCEL cannot be resubmitted with a
// credential.
TEST_F(ServerAuthManagerTest, AckAndCancelAreNeverChallenged)
{
   auto invite = Helper::makeRequest(NameAddr("<sip:bob@example.com>"),
                                     NameAddr("<sip:alice@example.com>"), INVITE);
   auto cancel = Helper::makeCancel(*invite);
   auto ack = Helper::makeFailureAck(*invite, *Helper::makeResponse(*invite, 486));
   EXPECT_EQ(manager.handle(*cancel), ServerAuthManager::Skipped);
   EXPECT_EQ(manager.handle(*ack), ServerAuthManager::Skipped);
}

TEST_F(ServerAuthManagerTest, ACredentialWithoutAUserNameIsRefused)
{
   auto request = makeMessage();
   Auth cred;
   cred.scheme() = "Digest";
   // The realm is ours, so the credential is not passed over as foreign. The missing user name
   // leads to Rejected, not to another challenge.
   cred.param(p_realm) = "example.com";
   cred.param(p_nonce) = "n";
   cred.param(p_response) = "0";
   request->header(h_Authorizations).push_back(cred);
   EXPECT_EQ(manager.handle(*request), ServerAuthManager::Rejected);
   EXPECT_EQ(manager.heldRequestCount(), 0u);
}

TEST_F(ServerAuthManagerTest, AnAnswerForNoWaitingRequestIsIgnored)
{
   // The A1 is the right one for alice, so only the unknown transaction id can make the result
   // null.
   UserAuthInfo info("alice", "example.com", DigestAuth::makeA1("alice", "example.com", "secret"),
                     "no-such-transaction");
   EXPECT_EQ(manager.handleUserAuthInfo(info), nullptr);

   // A second answer for the same request finds nothing either.
   auto request = makeMessage();
   addCredential(*request, ClientAnswer());
   ASSERT_EQ(manager.handle(*request), ServerAuthManager::RequestedCredentials);
   auto first = target.takeInfo();
   ASSERT_TRUE(first);
   EXPECT_NE(manager.handleUserAuthInfo(*first), nullptr);
   EXPECT_EQ(manager.handleUserAuthInfo(*first), nullptr);
}

TEST_F(ServerAuthManagerTest, AnswersInAnyOrderFindTheirOwnRequests)
{
   auto good = makeMessage();
   addCredential(*good, ClientAnswer());
   auto bad = makeMessage();
   addCredential(*bad, answer("alice", "guess"));
   ASSERT_EQ(manager.handle(*good), ServerAuthManager::RequestedCredentials);
   ASSERT_EQ(manager.handle(*bad), ServerAuthManager::RequestedCredentials);
   // takeInfo returns the oldest answer first, so the infos come out in the order of the two
   // handle calls.
   auto goodInfo = target.takeInfo();
   auto badInfo = target.takeInfo();
   ASSERT_TRUE(goodInfo && badInfo);
   // Both infos carry the same user and A1. Were they matched by anything but transaction id, this
   // one could release the good request.
   EXPECT_EQ(manager.handleUserAuthInfo(*badInfo), nullptr);
   auto passed = manager.handleUserAuthInfo(*goodInfo);
   ASSERT_NE(passed, nullptr);
   EXPECT_EQ(passed->getTransactionId(), good->getTransactionId());
}

class ServerAuthSkipTest : public ServerAuthFixture, public ::testing::Test
{
protected:
   // settings is static because it runs before the base class is constructed.
   ServerAuthSkipTest() : ServerAuthFixture(settings()) {}
   static ServerAuthSettings settings()
   {
      ServerAuthSettings s;
      s.challenge = false;
      return s;
   }
};

TEST_F(ServerAuthSkipTest, RequestsThatNeedNoChallengePassUntouched)
{
   auto bare = makeMessage();
   auto withCredential = makeMessage();
   // A wrong password on purpose: Skipped shows that the credential is not even looked at.
   addCredential(*withCredential, answer("alice", "guess"));
   EXPECT_EQ(manager.handle(*bare), ServerAuthManager::Skipped);
   EXPECT_EQ(manager.handle(*withCredential), ServerAuthManager::Skipped);
   EXPECT_EQ(manager.credentialRequests, 0);
}

class ServerAuthProxyTest : public ServerAuthFixture, public ::testing::Test
{
protected:
   ServerAuthProxyTest() : ServerAuthFixture(settings()) {}
   static ServerAuthSettings settings()
   {
      ServerAuthSettings s;
      s.proxy = true;
      return s;
   }
};

TEST_F(ServerAuthProxyTest, ProxyModeReadsProxyAuthorization)
{
   auto www = makeMessage();
   addCredential(*www, ClientAnswer());
   // The mirror of the default mode: a good credential in Authorization is treated as none.
   // Nothing is held for it, which authenticate relies on below.
   EXPECT_EQ(manager.handle(*www), ServerAuthManager::Challenged);

   ClientAnswer asProxy;
   asProxy.proxy = true;
   auto proxied = makeMessage();
   addCredential(*proxied, asProxy);
   EXPECT_NE(authenticate(*proxied, ServerAuthManager::RequestedCredentials), nullptr);
}

class ServerAuthSilentStoreTest : public ServerAuthFixture, public ::testing::Test
{
protected:
   ServerAuthSilentStoreTest() : ServerAuthFixture(settings()) {}
   static ServerAuthSettings settings()
   {
      ServerAuthSettings s;
      // The store still counts the request but posts nothing, so held requests pile up.
      s.answer = false;
      return s;
   }
};

TEST_F(ServerAuthSilentStoreTest, RequestsWhoseAnswerNeverComesAreBounded)
{
   const std::size_t extra = 5;
   std::vector<Data> tids;
   // Goes five past the limit. Each call still returns RequestedCredentials, as room is made by
   // dropping an old request rather than by refusing the new one.
   for (std::size_t i = 0; i < ServerAuthManager::maxHeldRequests + extra; ++i)
   {
      // Destroyed at the end of each pass, so what the manager later lets through cannot depend on
      // this object.
      auto request = makeMessage();
      addCredential(*request, ClientAnswer());
      ASSERT_EQ(manager.handle(*request), ServerAuthManager::RequestedCredentials);
      tids.push_back(request->getTransactionId());
   }
   EXPECT_EQ(manager.heldRequestCount(), ServerAuthManager::maxHeldRequests);

   // Computed here because the silent store supplies none. It is correct for these requests, so a
   // null result below means the request is no longer held.
   const Data a1 = DigestAuth::makeA1("alice", "example.com", "secret");
   // The oldest ones were dropped; the newest still wait and pass.
   UserAuthInfo dropped("alice", "example.com", a1, tids.front());
   EXPECT_EQ(manager.handleUserAuthInfo(dropped), nullptr);
   UserAuthInfo kept("alice", "example.com", a1, tids.back());
   EXPECT_NE(manager.handleUserAuthInfo(kept), nullptr);
   // The answer for the dropped request removed nothing and the one for the kept request removed
   // one, hence the limit minus one.
   EXPECT_EQ(manager.heldRequestCount(), ServerAuthManager::maxHeldRequests - 1);
   // The rest are freed with the manager (the leak checker watches).
}

} // namespace
