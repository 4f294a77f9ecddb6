// The server auth manager inside a running DUM, seen from a peer on
// 127.0.0.1: the challenge it sends, and the answer each kind of credential
// gets once the store has answered with the user's A1.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/MasterProfile.h"
#include "sipstack/dum/ServerPagerMessage.h"
#include "sipstack/dum/ServerPagerMessageHandler.h"
#include "sipstack/rutil/EventThreadInterruptor.h"
#include "sipstack/rutil/FdPollGrp.h"
#include "sipstack/stack/EventStackThread.h"
#include "sipstack/stack/PlainContents.h"
#include "sipstack/stack/SipStack.h"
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

// A stack with a UDP transport on 127.0.0.1, a DUM whose server auth
// manager is a TableServerAuth and whose pager handler accepts, and a thread
// that runs the DUM's loop.
class AuthenticatingNode
{
public:
   explicit AuthenticatingNode(const ServerAuthSettings& settings)
      : mPoll(FdPollGrp::create()),
        mInterruptor(std::make_unique<EventThreadInterruptor>(*mPoll)),
        mStack(std::make_unique<SipStack>(nullptr, NameserverList(), mInterruptor.get(), false,
                                          nullptr, nullptr, mPoll.get())),
        mDum(std::make_unique<DialogUsageManager>(*mStack))
   {
      port = mStack->addTransport(UDP, 0, V4, false, "127.0.0.1")->port();
      auto profile = std::make_shared<MasterProfile>();
      profile->addSupportedMethod(MESSAGE);
      profile->addSupportedMimeType(MESSAGE, PlainContents::getStaticType());
      mDum->setMasterProfile(profile);
      mDum->setServerPagerMessageHandler(&mPager);
      mDum->setServerAuthManager(
         std::make_shared<TableServerAuth>(*mDum, mDum->getIncomingTarget(), settings));

      mStackThread = std::make_unique<EventStackThread>(*mStack, *mInterruptor, *mPoll);
      mStackThread->run();
      mDumThread = std::thread([this] {
         while (!mStop)
         {
            mDum->process(50);
         }
      });
   }

   ~AuthenticatingNode()
   {
      mStop = true;
      mDumThread.join();
      mStackThread->shutdown();
      mStackThread->join();
      mDum.reset();
   }

   int port = 0;

private:
   std::unique_ptr<FdPollGrp> mPoll;
   std::unique_ptr<EventThreadInterruptor> mInterruptor;
   std::unique_ptr<SipStack> mStack;
   AcceptingPager mPager;
   std::unique_ptr<DialogUsageManager> mDum;
   std::unique_ptr<EventStackThread> mStackThread;
   std::atomic<bool> mStop{false};
   std::thread mDumThread;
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

} // namespace
