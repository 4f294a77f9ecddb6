// Registrations against SIPp registrars the tests script: refresh before
// the granted expiry, removal of exactly the contacts registered, the
// Min-Expires retry, failure answers and what onRequestRetry decides, a
// registrar that goes silent, ending while a REGISTER is in flight, and the
// flow and keep-alive bookkeeping over UDP and TCP.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <ostream>
#include <string>
#include <vector>

#include "sipstack/dum/AppDialogSet.h"
#include "sipstack/dum/ClientAuthManager.h"
#include "sipstack/dum/DumShutdownHandler.h"
#include "sipstack/dum/KeepAliveManager.h"
#include "sipstack/stack/CallId.h"
#include "sipstack/stack/UInt32Category.h"
#include "tests/dum_registration/registrar_scenarios.h"
#include "tests/dum_registration/registration_fixture.h"
#include "tests/support/SippRunner.h"

using namespace std::chrono_literals;
using namespace resip;
using registration_test::Clock;
using registration_test::Event;
using registration_test::RegistrarStep;
using tovrin::test::PeerTransport;
using tovrin::test::SippOptions;
using tovrin::test::SippRunner;

namespace
{

// The retry time an account offers when an answer names none.
constexpr int kProfileRetrySeconds = 7;

class SippRegistration : public registration_test::RegistrationFixture
{
protected:
   explicit SippRegistration(TransportType type = UDP) : RegistrationFixture(type), mType(type) {}

   void SetUp() override
   {
      if (!SippRunner::available())
      {
         GTEST_SKIP() << "sipp is not installed";
      }
      RegistrationFixture::SetUp();
   }

   // Starts a registrar running steps; fails the test when it does not come
   // up.
   SippRunner& startRegistrar(const std::vector<RegistrarStep>& steps,
                              unsigned timeoutSeconds = 20)
   {
      SippOptions options;
      options.scenarioXml = registration_test::registrarScenario(steps);
      options.transport = mType == UDP ? PeerTransport::Udp : PeerTransport::Tcp;
      options.timeoutSeconds = timeoutSeconds;
      registrar = std::make_unique<SippRunner>(options);
      EXPECT_TRUE(registrar->start()) << registrar->error();
      EXPECT_TRUE(registrar->waitListening()) << registrar->diagnostics();
      return *registrar;
   }

   SharedPtr<UserProfile> registrarAccount()
   {
      auto profile = account(registrar->port());
      profile->setDefaultRegistrationRetryTime(kProfileRetrySeconds);
      return profile;
   }

   // The registrar's exit code once its scenario is through.
   std::optional<int> registrarDone() { return registrar->waitExit(10s); }

   std::vector<std::unique_ptr<SipMessage>> registers() const
   {
      return registration_test::receivedRegisters(registrar->messageTrace());
   }

   bool waitFor(Event::Kind kind, int count, std::chrono::milliseconds deadline = 8s)
   {
      return runUntil([&] { return handler.count(kind) >= count; }, deadline);
   }

