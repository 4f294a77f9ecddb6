// What DialogUsageManager::send does to a request, seen by a plain stack on
// 127.0.0.1: the outbound proxy as a preloaded loose Route (out of dialog,
// or on every request when forced), User-Agent, the advertised capability
// headers, the Contact host filled by the transport, the fixed transport
// port; and 401/407 answered through the ClientAuthManager by resending the
// same request object with the next CSeq and a new branch, unseen by the
// usage.

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>

#include "sipstack/dum/ClientAuthManager.h"
#include "sipstack/dum/OutOfDialogHandler.h"
#include "sipstack/dum/UserProfile.h"
#include "tests/dum/dum_node.h"
#include "tests/stack/sipstack_support.h"

using namespace resip;
using namespace dum_test;

namespace
{

// Puts a plain stack in the place of the remote peer to see requests as the DUM really sends them.
// The first suite turns a table row into an account profile, sends one OPTIONS and reads its
// headers and source port. The second scripts both ends of a challenge: the peer challenges for a
// number of rounds, ScriptedAuth agrees to a number of them, and Results records what the
// application hears. Profiles, handlers and transports are set up before start(); requests are
// made and sent inside node.run, and arrivals are taken from peer.tu.
class Results : public OutOfDialogHandler
{
public:
   void onSuccess(ClientOutOfDialogReqHandle, const SipMessage& r) override
   {
      // Both callbacks record the bare code, so a challenge that leaked through to the application
      // would show as an extra entry.
      codes.add(r.header(h_StatusLine).statusCode());
   }
   void onFailure(ClientOutOfDialogReqHandle, const SipMessage& r) override
   {
      codes.add(r.header(h_StatusLine).statusCode());
   }
   void onReceivedRequest(ServerOutOfDialogReqHandle, const SipMessage&) override {}
   Recorder<int> codes;
};

struct ProfileCase
{
   const char* name;
   bool proxy;
   // Has an effect just when proxy is true; otherwise the setting is not applied.
   bool forceProxy;
   bool toTag; // the request names a dialog
   int fixedPort; // 0 none, 1 the first transport's, 2 the second's
   bool expectRoute;
};

void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

// The third and fourth rows differ in forceProxy and its result alone: a request with a To tag
// gets the Route when the proxy is forced, and none otherwise.
const ProfileCase profileCases[] = {
   {"NoProxyNoRoute", false, false, false, 0, false},
   {"ProxyPreloadedOutOfDialog", true, false, false, 0, true},
   {"ProxyNotOnDialogRequests", true, false, true, 0, false},
   {"ForcedProxyOnDialogRequests", true, true, true, 0, true},
   {"FixedPortChoosesTheFirstTransport", false, false, false, 1, false},
   {"FixedPortChoosesTheSecondTransport", false, false, false, 2, false},
};

class DumSendProfileTest : public ::testing::TestWithParam<ProfileCase>
{
protected:
   DumSendProfileTest() : peer("peer")
   {
      peerPort = peer.add(UDP, 0)->port();
      // A second UDP transport on the same node gives the fixed port a real choice between two
      // sockets.
      secondPort = node.stack->addTransport(UDP, 0, V4, false, "127.0.0.1")->port();
      // Set on node.profile, not on the account made from it, so the later Supported check also
      // shows that the account takes over this setting.
      node.profile->addSupportedOptionTag(Token("timer"));
   }
   DumNode node;
   sipstack_test::StackNode peer;
   int peerPort = 0;
   int secondPort = 0;
};

TEST_P(DumSendProfileTest, RequestCarriesTheProfile)
{
   const ProfileCase& c = GetParam();
   auto account = std::make_shared<UserProfile>(node.profile);
   account->setDefaultFrom(NameAddr(Data("<sip:alice@example.com>")));
   account->setUserAgent("tovrin-test/1");
   // Proxy and target are the same address, so the request reaches the peer with or without a
   // Route, and the Route header alone tells whether the proxy was used.
   const Data peerHostPort = Data("127.0.0.1:") + Data(peerPort);
   if (c.proxy)
   {
      account->setOutboundProxy(Uri(Data("sip:") + peerHostPort));
      account->setForceOutboundProxyOnAllRequestsEnabled(c.forceProxy);
   }
   if (c.fixedPort != 0)
   {
      // Ports are assigned at run time, so the table holds 1 or 2 and the real number is filled in
      // here.
      account->setFixedTransportPort(c.fixedPort == 1 ? node.port : secondPort);
   }
   node.start();
   peer.start();

   node.run([&] {
      auto request = node.dum->makeOutOfDialogRequest(
         NameAddr(Data("<sip:bob@") + peerHostPort + ">"), account, OPTIONS);
      if (c.toTag)
      {
         // The tag has to be on the request before send(), which decides by it whether the proxy's
         // Route applies.
         request->header(h_To).param(p_tag) = "remote";
      }
      node.dum->send(request);
   });
   auto got = peer.tu.takeRequest(OPTIONS);
   ASSERT_TRUE(got);

   if (c.expectRoute)
   {
      ASSERT_TRUE(got->exists(h_Routes));
      const NameAddr& route = got->header(h_Routes).front();
      EXPECT_EQ(route.uri().host(), "127.0.0.1");
      EXPECT_EQ(route.uri().port(), peerPort);
      // With lr the request URI keeps naming bob; a strict route would put the proxy's own URI
      // there.
      EXPECT_TRUE(route.uri().exists(p_lr));
   }
   else
   {
      EXPECT_FALSE(got->exists(h_Routes));
   }
   ASSERT_TRUE(got->exists(h_UserAgent));
   EXPECT_EQ(got->header(h_UserAgent).value(), "tovrin-test/1");
   ASSERT_TRUE(got->exists(h_Allows));
   EXPECT_EQ(got->header(h_Allows).front().value(), "INVITE");
   ASSERT_TRUE(got->exists(h_Supporteds));
   EXPECT_EQ(got->header(h_Supporteds).front().value(), "timer");
   ASSERT_TRUE(got->exists(h_Contacts));
   // The user part follows the account's default From.
   EXPECT_EQ(got->header(h_Contacts).front().uri().user(), "alice");
   EXPECT_EQ(got->header(h_Contacts).front().uri().host(), "127.0.0.1");
   EXPECT_TRUE(got->header(h_Vias).front().exists(p_rport));
   EXPECT_EQ(got->header(h_MaxForwards).value(), 70u);
   // The source port tells which transport carried the request. With no fixed port either one is
   // accepted.
   const int from = got->getSource().getPort();
   if (c.fixedPort == 0)
   {
      EXPECT_TRUE(from == node.port || from == secondPort) << from;
   }
   else
   {
      EXPECT_EQ(from, c.fixedPort == 1 ? node.port : secondPort);
   }
}

INSTANTIATE_TEST_SUITE_P(Profiles, DumSendProfileTest, ::testing::ValuesIn(profileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Answers the first `answers` challenges by adding a header; counts what
// it is asked.
class ScriptedAuth : public ClientAuthManager
{
public:
   explicit ScriptedAuth(int answers) : mAnswers(answers) {}
   bool handle(UserProfile&, SipMessage& origRequest, const SipMessage&) override
   {
      // Counted before the comparison, so refused challenges count too. With mAnswers 1 the first
      // call tests 1 > 1 and is answered; the second tests 2 > 1 and is refused.
      ++asked;
      if (asked > mAnswers)
      {
         return false;
      }
      origRequest.header(h_Authorizations).clear();
      // Changes the caller's request itself. Returning true has it sent again, while false lets
      // the challenge reach the usage.
      origRequest.addHeaderValue("X-Answered", Data(asked.load()));
      return true;
   }
   void addAuthentication(SipMessage&) override {}
   void dialogSetDestroyed(const DialogSetId&) override { ++destroyed; }
   std::atomic<int> asked{0};
   // Atomic because the DUM counts here while the test thread polls.
   std::atomic<int> destroyed{0};

private:
   int mAnswers;
};

struct AuthCase
{
   const char* name;
   int challengeCode;
   int challenges; // the peer challenges this many times, then answers 200
   int answers;    // the auth manager answers this many
   int finalCode;  // what the usage hears
   // The smaller of challenges and answers: 2 challenges with 1 answer give 1 resend, hence 2
   // requests on the wire.
   int resends;
};

void PrintTo(const AuthCase& c, std::ostream* os) { *os << c.name; }

const AuthCase authCases[] = {
   {"WwwChallengeAnsweredOnce", 401, 1, 1, 200, 1},
   {"ProxyChallengeAnsweredOnce", 407, 1, 1, 200, 1},
   {"TwoChallengesBothAnswered", 401, 2, 2, 200, 2},
   {"ChallengeNotAnsweredReachesTheUsage", 401, 1, 0, 401, 0},
   {"SecondChallengeRefusedReachesTheUsage", 407, 2, 1, 407, 1},
};

// Left empty because the test body builds both nodes itself, after reading the row.
class DumSendAuthTest : public ::testing::TestWithParam<AuthCase>
{
};

TEST_P(DumSendAuthTest, ChallengeAnsweredInsideTheDialogSet)
{
   const AuthCase& c = GetParam();
   DumNode node;
   node.profile->setDefaultFrom(node.aor("alice"));
   Results results;
   node.dum->addOutOfDialogHandler(OPTIONS, &results);
   // The plain pointer is kept for the checks while the DUM owns the object, so it is good for as
   // long as the DUM keeps its manager.
   auto* auth = new ScriptedAuth(c.answers);
   node.dum->setClientAuthManager(std::unique_ptr<ClientAuthManager>(auth));
   sipstack_test::StackNode peer("peer");
   const int peerPort = peer.add(UDP, 0)->port();
   node.start();
   peer.start();

   // Kept outside the lambda so that the same object can be looked at after the resends.
   SharedPtr<SipMessage> request;
   node.run([&] {
      request = node.dum->makeOutOfDialogRequest(
         NameAddr(Data("<sip:bob@127.0.0.1:") + Data(peerPort) + ">"), node.profile, OPTIONS);
      node.dum->send(request);
   });

   std::vector<UInt32> cseqs;
   std::vector<Data> branches;
   // Runs resends + 1 times, since the first sending is no resend. For TwoChallengesBothAnswered
   // the peer answers 401, 401, 200; for SecondChallengeRefusedReachesTheUsage it answers 407
   // twice and the loop ends.
   for (int round = 0; round <= c.resends; ++round)
   {
      auto got = peer.tu.takeRequest(OPTIONS);
      if (!got)
      {
         // Leaves the lists short, and the size check below reports it.
         break;
      }
      cseqs.push_back(got->header(h_CSeq).sequence());
      branches.push_back(got->header(h_Vias).front().param(p_branch));
      const int code = round < c.challenges ? c.challengeCode : 200;
      peer.stack->send(*Helper::makeResponse(*got, code), &peer.tu);
   }

   ASSERT_TRUE(results.codes.waitForSize(1));
   // One code and no more: answered challenges must not reach the application.
   EXPECT_EQ(results.codes.items(), std::vector<int>{c.finalCode});
   // Has to be fatal: with an empty list the call to back() below would be undefined.
   ASSERT_EQ(cseqs.size(), static_cast<std::size_t>(c.resends + 1));
   for (std::size_t i = 1; i < cseqs.size(); ++i)
   {
      // A repeated CSeq or branch would make the resend look like part of the transaction that was
      // already answered.
      EXPECT_EQ(cseqs[i], cseqs[i - 1] + 1);
      EXPECT_NE(branches[i], branches[i - 1]);
   }
   // The usage's request object is the one that went out last.
   UInt32 kept = 0;
   // The DUM changes this object when it resends, so it is read in a command.
   node.run([&] { kept = request->header(h_CSeq).sequence(); });
   EXPECT_EQ(kept, cseqs.back());
   // Nothing more goes out.
   EXPECT_FALSE(peer.tu.takeRequest(OPTIONS, 300));
   // Polled, because the dialog set may be destroyed after the code was recorded.
   EXPECT_TRUE(waitFor([&] { return auth->destroyed.load() == 1; }));
}

INSTANTIATE_TEST_SUITE_P(Auth, DumSendAuthTest, ::testing::ValuesIn(authCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
