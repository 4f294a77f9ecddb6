// Our DUM registering against a real registrar: Kamailio from the system's
// packages, started by the test with its own configuration on 127.0.0.1.
// What Kamailio received is read back from its log, one line per request.

#include "registration_fixture.h"

#include "sipstack/dum/ClientAuthManager.h"
#include "sipstack/dum/DumShutdownHandler.h"
#include "tests/support/KamailioRunner.h"
#include "tests/support/RawSipPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <set>
#include <string>

using namespace std::chrono_literals;
using registration_test::Event;
using tovrin::test::KamailioConfig;
using tovrin::test::KamailioRequest;
using tovrin::test::KamailioRunner;
using tovrin::test::PeerTransport;
using tovrin::test::RawSipPeer;

namespace
{

// One transport and challenge style. The name becomes the suffix of the generated test name, so it
// must be unique and hold only letters, digits and underscores.
struct KamailioCase
{
   const char* name;
   resip::TransportType type;
   bool qop; // challenges with qop="auth"
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const KamailioCase& c, std::ostream* os)
{
   *os << c.name;
}

const KamailioCase kCases[] = {
   {"udp", resip::UDP, false},
   {"tcp", resip::TCP, false},
   {"udp_qop", resip::UDP, true},
   {"tcp_qop", resip::TCP, true},
};

// The expiry a REGISTER asked for: its Expires header, else the Contact's
// expires parameter; -1 without either.
int askedExpires(const KamailioRequest& r)
{
   // The text "<null>" is treated like an empty field: neither counts as an Expires header, and
   // the Contact is looked at instead.
   if (r.expires != "<null>" && !r.expires.empty())
   {
      return std::atoi(r.expires.c_str());
   }
   const auto at = r.contact.find("expires=");
   // The 8 skips "expires=" itself, and atoi stops at the first character that isn't a digit:
   // "...;expires=4;x=1" gives 4.
   return at == std::string::npos ? -1 : std::atoi(r.contact.c_str() + at + 8);
}

// REGISTERs of one Call-ID, retransmissions left out (one per CSeq).
std::vector<KamailioRequest> distinctRegisters(const KamailioRunner& kamailio, const std::string& user = {})
{
   std::vector<KamailioRequest> result;
   std::set<std::string> seen;
   for (auto& r : kamailio.receivedRequests("REGISTER"))
   {
      // An empty user keeps the requests of all accounts; otherwise the Contact must hold the
      // user, as in "sip:alice@".
      if (!user.empty() && r.contact.find("sip:" + user + "@") == std::string::npos)
      {
         continue;
      }
      // insert() reports false for a pair already seen, so the first copy is kept and the order of
      // arrival stays. A retry with credentials has a new CSeq and therefore counts as a request
      // of its own.
      if (seen.insert(r.callId + " " + r.cseq).second)
      {
         result.push_back(r);
      }
   }
   return result;
}

std::string describe(const std::vector<KamailioRequest>& requests)
{
   std::string text;
   for (const auto& r : requests)
   {
      text += r.method + " " + r.cseq + " " + r.transport + " user=" + r.authUser + " expires=" + r.expires +
              " contact=" + r.contact + "\n";
   }
   return text;
}

// Notes that the DUM has finished and at what moment, on the same clock as the handler's events so
// that the two can be compared. The time means nothing until done is true.
class ShutdownRecorder : public resip::DumShutdownHandler
{
public:
   void onDumCanBeDeleted() override
   {
      done = true;
      when = registration_test::Clock::now();
   }
   bool done = false;
   registration_test::Clock::time_point when;
};

class KamailioRegistrationTest : public registration_test::RegistrationFixture,
                                 public ::testing::WithParamInterface<KamailioCase>
{
protected:
   // The parameter can be read here because GoogleTest sets it before it constructs the fixture.
   KamailioRegistrationTest() : RegistrationFixture(GetParam().type) {}

   void SetUp() override
   {
      if (!KamailioRunner::available())
      {
         // Skipping returns from SetUp() at once, so no stack is started and the test body doesn't
         // run. TearDown() is still called, so stopNode() then meets a node that was never
         // started.
         GTEST_SKIP() << "kamailio is not installed (" << KamailioRunner::kProgram << ")";
      }
      RegistrationFixture::SetUp();
      // Has to follow the base SetUp(), which starts the stack and then uses dum. The manager
      // answers a 401 with the digest credential of the profile; the tests below count on that
      // second REGISTER.
      dum->setClientAuthManager(std::make_unique<resip::ClientAuthManager>());
   }

   // A registrar and proxy for alice and bob; the proxy lets a test see
   // whether a binding exists by sending a MESSAGE to the user.
   void startKamailio(unsigned minExpires)
   {
      // Call this before kamailioAccount() and probeBinding(): both read the port from the runner
      // created here.
      KamailioConfig config;
      config.users = {{"alice", "alice-secret"}, {"bob", "bob-secret"}};
      config.minExpires = minExpires;
      // Well above the 3, 4 and 60 seconds the tests ask for, so only the lower limit ever changes
      // an expiry.
      config.maxExpires = 3600;
      config.challengeWithQop = GetParam().qop;
      config.proxy = true;
      kamailio = std::make_unique<KamailioRunner>(config);
      ASSERT_TRUE(kamailio->start()) << kamailio->error();
   }

   resip::SharedPtr<resip::UserProfile> kamailioAccount(const char* user, const char* password)
   {
      auto profile = account(kamailio->port(), user);
      // The realm is Kamailio's domain, the host of the AOR.
      profile->setDigestCredential("127.0.0.1", user, password);
      return profile;
   }

   // Sends a MESSAGE for user through Kamailio from a bare socket and runs
   // the DUM until the final answer; its status code (0: none in time).
   // 404 means Kamailio holds no binding for the user.
   int probeBinding(const std::string& user)
   {
      // The probe goes over UDP even when the DUM registers over TCP; only the binding it leads to
      // uses the transport of the case.
      RawSipPeer peer(PeerTransport::Udp);
      if (!peer.connectTo(kamailio->port()))
      {
         return 0;
      }
      const std::string port = std::to_string(peer.localPort());
      // The number goes into branch, From tag and Call-ID, so a second probe in one test is a new
      // transaction and can't be mistaken for a retransmission of the first.
      const std::string id = std::to_string(++mProbes);
      // Content-Length has to match the body: "probe" is 5 bytes.
      const std::string request =
         "MESSAGE sip:" + user + "@127.0.0.1:" + std::to_string(kamailio->port()) + " SIP/2.0\r\n"
         "Via: SIP/2.0/UDP 127.0.0.1:" + port + ";rport;branch=z9hG4bK-probe-" + id + "\r\n"
         "Max-Forwards: 70\r\n"
         "From: <sip:probe@127.0.0.1>;tag=probe" + id + "\r\n"
         "To: <sip:" + user + "@127.0.0.1>\r\n"
         "Call-ID: probe-" + id + "@127.0.0.1\r\n"
         "CSeq: 1 MESSAGE\r\n"
         "Content-Type: text/plain\r\n"
         "Content-Length: 5\r\n\r\nprobe";
      if (!peer.send(request))
      {
         return 0;
      }
      int code = 0;
      // The DUM must keep running while the probe waits, since the forwarded MESSAGE reaches this
      // same thread's DUM. Each receive is kept to 5 ms for that reason.
      runUntil(
         [&] {
            const std::string answer = peer.receive(5ms);
            // Character 8 is the first digit of the status code, and a 1 there marks a provisional
            // answer. "SIP/2.0 100 Trying" is passed over, while "SIP/2.0 404 Not Found" sets code
            // to 404 and ends the wait.
            if (answer.rfind("SIP/2.0 ", 0) == 0 && answer.compare(8, 1, "1") != 0)
            {
               code = std::atoi(answer.c_str() + 8);
            }
            return code != 0;
         },
         8s);
      return code;
   }

   // Destroyed with the fixture, after TearDown() has stopped the node, so the runner outlives the
   // stack that talks to it.
   std::unique_ptr<KamailioRunner> kamailio;

private:
   int mProbes = 0;
};

TEST_P(KamailioRegistrationTest, RegistersWithDigestRefreshesAndUnregisters)
{
   // The minimum of 2 lies below the 4 seconds asked for, so the expiry is accepted as it stands.
   startKamailio(2);
   registerAccount(kamailioAccount("alice", "alice-secret"), 4);

   ASSERT_TRUE(runUntil([&] { return handler.count(Event::Success) >= 1; }, 5s))
      << describe(distinctRegisters(*kamailio)) << kamailio->logText();
   EXPECT_EQ(handler.last(Event::Success)->code, 200);
   // The handle is copied out because last() points into the events vector, which may move its
   // elements when a later callback is recorded.
   resip::ClientRegistrationHandle h = handler.last(Event::Success)->handle;
   ASSERT_TRUE(h.isValid());
   EXPECT_EQ(h->getExpires(), 4u);

   // Challenged once, then accepted with alice's credentials on one Call-ID.
   auto registers = distinctRegisters(*kamailio);
   // The list is read right after the first success, before a refresh is due: one REGISTER without
   // credentials and one with them.
   ASSERT_EQ(registers.size(), 2u) << describe(registers);
   EXPECT_EQ(registers[0].authUser, "<null>");
   EXPECT_EQ(registers[1].authUser, "alice");
   EXPECT_EQ(registers[0].callId, registers[1].callId);
   const std::string wanted = GetParam().type == resip::UDP ? "udp" : "tcp";
   EXPECT_EQ(registers[1].transport, wanted);

   // Kamailio now routes to us.
   EXPECT_NE(probeBinding("alice"), 404);

   // The refresh comes before the 4 s run out, still on the same Call-ID.
   ASSERT_TRUE(runUntil([&] { return handler.count(Event::Success) >= 2; }, 6s))
      << describe(distinctRegisters(*kamailio));
   registers = distinctRegisters(*kamailio);
   // At least three, not exactly: the challenge round made two, and a refresh that is challenged
   // anew adds more than one. The checks below therefore look at the last request.
   ASSERT_GE(registers.size(), 3u);
   EXPECT_EQ(registers.back().callId, registers[0].callId);
   EXPECT_EQ(registers.back().authUser, "alice");
   EXPECT_EQ(askedExpires(registers.back()), 4) << describe(registers);

   ASSERT_TRUE(h.isValid());
   // Unregisters: the REGISTER this causes asks for an expiry of 0, and its 200 comes back as
   // Removed, not as another Success.
   h->end();
   ASSERT_TRUE(runUntil([&] { return handler.count(Event::Removed) == 1; }, 5s))
      << describe(distinctRegisters(*kamailio));
   EXPECT_EQ(handler.last(Event::Removed)->code, 200);
   registers = distinctRegisters(*kamailio);
   EXPECT_EQ(askedExpires(registers.back()), 0) << describe(registers);
   EXPECT_EQ(handler.count(Event::Failure), 0);

   // The binding is gone at Kamailio.
   EXPECT_EQ(probeBinding("alice"), 404);
}

TEST_P(KamailioRegistrationTest, WrongPasswordFailsWithOneAuthenticatedRetryOnly)
{
   startKamailio(2);
   // A negative answer means give up, so the 401 goes on from onRequestRetry to onFailure. Any
   // other answer would start a new attempt and spoil the counts below.
   handler.retryAnswer = -1;
   registerAccount(kamailioAccount("alice", "not-alices-password"), 60);

   ASSERT_TRUE(runUntil([&] { return handler.count(Event::Failure) >= 1; }, 5s))
      << describe(distinctRegisters(*kamailio));
   // Long enough for a looping retry to show.
   runFor(1500ms);

   // Kamailio challenges a wrong digest again with 401.
   EXPECT_EQ(handler.count(Event::Failure), 1);
   EXPECT_EQ(handler.last(Event::Failure)->code, 401);
   EXPECT_EQ(handler.count(Event::RetryAsked), 1);
   EXPECT_EQ(handler.count(Event::Success), 0);
   const auto registers = distinctRegisters(*kamailio);
   // The first request has no credentials and the second has the wrong ones. A third would mean
   // that the DUM answered the repeated challenge with the same password again.
   ASSERT_EQ(registers.size(), 2u) << describe(registers);
   EXPECT_EQ(registers[0].authUser, "<null>");
   EXPECT_EQ(registers[1].authUser, "alice");
   EXPECT_EQ(probeBinding("alice"), 404);
}

TEST_P(KamailioRegistrationTest, IntervalTooBriefIsRetriedWithMinExpires)
{
   // The minimum of 10 lies above the 3 seconds asked for below, which makes Kamailio refuse the
   // interval and name its own minimum.
   startKamailio(10);
   registerAccount(kamailioAccount("bob", "bob-secret"), 3);

   ASSERT_TRUE(runUntil([&] { return handler.count(Event::Success) >= 1; }, 5s))
      << describe(distinctRegisters(*kamailio));
   // The DUM repeats the request by itself with the longer expiry, so the handler hears only of
   // the success.
   EXPECT_EQ(handler.count(Event::Failure), 0);
   resip::ClientRegistrationHandle h = handler.last(Event::Success)->handle;
   ASSERT_TRUE(h.isValid());
   EXPECT_EQ(h->getExpires(), 10u);
   const auto registers = distinctRegisters(*kamailio);
   // Only a lower bound, since digest challenges add REGISTERs of their own between the refusal
   // and the success.
   ASSERT_GE(registers.size(), 2u);
   EXPECT_EQ(askedExpires(registers.back()), 10) << describe(registers);
   // Shows that the short expiry really went out first. Without this, a DUM that asked for 10 from
   // the start would pass too.
   bool askedTooBrief = false;
   for (const auto& r : registers)
   {
      askedTooBrief = askedTooBrief || askedExpires(r) == 3;
   }
   EXPECT_TRUE(askedTooBrief) << describe(registers);
}

TEST_P(KamailioRegistrationTest, ShutdownCompletesAfterEveryUnregisterIsAnswered)
{
   startKamailio(2);
   // With 60 seconds no refresh falls into the test, so the two Success events are one for each
   // account and yield exactly two handles.
   registerAccount(kamailioAccount("alice", "alice-secret"), 60);
   registerAccount(kamailioAccount("bob", "bob-secret"), 60);
   ASSERT_TRUE(runUntil([&] { return handler.count(Event::Success) >= 2; }, 5s))
      << describe(distinctRegisters(*kamailio));
   std::vector<resip::ClientRegistrationHandle> handles;
   for (const Event& e : handler.events)
   {
      if (e.kind == Event::Success) handles.push_back(e.handle);
   }
   ASSERT_EQ(handles.size(), 2u);

   ShutdownRecorder shutdown;
   // Asked for while both registrations are still alive, so the DUM can't finish before the two
   // end() calls below are answered. The recorder is called back later and must live until then.
   dum->shutdown(&shutdown);
   for (auto& h : handles)
   {
      ASSERT_TRUE(h.isValid());
      h->end();
   }
   ASSERT_TRUE(runUntil([&] { return shutdown.done; }, 8s)) << describe(distinctRegisters(*kamailio));

   EXPECT_EQ(handler.count(Event::Removed), 2);
   for (const Event& e : handler.events)
   {
      if (e.kind == Event::Removed)
      {
         // Equal times are allowed, because the last removal and the end of the shutdown can fall
         // on the same clock reading.
         EXPECT_LE(e.when, shutdown.when);
      }
   }
   for (const char* user : {"alice", "bob"})
   {
      SCOPED_TRACE(user);
      // Both accounts share one log with their requests mixed, so each user's own last REGISTER
      // has to be picked out before its expiry is checked.
      const auto registers = distinctRegisters(*kamailio, user);
      ASSERT_FALSE(registers.empty());
      EXPECT_EQ(askedExpires(registers.back()), 0) << describe(registers);
   }
   for (auto& h : handles)
   {
      // The usages are gone once their removal has been reported; the handles notice this, where a
      // plain pointer would dangle.
      EXPECT_FALSE(h.isValid());
   }
}

// The case name ends the test name, as in Transports/KamailioRegistrationTest.<test>/tcp_qop.
INSTANTIATE_TEST_SUITE_P(Transports, KamailioRegistrationTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
