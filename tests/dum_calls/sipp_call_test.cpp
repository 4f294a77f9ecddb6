// Calls between our DUM and SIPp on 127.0.0.1. As the caller we meet SIPp
// callees that ring then answer, fork, retransmit their 200 and send an
// offerless re-INVITE; each flow's callbacks are compared and SIPp's trace
// shows what went on the wire (ACKs, the BYE's dialog). As the callee we
// answer SIPp's own caller scenario for many calls over UDP and TCP.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/dum_calls/answering_app.h"
#include "tests/dum_calls/call_scenarios.h"
#include "tests/dum_invite/call_app.h"
#include "tests/dum_invite/dialog_sets.h"
#include "tests/dum/dum_node.h"
#include "tests/support/SippRunner.h"
#include "tests/support/SippTrace.h"
#include "tests/support/TempDir.h"

using namespace std::chrono_literals;
using namespace resip;
using calls_test::AnsweringApp;
using invite_test::CallApp;
using tovrin::test::PeerTransport;
using tovrin::test::SippOptions;
using tovrin::test::SippRunner;

namespace
{

// CallApp offers "<side>-offer" when asked; this one names its re-offer.
class ReOfferingCaller : public CallApp
{
public:
   ReOfferingCaller() : CallApp("caller") {}
   void onOfferRequired(InviteSessionHandle h, const SipMessage&) override
   {
      events.add("offerRequired");
      h->provideOffer(invite_test::sdpNamed("caller-reoffer"));
   }
};

std::size_t countOf(const std::vector<std::string>& events, const std::string& event)
{
   return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
}

std::string joined(const std::vector<std::string>& events)
{
   std::string text;
   for (const auto& e : events)
   {
      text += e + " ";
   }
   return text;
}

// Requests of a method SIPp received, retransmissions included.
std::vector<std::unique_ptr<SipMessage>> everyReceived(const SippRunner& sipp, MethodTypes method)
{
   std::vector<std::unique_ptr<SipMessage>> found;
   for (auto& msg : tovrin::test::tracedMessages(sipp.messageTrace(), true))
   {
      if (msg->isRequest() && msg->method() == method)
      {
         found.push_back(std::move(msg));
      }
   }
   return found;
}

// One value of the last row of SIPp's statistics file (-trace_stat), -1
// when the column or the file is missing.
long lastStatistic(const std::string& csv, const std::string& column)
{
   std::istringstream lines(csv);
   std::string header;
   std::string line;
   std::string last;
   std::getline(lines, header);
   while (std::getline(lines, line))
   {
      if (!line.empty())
      {
         last = line;
      }
   }
   auto split = [](const std::string& text) {
      std::vector<std::string> cells;
      std::string cell;
      std::istringstream in(text);
      while (std::getline(in, cell, ';'))
      {
         cells.push_back(cell);
      }
      return cells;
   };
   const auto names = split(header);
   const auto values = split(last);
   for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
   {
      if (names[i] == column)
      {
         return std::stol(values[i]);
      }
   }
   return -1;
}

class SippCallTest : public ::testing::Test
{
protected:
   SippCallTest()
   {
      tcpPort = node.stack->addTransport(TCP, 0, V4, false, "127.0.0.1")->port();
      node.profile->setDefaultFrom(node.aor("alice"));
   }

   void SetUp() override
   {
      if (!SippRunner::available())
      {
         GTEST_SKIP() << "sipp is not installed";
      }
   }