   std::unique_ptr<SippRunner> registrar;

private:
   TransportType mType;
};

// The Contact of a received REGISTER.
const NameAddr& contactOf(const SipMessage& reg)
{
   return reg.header(h_Contacts).front();
}

TEST_F(SippRegistration, RefreshesBeforeTheGrantedExpiryAndRemovesItsOwnContactsOnEnd)
{
   startRegistrar({{200, {"$contact;expires=2"}},
                   {200, {"$contact;expires=2"}},
                   {200, {"$contact"}, "Expires: 0"}});
   auto profile = registrarAccount();
   // A handler that throws does not stop the refreshes.
   handler.onSuccessDo = [&](ClientRegistrationHandle)
   {
      if (handler.count(Event::Success) == 1)
      {
         throw std::runtime_error("handler fault");
      }
   };
   registerAccount(profile, 60);

   ASSERT_TRUE(waitFor(Event::Success, 2)) << registrar->diagnostics();
   const Event first = handler.events[0];
   const Event second = *handler.last(Event::Success);
   ASSERT_TRUE(second.handle.isValid());
   EXPECT_EQ(second.handle->getExpires(), 2u);
   // Granted 2 s: the refresh comes about a second later, well before expiry.
   const auto gap = second.when - first.when;
   EXPECT_GE(gap, 800ms);
   EXPECT_LE(gap, 1900ms);

   second.handle->end();
   ASSERT_TRUE(waitFor(Event::Removed, 1)) << registrar->diagnostics();
   EXPECT_FALSE(second.handle.isValid());
   EXPECT_EQ(registrarDone(), 0) << registrar->diagnostics();
   EXPECT_TRUE(runUntil([&] { return dum->dialogSetCount() == 0; }, 2s));

   auto regs = registers();
   ASSERT_EQ(regs.size(), 3u);
   // myContacts is the Contact as it went on the wire, parameters included.
   ASSERT_EQ(handler.lastContacts.size(), 1u);
   const NameAddr& mine = handler.lastContacts.front();
   const NameAddr& wire = contactOf(*regs[0]);
   EXPECT_EQ(mine.uri(), wire.uri());
   EXPECT_EQ(mine.uri().host(), wire.uri().host());
   EXPECT_EQ(mine.uri().port(), wire.uri().port());
   EXPECT_EQ(mine.uri().param(p_rinstance), wire.uri().param(p_rinstance));
   // The refresh and the unREGISTER continue the same registration.
   for (std::size_t i = 1; i < regs.size(); ++i)
   {
      EXPECT_EQ(regs[i]->header(h_CallId).value(), regs[0]->header(h_CallId).value());
      EXPECT_EQ(regs[i]->header(h_From).param(p_tag), regs[0]->header(h_From).param(p_tag));
      EXPECT_EQ(regs[i]->header(h_CSeq).sequence(), regs[0]->header(h_CSeq).sequence() + i);
      EXPECT_EQ(contactOf(*regs[i]).uri(), wire.uri());
   }
   EXPECT_EQ(regs[1]->header(h_Expires).value(), 60u);
   EXPECT_EQ(regs[2]->header(h_Expires).value(), 0u);
   EXPECT_EQ(contactOf(*regs[2]).param(p_expires), 0u);
}

// The application's own refreshes: the override host and port replace the
// Contact's, a new expiry is asked for, a forgotten flow changes nothing
// else, and the unREGISTER removes the contact last registered.
TEST_F(SippRegistration, RefreshesOnRequestWithOverrideHostAndNewExpiry)
{
   startRegistrar({{200, {"$contact;expires=60"}},
                   {200, {"$contact;expires=60"}, "Contact: <sip:alice@192\\.0\\.2\\.7:5999;"},
                   {200, {"$contact;expires=300"}, "Expires: 300"},
                   {200, {"$contact"}, "Expires: 0"}});
   auto profile = registrarAccount();
   handler.onSuccessDo = [&](ClientRegistrationHandle h)
   {
      switch (handler.count(Event::Success))
      {
         case 1:
            // Without an override nothing happens; with one, a refresh.
            h->refreshWithOverrideHost();
            profile->setOverrideHostAndPort(Uri(Data("sip:192.0.2.7:5999")));
            h->refreshWithOverrideHost();
            break;
         case 2:
            h->clearNetworkAssociation();
            h->requestRefresh(300);
            break;
         default:
            h->end();
      }
   };
   registerAccount(profile, 60);
   ASSERT_TRUE(waitFor(Event::Removed, 1)) << registrar->diagnostics();
   EXPECT_EQ(handler.count(Event::Success), 3);
   EXPECT_EQ(registrarDone(), 0) << registrar->diagnostics();

   auto regs = registers();
   ASSERT_EQ(regs.size(), 4u);
   const Data rinstance = contactOf(*regs[0]).uri().param(p_rinstance);
   const UInt32 asked[] = {60, 60, 300, 0};
   for (std::size_t i = 0; i < regs.size(); ++i)
   {
      SCOPED_TRACE(i);
      const Uri& contact = contactOf(*regs[i]).uri();
      EXPECT_EQ(contact.param(p_rinstance), rinstance);
      EXPECT_EQ(regs[i]->header(h_Expires).value(), asked[i]);
      if (i > 0)
      {
         EXPECT_EQ(contact.host(), "192.0.2.7");
         EXPECT_EQ(contact.port(), 5999);
      }
   }
   EXPECT_EQ(handler.lastContacts.front().uri(), contactOf(*regs[2]).uri());
}

// A REGISTER that asks for no time keeps nothing bound: no refresh follows
// (where a refresh timer of zero would send again and again), and end()
// still sends its unREGISTER.
TEST_F(SippRegistration, NothingBoundMeansNoRefresh)
{
   startRegistrar({{200, {"$contact"}}, {200, {"$contact"}, "Expires: 0"}});
   auto profile = registrarAccount();
   registerAccount(profile, 0);
   ASSERT_TRUE(waitFor(Event::Success, 1)) << registrar->diagnostics();
   ClientRegistrationHandle h = handler.last(Event::Success)->handle;
   EXPECT_EQ(h->getExpires(), 0u);
   runFor(1500ms);
   EXPECT_EQ(handler.count(Event::Success), 1);
   h->end();
   ASSERT_TRUE(waitFor(Event::Removed, 1)) << registrar->diagnostics();
   EXPECT_EQ(registrarDone(), 0) << registrar->diagnostics();
}

// A handler that declines the automatic refresh lets the binding lapse: no
// REGISTER follows and the usage ends.
TEST_F(SippRegistration, DeclinedRefreshSendsNothingAndEndsTheUsage)
{
   startRegistrar({{200, {"$contact;expires=2"}, "", 0}, {0, {}, "", 1}});
   auto profile = registrarAccount();
   handler.refreshAnswer = false;
   auto reg = registerAccount(profile, 60);
   ASSERT_TRUE(waitFor(Event::RefreshAsked, 1, 4s)) << registrar->diagnostics();
   EXPECT_EQ(handler.lastRefreshRequest, reg->header(h_CSeq).sequence());
   EXPECT_FALSE(handler.last(Event::RefreshAsked)->handle.isValid());
   runFor(300ms);
   EXPECT_EQ(dum->dialogSetCount(), 0u);
   registrar->stop();
   EXPECT_EQ(registers().size(), 1u);
}

// Shutdown against a registrar that answers the REGISTER but not the
// unREGISTER: the stack's time-out fails the unREGISTER (onFailure, never
// onRemoved, no retry question) and the shutdown completes after it.
TEST_F(SippRegistration, ShutdownCompletesWhenTheUnregisterTimesOut)
{
   struct Done : DumShutdownHandler
   {
      void onDumCanBeDeleted() override { done = true; }
      bool done = false;
   } shutdownHandler;

   startRegistrar({{200, {"$contact;expires=60"}}, {0, {}, "Expires: 0", 3000}});
   auto profile = registrarAccount();
   handler.retryAnswer = 0;
   registerAccount(profile, 60);
   ASSERT_TRUE(waitFor(Event::Success, 1)) << registrar->diagnostics();

   dum->shutdown(&shutdownHandler);
   handler.last(Event::Success)->handle->end();
   const auto started = Clock::now();
   ASSERT_TRUE(runUntil([&] { return shutdownHandler.done; }, 6s));
   // 64 * T1 of the shortened timers.
   EXPECT_GE(Clock::now() - started, 2000ms);
   EXPECT_EQ(handler.count(Event::Removed), 0);
   ASSERT_EQ(handler.count(Event::Failure), 1);
   EXPECT_EQ(handler.last(Event::Failure)->code, 408);
   EXPECT_EQ(handler.count(Event::RetryAsked), 0);
   EXPECT_EQ(dum->dialogSetCount(), 0u);
}

// First answers: failures, answers handled inside (Min-Expires, digest)
// and a success with unreadable expiries. The handler answers -1 to any
// retry question, so a failure ends the usage.
struct AnswerCase
{
   const char* name;
   int code;
   std::vector<std::string> headers;
   // The registrar's second step, when the answer leads to a new REGISTER.
   std::optional<RegistrarStep> retry;
   bool fails;
   int retrySecondsOffered; // when it fails
   UInt32 grantedExpires;   // when it succeeds
};

void PrintTo(const AnswerCase& c, std::ostream* os)
{
   *os << c.name;
}

const AnswerCase kAnswers[] = {
   {"423 with Min-Expires retried at once with it",
    423,
    {"Min-Expires: 120"},
    RegistrarStep{200, {"$contact;expires=120"}, "Expires: 120"},
    false,
    0,
    120},
   {"401 answered with the account's credential",
    401,
    {"WWW-Authenticate: Digest realm=\"sipp\", nonce=\"4711\", algorithm=MD5"},
    RegistrarStep{200, {"$contact;expires=90"}, "Authorization: Digest .*username=\"alice\""},
    false,
    0,
    90},
   {"a second 401 for the same nonce fails",
    401,
    {"WWW-Authenticate: Digest realm=\"sipp\", nonce=\"4711\", algorithm=MD5"},
    RegistrarStep{401, {"WWW-Authenticate: Digest realm=\"sipp\", nonce=\"4711\", algorithm=MD5"}},
    true,
    kProfileRetrySeconds,
    0},
   {"423 without Min-Expires fails", 423, {}, std::nullopt, true, kProfileRetrySeconds, 0},
   {"423 whose Min-Expires is not above what we asked fails",
    423,
    {"Min-Expires: 30"},
    std::nullopt,
    true,
    kProfileRetrySeconds,
    0},
   {"2xx with unreadable expiries keeps what we asked",
    200,
    {"$contact;expires=later", "Expires: soon"},
    std::nullopt,
    false,
    0,
    60},
   {"503 offers its Retry-After", 503, {"Retry-After: 5"}, std::nullopt, true, 5, 0},
   {"403 offers the profile's retry time", 403, {}, std::nullopt, true, kProfileRetrySeconds, 0},
   {"302 is a failure for a registration",
    302,
    {"Contact: <sip:elsewhere@127.0.0.1:9>"},
    std::nullopt,
    true,
    kProfileRetrySeconds,
    0},
};

class SippAnswers : public SippRegistration, public ::testing::WithParamInterface<AnswerCase>
{
};

TEST_P(SippAnswers, FirstAnswerIsHandledInsideOrReportedAsFailureThenRetryQuestion)
{
   const AnswerCase& c = GetParam();
   std::vector<RegistrarStep> steps{{c.code, c.headers}};
   if (c.retry)
   {
      steps.push_back(*c.retry);
   }
   if (!c.fails)
   {
      steps.push_back({200, {"$contact"}, "Expires: 0"});
   }
   startRegistrar(steps);
   dum->setClientAuthManager(std::make_unique<ClientAuthManager>());
   auto profile = registrarAccount();
   profile->setDigestCredential("sipp", "alice", "secret");
   handler.retryAnswer = -1;
   registerAccount(profile, 60);

   if (!c.fails)
   {
      ASSERT_TRUE(waitFor(Event::Success, 1)) << registrar->diagnostics();
      EXPECT_EQ(handler.count(Event::Failure), 0);
      EXPECT_EQ(handler.count(Event::RetryAsked), 0);
      ClientRegistrationHandle h = handler.last(Event::Success)->handle;
      EXPECT_EQ(h->getExpires(), c.grantedExpires);
      h->end();
      ASSERT_TRUE(waitFor(Event::Removed, 1)) << registrar->diagnostics();
      EXPECT_EQ(registrarDone(), 0) << registrar->diagnostics();
      return;
   }

   ASSERT_TRUE(waitFor(Event::RetryAsked, 1)) << registrar->diagnostics();
   ASSERT_EQ(handler.events.size(), 2u);
   EXPECT_EQ(handler.events[0].kind, Event::Failure);
   EXPECT_EQ(handler.events[0].code, c.code);
   EXPECT_EQ(handler.events[1].kind, Event::RetryAsked);
   EXPECT_EQ(handler.events[1].retrySeconds, c.retrySecondsOffered);
   // -1: no retry, the usage and its dialog set are gone.
   EXPECT_FALSE(handler.events[1].handle.isValid());
   EXPECT_TRUE(runUntil([&] { return dum->dialogSetCount() == 0; }, 2s));
   EXPECT_EQ(registrarDone(), 0) << registrar->diagnostics();
   EXPECT_EQ(registers().size(), c.retry ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Registrar, SippAnswers, ::testing::ValuesIn(kAnswers),
                         [](const ::testing::TestParamInfo<AnswerCase>& info)
                         { return "case" + std::to_string(info.index); });

// A registrar that never answers: the stack's own 408 reaches onFailure,
// then onRequestRetry, whose answer is honoured.
struct SilentCase
{
   const char* name;
   int answer;
   bool retried;
   std::chrono::milliseconds minDelay;
   std::chrono::milliseconds maxDelay;
};

void PrintTo(const SilentCase& c, std::ostream* os)
{
   *os << c.name;
}

const SilentCase kSilent[] = {
   {"-1 gives up", -1, false, 0ms, 0ms},
   {"0 retries at once", 0, true, 0ms, 700ms},
   {"1 retries after a second", 1, true, 950ms, 2500ms},
};

class SilentRegistrar : public SippRegistration, public ::testing::WithParamInterface<SilentCase>
{
};

TEST_P(SilentRegistrar, TimeoutIsAFailureAndTheRetryAnswerIsHonoured)
{
   const SilentCase& c = GetParam();
   if (c.retried)
   {
      startRegistrar({{0, {}}, {200, {"$contact;expires=60"}}});
   }
   else
   {
      startRegistrar({{0, {}, "", 1500}});
   }
   auto profile = registrarAccount();
   handler.retryAnswer = c.answer;
   registerAccount(profile, 60);

   // 64 * T1 of the shortened timers.
   ASSERT_TRUE(waitFor(Event::RetryAsked, 1, 6s)) << registrar->diagnostics();
   ASSERT_GE(handler.events.size(), 2u);
   EXPECT_EQ(handler.events[0].kind, Event::Failure);
   EXPECT_EQ(handler.events[0].code, 408);
   EXPECT_EQ(handler.events[1].kind, Event::RetryAsked);
   EXPECT_EQ(handler.events[1].code, 408);
   EXPECT_EQ(handler.events[1].retrySeconds, kProfileRetrySeconds);
   const auto asked = handler.events[1].when;

   if (c.retried)
   {
      ASSERT_TRUE(waitFor(Event::Success, 1, 4s)) << registrar->diagnostics();
      const auto delay = handler.last(Event::Success)->when - asked;
      EXPECT_GE(delay, c.minDelay);
      EXPECT_LE(delay, c.maxDelay);
      EXPECT_EQ(registrarDone(), 0) << registrar->diagnostics();
      EXPECT_EQ(registers().size(), 2u);
   }
   else
   {
      runFor(1000ms);
      EXPECT_FALSE(handler.events[1].handle.isValid());
      EXPECT_EQ(handler.count(Event::Failure), 1);
      EXPECT_EQ(dum->dialogSetCount(), 0u);
      EXPECT_EQ(registrarDone(), 0) << registrar->diagnostics();
      EXPECT_EQ(registers().size(), 1u);
   }
}

INSTANTIATE_TEST_SUITE_P(Registrar, SilentRegistrar, ::testing::ValuesIn(kSilent),
                         [](const ::testing::TestParamInfo<SilentCase>& info)
                         { return "case" + std::to_string(info.index); });

// end() while a REGISTER is in flight: the answer comes first, then the
// unREGISTER, answered with onRemoved. Once for the first REGISTER (ended
// through its AppDialogSet, before the usage exists) and once for a
// refresh.
TEST_F(SippRegistration, EndWhileARegisterIsInFlightRemovesAfterItsAnswer)
{
   for (bool duringRefresh : {false, true})
   {
      SCOPED_TRACE(duringRefresh ? "during a refresh" : "during the first REGISTER");
      handler.events.clear();
      std::vector<RegistrarStep> steps{{200, {"$contact;expires=60"}}};
      if (duringRefresh)
      {
         steps.push_back({200, {"$contact;expires=60"}});
      }
      steps.push_back({200, {"$contact"}, "Expires: 0"});
      startRegistrar(steps);
      auto profile = registrarAccount();

      if (duringRefresh)
      {
         handler.onSuccessDo = [&](ClientRegistrationHandle h)
         {
            if (handler.count(Event::Success) == 1)
            {
               h->requestRefresh();
               h->end();
               h->end();
            }
         };
         registerAccount(profile, 60);
      }
      else
      {
         auto* app = new AppDialogSet(*dum);
         dum->send(dum->makeRegistration(profile->getDefaultFrom(), profile, 60, app));
         app->end();
      }

      ASSERT_TRUE(waitFor(Event::Removed, 1)) << registrar->diagnostics();
      EXPECT_EQ(handler.count(Event::Failure), 0);
      EXPECT_EQ(registrarDone(), 0) << registrar->diagnostics();
      EXPECT_TRUE(runUntil([&] { return dum->dialogSetCount() == 0; }, 2s));
      auto regs = registers();
      ASSERT_EQ(regs.size(), duringRefresh ? 3u : 2u);
      EXPECT_EQ(regs.back()->header(h_Expires).value(), 0u);
      handler.onSuccessDo = nullptr;
   }
}

// Flow bookkeeping per transport: the answer's source is kept, its flow
// gets keep-alives at the profile's interval while registered, and they
// stop when the usage ends.
class SippFlows : public SippRegistration, public ::testing::WithParamInterface<TransportType>
{
protected:
   SippFlows() : SippRegistration(GetParam()) {}
};

TEST_P(SippFlows, KeepAliveFollowsTheRegistrationsFlow)
{
   dum->setKeepAliveManager(std::make_unique<KeepAliveManager>());
   startRegistrar({{200, {"$contact;expires=60"}}, {200, {"$contact"}, "Expires: 0"}});
   auto profile = registrarAccount();
   profile->setKeepAliveTimeForDatagram(11);
   profile->setKeepAliveTimeForStream(13);
   registerAccount(profile, 60);

   ASSERT_TRUE(waitFor(Event::Success, 1)) << registrar->diagnostics();
   ClientRegistrationHandle h = handler.last(Event::Success)->handle;
   const Tuple flow = h->getLastResponseSource();
   EXPECT_EQ(flow.getType(), GetParam());
   EXPECT_EQ(flow.getPort(), registrar->port());
   EXPECT_EQ(flow.getFlowKey() != 0, GetParam() == TCP);
   KeepAliveManager* keepAlive = dum->getKeepAliveManager();
   EXPECT_EQ(keepAlive->useCount(flow), 1);
   EXPECT_EQ(keepAlive->intervalSeconds(flow), GetParam() == TCP ? 13 : 11);
   // The transport completed the Contact (with its transport parameter on
   // TCP); myContacts shows it as it went out.
   {
      auto regs = registers();
      ASSERT_EQ(regs.size(), 1u);
      ASSERT_EQ(h->myContacts().size(), 1u);
      const Uri& mine = h->myContacts().front().uri();
      EXPECT_EQ(mine, contactOf(*regs[0]).uri());
      EXPECT_EQ(mine.exists(p_transport), GetParam() == TCP);
   }

   h->end();
   ASSERT_TRUE(waitFor(Event::Removed, 1)) << registrar->diagnostics();
   EXPECT_EQ(keepAlive->useCount(flow), 0);
   EXPECT_EQ(registrarDone(), 0) << registrar->diagnostics();
}

INSTANTIATE_TEST_SUITE_P(Transports, SippFlows, ::testing::Values(UDP, TCP),
                         [](const ::testing::TestParamInfo<TransportType>& info)
                         { return info.param == UDP ? std::string("udp") : std::string("tcp"); });

class SippTcpRegistration : public SippRegistration
{
protected:
   SippTcpRegistration() : SippRegistration(TCP) {}
};

// Over TCP the registrar going away is a terminated flow: the handler hears
// of it and the default reaction refreshes (and fails against nobody).
TEST_F(SippTcpRegistration, ALostConnectionIsTheRegistrationsFlowTerminated)
{
   startRegistrar({{200, {"$contact;expires=60"}}});
   auto profile = registrarAccount();
   handler.retryAnswer = -1;
   registerAccount(profile, 60);
   ASSERT_TRUE(waitFor(Event::Success, 1)) << registrar->diagnostics();
   // The scenario is through: SIPp exits and its connection closes.
   EXPECT_EQ(registrarDone(), 0) << registrar->diagnostics();

   ASSERT_TRUE(waitFor(Event::FlowTerminated, 1, 5s));
   // The default reaction refreshes at once; nobody listens any more.
   ASSERT_TRUE(waitFor(Event::RetryAsked, 1, 6s));
   const Event& failure = *handler.last(Event::Failure);
   EXPECT_TRUE(failure.code == 503 || failure.code == 408) << failure.code;
   EXPECT_TRUE(runUntil([&] { return dum->dialogSetCount() == 0; }, 2s));
}

} // namespace
