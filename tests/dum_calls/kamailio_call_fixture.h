#pragma once
// Our DUMs calling one another through Kamailio as registrar and
// record-routing proxy on 127.0.0.1: a party is a DUM node with its
// registered account and a call application; the fixture starts the proxy,
// registers parties and reads back what Kamailio received.
//
// Threads: the fixture and the parties belong to the test's thread; each
// party's application is called on its node's DUM thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sipstack/dum/ClientAuthManager.h"
#include "sipstack/dum/ClientRegistration.h"
#include "sipstack/dum/ClientRegistrationHandler.h"
#include "sipstack/dum/UserProfile.h"
#include "tests/dum/dum_node.h"
#include "tests/dum_calls/answering_app.h"
#include "tests/support/KamailioRunner.h"

namespace calls_test
{

using namespace resip;
using tovrin::test::KamailioConfig;
using tovrin::test::KamailioRequest;
using tovrin::test::KamailioRunner;

class RegistrationWatch : public ClientRegistrationHandler
{
public:
   void onSuccess(ClientRegistrationHandle, const SipMessage&) override { ++successes; }
   void onRemoved(ClientRegistrationHandle, const SipMessage&) override {}
   int onRequestRetry(ClientRegistrationHandle, int, const SipMessage&) override { return -1; }
   void onFailure(ClientRegistrationHandle, const SipMessage& response) override
   {
      failure = response.header(h_StatusLine).statusCode();
   }
   std::atomic<int> successes{0};
   std::atomic<int> failure{0};
};

// One user agent of ours with its account on the proxy.
struct Party
{
   // app: the application to use; an AnsweringApp when none is given.
   Party(const char* user, std::uint16_t proxyPort, std::unique_ptr<AnsweringApp> application = nullptr)
      : name(user), app(application ? std::move(application) : std::make_unique<AnsweringApp>(user))
   {
      node.dum->setClientAuthManager(std::make_unique<ClientAuthManager>());
      node.dum->setClientRegistrationHandler(&registration);
      node.dum->setInviteSessionHandler(app.get());
      account = std::make_shared<UserProfile>(node.profile);
      account->setDefaultFrom(aor(user, proxyPort));
      // The realm is the proxy's domain.
      account->setDigestCredential("127.0.0.1", user, Data(user) + "-secret");
      node.profile->setDefaultFrom(account->getDefaultFrom());
      node.start();
   }

   static NameAddr aor(const char* user, std::uint16_t proxyPort)
   {
      return NameAddr(Data("<sip:") + user + "@127.0.0.1:" + Data(int(proxyPort)) + ">");
   }

   std::string source() const { return "127.0.0.1:" + std::to_string(node.port); }

   std::size_t count(const std::string& event) const
   {
      const auto events = app->events.items();
      return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
   }
   bool waitFor(const std::string& event, std::size_t times = 1, int ms = 5000) const
   {
      return dum_test::waitFor([&] { return count(event) >= times; }, ms);
   }
   std::string events() const
   {
      std::string text = name + ":";
      for (const auto& e : app->events.items())
      {
         text += " " + e;
      }
      return text;
   }

   std::string name;
   RegistrationWatch registration;
   std::unique_ptr<AnsweringApp> app; // outlives the node, whose DUM thread calls it
   dum_test::DumNode node;
   SharedPtr<UserProfile> account;
};

class KamailioCallFixture : public ::testing::Test
{
protected:
   // Kamailio as registrar and record-routing proxy for alice, bob and
   // carol; with authenticateCalls it challenges their INVITEs.
   void startProxy(bool authenticateCalls)
   {
      if (!KamailioRunner::available())
      {
         GTEST_SKIP() << "kamailio is not installed (" << KamailioRunner::kProgram << ")";
      }
      KamailioConfig config;
      config.users = {{"alice", "alice-secret"}, {"bob", "bob-secret"}, {"carol", "carol-secret"}};
      config.proxy = true;
      config.authenticateCalls = authenticateCalls;
      kamailio = std::make_unique<KamailioRunner>(config);
      ASSERT_TRUE(kamailio->start()) << kamailio->error();
   }

   // A party registered on the proxy.
   std::unique_ptr<Party> registered(const char* user, std::unique_ptr<AnsweringApp> app = nullptr)
   {
      auto party = std::make_unique<Party>(user, kamailio->port(), std::move(app));
      Party& p = *party;
      p.node.run([&] {
         p.node.dum->send(p.node.dum->makeRegistration(p.account->getDefaultFrom(), p.account, 60));
      });
      EXPECT_TRUE(dum_test::waitFor([&] { return p.registration.successes > 0; }, 5000))
         << user << " not registered, failure " << p.registration.failure << "\n"
         << kamailio->logText();
      return party;
   }

   // Requests of a method Kamailio got from one party, one per CSeq.
   std::vector<KamailioRequest> from(const Party& p, const std::string& method) const
   {
      std::vector<KamailioRequest> found;
      std::set<std::string> seen;
      for (auto& r : kamailio->receivedRequests(method))
      {
         if (r.source == p.source() && seen.insert(r.callId + " " + r.cseq).second)
         {
            found.push_back(r);
         }
      }
      return found;
   }

   // alice calls bob (with an offer) through the proxy; true once both
   // sides are connected and the answer is in.
   bool connectCall(Party& from, Party& to)
   {
      from.node.run([&] {
         const SdpContents offer = invite_test::sdpNamed((from.name + "-offer").c_str());
         from.node.dum->send(from.node.dum->makeInviteSession(Party::aor(to.name.c_str(), kamailio->port()),
                                                              from.account, &offer));
      });
      return to.waitFor("confirmed") && from.waitFor("answer:" + to.name + "-answer");
   }

   std::unique_ptr<KamailioRunner> kamailio;
};

} // namespace calls_test
