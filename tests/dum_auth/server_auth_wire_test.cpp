// The server auth manager inside a running DUM, seen from a peer on
// 127.0.0.1: the challenge it sends, and the answer each kind of credential
// gets once the store has answered with the user's A1.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <ostream>
#include <string>

#include "sipstack/dum/ClientAuthManager.h"
#include "sipstack/dum/ClientPagerMessage.h"
#include "sipstack/dum/ClientPagerMessageHandler.h"
#include "sipstack/dum/MasterProfile.h"
#include "sipstack/dum/ServerPagerMessage.h"
#include "sipstack/dum/ServerPagerMessageHandler.h"
#include "sipstack/stack/PlainContents.h"
#include "tests/dum_auth/dum_node.h"
#include "tests/dum_auth/server_auth_support.h"
#include "tests/stack/sipstack_support.h"

using namespace resip;
using namespace dum_auth_test;

namespace
{

// Accepts every MESSAGE that reaches it (on the DUM thread).
class AcceptingPager : public ServerPagerMessageHandler
{
public:
   void onMessageArrived(ServerPagerMessageHandle h, const SipMessage&) override
   {
      h->send(h->accept(200));
   }
};

// A DUM whose server auth manager is a TableServerAuth and whose pager
// handler accepts.
class AuthenticatingNode
{
public:
   explicit AuthenticatingNode(const ServerAuthSettings& settings)
      : mNode([this, settings](DialogUsageManager& dum) {
           auto profile = std::make_shared<MasterProfile>();
           profile->addSupportedMethod(MESSAGE);
           profile->addSupportedMimeType(MESSAGE, PlainContents::getStaticType());
           dum.setMasterProfile(profile);
           dum.setServerPagerMessageHandler(&mPager);
           dum.setServerAuthManager(
              std::make_shared<TableServerAuth>(dum, dum.getIncomingTarget(), settings));
        }),
        port(mNode.port)
   {
   }

private:
   AcceptingPager mPager;
   DumNode mNode;

public:
   const int port;
};

struct WireCase
{
   const char* name;
   const char* user;
   const char* password;
   bool authInt;     // the client picks auth-int
   bool changeBody;  // the body changes after the digest was made
   bool oldNonce;    // the credential answers a nonce older than the server allows
   int code;        // the final answer to the request with the credential
   bool stale;      // the answer is a new challenge with stale=true
};

void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }

class ServerAuthWireTest : public ::testing::TestWithParam<WireCase>
{
protected:
   ServerAuthWireTest() : server(ServerAuthSettings()), client("client")
   {
      client.add(UDP, 0);
      client.start();
   }

   std::unique_ptr<SipMessage> makeMessage(const char* user)
   {
      auto msg = Helper::makeRequest(
         NameAddr(Data("<sip:bob@127.0.0.1:") + Data(server.port) + ";transport=udp>"),
         NameAddr(Data("<sip:") + user + "@example.com>"), MESSAGE);
      msg->setContents(std::make_unique<PlainContents>(Data("hello")));
      return msg;
   }

   AuthenticatingNode server;
   sipstack_test::StackNode client;
};

TEST_P(ServerAuthWireTest, ChallengeThenTheStoreDecides)
{
   const WireCase& c = GetParam();
   auto first = makeMessage(c.user);
   client.stack->send(*first, &client.tu);
   auto challenge = client.tu.takeResponse(401, MESSAGE);
   ASSERT_TRUE(challenge);
   ASSERT_EQ(challenge->header(h_WWWAuthenticates).size(), 1u);
   Auth& ch = challenge->header(h_WWWAuthenticates).front();
   EXPECT_EQ(ch.param(p_realm).unescaped(), "example.com");
   EXPECT_EQ(ch.param(p_qop).unescaped(), "auth,auth-int");
   EXPECT_FALSE(ch.exists(p_stale));

   if (c.authInt)
   {
      ch.param(p_qop) = "auth-int";
   }
   if (c.oldNonce)
   {
      ch.param(p_nonce) = DigestAuth::makeNonce(
         "example.com", ResipClock::getSystemTime() / 1000000u - 7200);
   }
   auto second = makeMessage(c.user);
   second->header(h_CallId) = first->header(h_CallId);
   second->header(h_From) = first->header(h_From);
   second->header(h_CSeq).sequence() = 2;
   std::uint32_t nc = 0;
   ASSERT_TRUE(Helper::addAuthorization(*second, *challenge, c.user, c.password,
                                        Helper::computeCnonce(), nc));
   if (c.changeBody)
   {
      second->setContents(std::make_unique<PlainContents>(Data("changed on the way")));
   }
   client.stack->send(*second, &client.tu);

   auto taken = client.tu.take([](const Message& m) {
      auto* s = dynamic_cast<const SipMessage*>(&m);
      return s && s->isResponse() && s->header(h_CSeq).sequence() == 2 &&
             s->header(h_StatusLine).statusCode() >= 200;
   });
   ASSERT_TRUE(taken);
   auto* answer = static_cast<SipMessage*>(taken.get());
   EXPECT_EQ(answer->header(h_StatusLine).statusCode(), c.code);
   if (c.stale)
   {
      const Auth& again = answer->header(h_WWWAuthenticates).front();
      EXPECT_EQ(again.param(p_stale), "true");
      EXPECT_NE(again.param(p_nonce), ch.param(p_nonce));
   }
}