   // Apps first: they outlive the node whose DUM thread calls them.
   ReOfferingCaller caller;
   AnsweringApp callee;
   dum_test::DumNode node;
   int tcpPort = 0;
};

// --- our DUM calls a SIPp callee ---

struct CallerCase
{
   const char* name;
   PeerTransport transport;
   std::function<std::string()> scenario;
   // The event after which the call is ended from our side.
   const char* lastBeforeEnd;
   std::vector<std::string> events;
   const char* dialogTag; // the To tag of our ACKs and BYE
   std::size_t acks;      // ACKs SIPp receives, re-sent ones included
};

void PrintTo(const CallerCase& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kRangAndAnswered = {"newSession", "provisional:180", "connected",
                                                   "answer:sipp-answer", "terminated:LocalBye"};

const CallerCase kCallerCases[] = {
   {"RingThenAnswerUdp", PeerTransport::Udp,
    [] { return calls_sipp::ringThenAnswerScenario("sipp-answer"); }, "answer:sipp-answer",
    kRangAndAnswered, "callee", 1},
   {"RingThenAnswerTcp", PeerTransport::Tcp,
    [] { return calls_sipp::ringThenAnswerScenario("sipp-answer"); }, "answer:sipp-answer",
    kRangAndAnswered, "callee", 1},
   // The early dialog of forkA never answers and goes when forkB takes the call.
   {"ForkedRingingOneAnswers", PeerTransport::Udp,
    [] { return calls_sipp::forkedAnswerScenario("sipp-answer"); }, "answer:sipp-answer",
    {"newSession", "provisional:180", "newSession", "provisional:180", "connected",
     "answer:sipp-answer", "forkDestroyed", "terminated:LocalBye"},
    "forkB", 1},
   // Every copy of the 200 that reaches us is ACKed; the call is told once.
   {"Retransmitted200AckedEachTime", PeerTransport::Udp,
    [] { return calls_sipp::retransmitted200Scenario("sipp-answer", 3, 150); }, "answer:sipp-answer",
    {"newSession", "connected", "answer:sipp-answer", "terminated:LocalBye"}, "callee", 3},
   // A re-INVITE without SDP: we offer in the 200, SIPp answers in its ACK.
   {"OfferlessReInviteFromPeer", PeerTransport::Udp,
    [] { return calls_sipp::offerlessReInviteScenario("sipp-answer", "caller-reoffer", "sipp-reanswer"); },
    "answer:sipp-reanswer",
    {"newSession", "connected", "answer:sipp-answer", "offerRequired", "answer:sipp-reanswer",
     "terminated:LocalBye"},
    "callee", 1},
};

class SippCallerTest : public SippCallTest, public ::testing::WithParamInterface<CallerCase>
{
};

TEST_P(SippCallerTest, CallConnectsAndOurByeEndsIt)
{
   const CallerCase& c = GetParam();
   CallApp& app = caller;
   node.dum->setInviteSessionHandler(&app);
   node.start();

   SippOptions options;
   options.scenarioXml = c.scenario();
   options.transport = c.transport;
   options.timeoutSeconds = 10;
   SippRunner sipp(options);
   ASSERT_TRUE(sipp.start()) << sipp.error();
   ASSERT_TRUE(sipp.waitListening()) << sipp.diagnostics();

   const bool tcp = c.transport == PeerTransport::Tcp;
   node.run([&] {
      const SdpContents offer = invite_test::sdpNamed("caller-offer");
      const NameAddr target(Data("<sip:service@127.0.0.1:") + Data(int(sipp.port())) +
                            (tcp ? ";transport=tcp>" : ">"));
      node.dum->send(node.dum->makeInviteSession(target, node.profile, &offer));
   });
   ASSERT_TRUE(dum_test::waitFor(
      [&] {
         const auto events = app.events.items();
         return std::find(events.begin(), events.end(), c.lastBeforeEnd) != events.end();
      },
      8000))
      << joined(app.events.items()) << "\n" << sipp.diagnostics();
   // Every copy of the 200 is ACKed before the call ends.
   EXPECT_TRUE(dum_test::waitFor([&] { return everyReceived(sipp, ACK).size() >= c.acks; }, 5000))
      << sipp.messageTrace();
   node.run([&] {
      ASSERT_TRUE(app.current.isValid());
      EXPECT_TRUE(app.current->isConnected());
      app.current->end();
   });
   EXPECT_EQ(sipp.waitExit(8s), 0) << sipp.diagnostics();
   ASSERT_EQ(invite_test::settledDialogSetCount(node), 0u);
   node.stop();

   EXPECT_EQ(app.events.items(), c.events) << joined(app.events.items());
   const auto acks = everyReceived(sipp, ACK);
   EXPECT_EQ(acks.size(), c.acks) << sipp.messageTrace();
   for (const auto& ack : acks)
   {
      EXPECT_EQ(ack->header(h_To).param(p_tag), Data(c.dialogTag));
      EXPECT_EQ(ack->header(h_CSeq).sequence(), 1u);
   }
   const auto byes = tovrin::test::receivedRequests(sipp.messageTrace(), BYE);
   ASSERT_EQ(byes.size(), 1u) << sipp.messageTrace();
   EXPECT_EQ(byes.front()->header(h_To).param(p_tag), Data(c.dialogTag));
   // Nothing of ours went to the fork that never answered.
   for (const auto& msg : tovrin::test::tracedMessages(sipp.messageTrace(), true))
   {
      if (msg->isRequest() && msg->header(h_To).exists(p_tag))
      {
         EXPECT_EQ(msg->header(h_To).param(p_tag), Data(c.dialogTag)) << msg->brief();
      }
   }
}

INSTANTIATE_TEST_SUITE_P(Callees, SippCallerTest, ::testing::ValuesIn(kCallerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- SIPp's own caller scenario calls our DUM ---

struct CalleeCase
{
   const char* name;
   PeerTransport transport;
};

void PrintTo(const CalleeCase& c, std::ostream* os) { *os << c.name; }

const CalleeCase kCalleeCases[] = {
   {"Udp", PeerTransport::Udp},
   {"Tcp", PeerTransport::Tcp},
};

class SippCalleeTest : public SippCallTest, public ::testing::WithParamInterface<CalleeCase>
{
};

TEST_P(SippCalleeTest, FiftyCallsFromTheBuiltInCallerAllSucceed)
{
   constexpr int kCalls = 50;
   const CalleeCase& c = GetParam();
   node.dum->setInviteSessionHandler(&callee);
   node.start();

   SippOptions options;
   options.builtinScenario = "uac";
   options.transport = c.transport;
   options.remote =
      "127.0.0.1:" + std::to_string(c.transport == PeerTransport::Tcp ? tcpPort : node.port);
   options.calls = kCalls;
   options.timeoutSeconds = 20;
   // SIPp runs in its own folder; the statistics land there, written
   // once a second and at the end.
   options.extraArgs = {"-r", "25", "-d", "50", "-trace_stat", "-stf", "stats.csv", "-fd", "1"};
   SippRunner sipp(options);
   ASSERT_TRUE(sipp.start()) << sipp.error();
   EXPECT_EQ(sipp.waitExit(25s), 0) << sipp.diagnostics();

   const std::string csv = tovrin::test::readTextFile(sipp.folder() + "/stats.csv");
   EXPECT_EQ(lastStatistic(csv, "SuccessfulCall(C)"), kCalls) << csv;
   EXPECT_EQ(lastStatistic(csv, "FailedCall(C)"), 0) << csv;
   ASSERT_TRUE(dum_test::waitFor(
      [&] { return countOf(callee.events.items(), "terminated:RemoteBye") == kCalls; }, 5000))
      << joined(callee.events.items());
   ASSERT_EQ(invite_test::settledDialogSetCount(node), 0u);
   node.stop();
   const auto events = callee.events.items();
   EXPECT_EQ(countOf(events, "newSession"), std::size_t(kCalls));
   EXPECT_EQ(countOf(events, "connected"), std::size_t(kCalls));
   EXPECT_EQ(countOf(events, "terminated:RemoteBye"), std::size_t(kCalls));
   EXPECT_EQ(events.size(), std::size_t(kCalls) * 5) << joined(events);
}

INSTANTIATE_TEST_SUITE_P(Transports, SippCalleeTest, ::testing::ValuesIn(kCalleeCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