// A request that passes authentication reaches the pager handler (200).
INSTANTIATE_TEST_SUITE_P(
   Credentials, ServerAuthWireTest,
   ::testing::Values(
      WireCase{"right_digest", "alice", "secret", false, false, false, 200, false},
      WireCase{"right_auth_int", "alice", "secret", true, false, false, 200, false},
      WireCase{"auth_int_body_changed", "alice", "secret", true, true, false, 403, false},
      WireCase{"wrong_password", "alice", "guess", false, false, false, 403, false},
      WireCase{"empty_a1", "carol", "", false, false, false, 403, false},
      WireCase{"stale_nonce", "alice", "secret", false, false, true, 401, true}),
   [](const auto& info) { return std::string(info.param.name); });

// Tells the test how the one MESSAGE ended (on the DUM thread).
class ResultPager : public ClientPagerMessageHandler
{
public:
   void onSuccess(ClientPagerMessageHandle h, const SipMessage& status) override
   {
      mCode.set_value(status.header(h_StatusLine).statusCode());
      h->end();
   }
   void onFailure(ClientPagerMessageHandle h, const SipMessage& status,
                  std::unique_ptr<Contents>) override
   {
      mCode.set_value(-status.header(h_StatusLine).statusCode());
      h->end();
   }
   // The final code, negative for a failure; 0 when none came in time.
   int wait()
   {
      auto f = mCode.get_future();
      return f.wait_for(std::chrono::seconds(10)) == std::future_status::ready ? f.get() : 0;
   }

private:
   std::promise<int> mCode;
};

struct EndToEndCase
{
   const char* name;
   const char* realm;     // of the client's one credential; null: none
   const char* password;
   int outcome;           // the final code, negative for a failure
};

void PrintTo(const EndToEndCase& c, std::ostream* os) { *os << c.name; }

class AuthEndToEndTest : public ::testing::TestWithParam<EndToEndCase>
{
};

TEST_P(AuthEndToEndTest, ClientAuthManagerAnswersTheServerAuthManager)
{
   const EndToEndCase& c = GetParam();
   AuthenticatingNode server{ServerAuthSettings()};
   ResultPager pager;
   DumNode client([&pager](DialogUsageManager& dum) {
      auto profile = std::make_shared<MasterProfile>();
      dum.setMasterProfile(profile);
      dum.setClientAuthManager(std::make_unique<ClientAuthManager>());
      dum.setClientPagerMessageHandler(&pager);
   });

   const NameAddr target(Data("<sip:bob@127.0.0.1:") + Data(server.port) + ";transport=udp>");
   client.run([&c, target](DialogUsageManager& dum) {
      auto profile = std::make_shared<UserProfile>(dum.getMasterProfile());
      profile->setDefaultFrom(NameAddr("<sip:alice@example.com>"));
      if (c.realm)
      {
         profile->setDigestCredential(c.realm, "alice", c.password);
      }
      ClientPagerMessageHandle h = dum.makePagerMessage(target, profile);
      h->page(std::make_unique<PlainContents>(Data("hello")));
   });
   EXPECT_EQ(pager.wait(), c.outcome);
}

// The server refuses a wrong digest with 403, and a client without a
// credential is left with the challenge.
INSTANTIATE_TEST_SUITE_P(
   Credentials, AuthEndToEndTest,
   ::testing::Values(EndToEndCase{"right_password", "example.com", "secret", 200},
                     EndToEndCase{"first_credential_of_another_realm", "elsewhere.org", "secret",
                                  200},
                     EndToEndCase{"wrong_password", "example.com", "guess", -403},
                     EndToEndCase{"no_credential", nullptr, nullptr, -401}),
   [](const auto& info) { return std::string(info.param.name); });

} // namespace
