/*
 * Drives a real SIPp process through SippRunner and checks it against a raw SIP socket held by the
 * test. In the server test SIPp listens and the raw peer sends the request; in the client test the
 * peer listens first and SIPp calls it. Both run over UDP and TCP through one parameter table, and
 * SIPp's exit code gives the final verdict. The remaining tests cover runs that cannot succeed and
 * the stopping of a process that is still running. The tests skip themselves when SIPp is not
 * installed.
 */
#include "tests/support/FreePort.h"
#include "tests/support/RawSipPeer.h"
#include "tests/support/SippRunner.h"

#include <gtest/gtest.h>


#include <chrono>
#include <ostream>
#include <string>

using namespace std::chrono_literals;
using tovrin::test::PeerTransport;
using tovrin::test::SippOptions;
using tovrin::test::SippRunner;
using tovrin::test::RawSipPeer;
using tovrin::test::sipHeader;

namespace
{

// The last_ keywords copy headers from the received request, so the answer carries the caller's
// own Via, Call-ID and CSeq. Only To gains something, the tag that the answering side has to add.
const char* const kOptionsUas = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="answers OPTIONS">
  <recv request="OPTIONS" />
  <send>
    <![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:];tag=[pid]SIPpTag01[call_number]
[last_Call-ID:]
[last_CSeq:]
Allow: OPTIONS
Content-Length: 0

    ]]>
  </send>
</scenario>
)";

// The marker keyword is not built into SIPp: it gets its value from the keys option, which lets
// the client test see that injected keys arrive. Any final answer other than 200 does not satisfy
// the last step.
const char* const kOptionsUac = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="sends OPTIONS">
  <send>
    <![CDATA[
OPTIONS sip:[service]@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:sipp@[local_ip]:[local_port]>;tag=[pid]SIPpTag00[call_number]
To: <sip:[service]@[remote_ip]:[remote_port]>
Call-ID: [call_id]
CSeq: 1 OPTIONS
Max-Forwards: 70
X-Marker: [marker]
Content-Length: 0

    ]]>
  </send>
  <recv response="200" />
</scenario>
)";

// The fixed Call-ID and CSeq are what the server test looks for in the answer and the trace, so
// change them together. The zero Content-Length and the blank line mark the end of the message on
// a TCP stream.
std::string optionsRequest(std::uint16_t sippPort, const std::string& transportName)
{
   return "OPTIONS sip:sipp@127.0.0.1:" + std::to_string(sippPort) + " SIP/2.0\r\n"
          "Via: SIP/2.0/" + transportName + " 127.0.0.1:5999;branch=z9hG4bK-raw-1\r\n"
          "From: <sip:raw@127.0.0.1>;tag=raw1\r\n"
          "To: <sip:sipp@127.0.0.1>\r\n"
          "Call-ID: raw-call-1@127.0.0.1\r\n"
          "CSeq: 7 OPTIONS\r\n"
          "Max-Forwards: 70\r\n"
          "Content-Length: 0\r\n\r\n";
}

SippOptions scenarioRun(const char* scenarioXml, PeerTransport transport, int timeoutSeconds)
{
   SippOptions options;
   options.scenarioXml = scenarioXml;
   options.transport = transport;
   options.timeoutSeconds = timeoutSeconds;
   return options;
}

// Waits for SIPp to end by itself and checks how: exit code 0 when it
// should succeed, anything else when it should fail.
::testing::AssertionResult endsBy(SippRunner& sipp, bool success)
{
   // The wait is bounded here as well, so a stuck SIPp fails the test instead of blocking it. A
   // run with a one second timeout has about four seconds to spare.
   const auto code = sipp.waitExit(5000ms);
   if (!code.has_value())
   {
      return ::testing::AssertionFailure() << "sipp ran past its -timeout\n" << sipp.diagnostics();
   }
   // Compares two truths: exit code 1 with success false gives false != false and passes, while
   // exit code 0 with success false gives true != false and fails.
   if ((*code == 0) != success)
   {
      return ::testing::AssertionFailure() << "sipp ended with " << *code << "\n" << sipp.diagnostics();
   }
   return ::testing::AssertionSuccess();
}

struct TransportCase
{
   const char* name;
   PeerTransport transport;
   const char* viaName;
};

// GoogleTest finds this by argument lookup and prints the case name instead of the raw bytes of
// the struct.
void PrintTo(const TransportCase& c, std::ostream* os)
{
   *os << c.name;
}

const TransportCase kTransports[] = {
   {"udp", PeerTransport::Udp, "UDP"},
   {"tcp", PeerTransport::Tcp, "TCP"},
};

class SippRunnerTest : public ::testing::TestWithParam<TransportCase>
{
protected:
   void SetUp() override
   {
      if (!SippRunner::available())
      {
         // A skip raised in SetUp also keeps the test body from running.
         GTEST_SKIP() << "sipp is not installed (" << SippRunner::kProgram << ")";
      }
   }
};

TEST_P(SippRunnerTest, ServerAnswersOptionsFromRawSocketAndExitsClean)
{
   SippRunner sipp(scenarioRun(kOptionsUas, GetParam().transport, 10));
   ASSERT_TRUE(sipp.start()) << sipp.error();
   // Connecting earlier could be refused over TCP, or lose the datagram over UDP.
   ASSERT_TRUE(sipp.waitListening(3000ms)) << sipp.diagnostics();

   RawSipPeer peer(GetParam().transport);
   ASSERT_TRUE(peer.connectTo(sipp.port()));
   ASSERT_TRUE(peer.send(optionsRequest(sipp.port(), GetParam().viaName)));
   const std::string answer = peer.receive(3000ms);
   // Searching backwards from position 0 can match only at the very start, so this is a prefix
   // test that yields 0 or npos.
   ASSERT_EQ(answer.rfind("SIP/2.0 200 OK\r\n", 0), 0u) << answer << sipp.diagnostics();
   EXPECT_EQ(sipHeader(answer, "Call-ID"), "raw-call-1@127.0.0.1");
   EXPECT_EQ(sipHeader(answer, "CSeq"), "7 OPTIONS");

   EXPECT_TRUE(endsBy(sipp, true));
   // Read after SIPp has ended, when it has no more messages to add.
   const std::string trace = sipp.messageTrace();
   EXPECT_NE(trace.find("raw-call-1@127.0.0.1"), std::string::npos) << trace;
}

TEST_P(SippRunnerTest, ClientSendsToRemoteWithInjectedKey)
{
   const std::uint16_t far = tovrin::test::freeLoopbackPort();
   ASSERT_NE(far, 0);
   RawSipPeer peer(GetParam().transport);
   // The peer must be listening before SIPp starts, because SIPp sends its request without waiting
   // for the test.
   ASSERT_TRUE(peer.listenOn(far));

   SippOptions options = scenarioRun(kOptionsUac, GetParam().transport, 10);
   options.remote = "127.0.0.1:" + std::to_string(far);
   options.service = "alice";
   options.keys = {{"marker", "peer-test-42"}};
   SippRunner sipp(options);
   ASSERT_TRUE(sipp.start()) << sipp.error();

   const std::string request = peer.receive(5000ms);
   ASSERT_EQ(request.rfind("OPTIONS sip:alice@127.0.0.1:" + std::to_string(far) + " SIP/2.0", 0), 0u)
      << request << sipp.diagnostics();
   EXPECT_EQ(sipHeader(request, "X-Marker"), "peer-test-42");

   // Echo the request's dialog headers back as the answer.
   std::string answer = "SIP/2.0 200 OK\r\n";
   for (const char* name : {"Via", "From", "To", "Call-ID", "CSeq"})
   {
      // The Via branch and CSeq tie the answer to the request, and Call-ID ties it to the call, so
      // they go back unchanged.
      answer += std::string(name) + ": " + sipHeader(request, name) + "\r\n";
   }
   answer += "Content-Length: 0\r\n\r\n";
   ASSERT_TRUE(peer.send(answer));

   EXPECT_TRUE(endsBy(sipp, true));
}

TEST_P(SippRunnerTest, UnansweredScenarioFailsWithinItsTimeout)
{
   // Nobody sends the OPTIONS that this scenario waits for, so only the one second timeout can end
   // it, with a nonzero code.
   SippRunner sipp(scenarioRun(kOptionsUas, GetParam().transport, 1));
   ASSERT_TRUE(sipp.start()) << sipp.error();
   EXPECT_TRUE(endsBy(sipp, false));
}

INSTANTIATE_TEST_SUITE_P(Transports, SippRunnerTest, ::testing::ValuesIn(kTransports),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SippRunnerLifetime, DestructorStopsARunningSippByPid)
{
   if (!SippRunner::available())
   {
      GTEST_SKIP() << "sipp is not installed";
   }
   // Declared outside the block so that the number outlives the runner.
   pid_t pid = -1;
   {
      // The 60 second timeout keeps SIPp from ending by itself before the destructor runs.
      SippRunner sipp(scenarioRun(kOptionsUas, PeerTransport::Udp, 60));
      ASSERT_TRUE(sipp.start()) << sipp.error();
      ASSERT_TRUE(sipp.waitListening(3000ms)) << sipp.diagnostics();
      pid = sipp.pid();
      // Zero or a negative value would make kill address a group of processes instead of one
      // child.
      ASSERT_GT(pid, 0);
   }
   // Reaped by the destructor: the pid names no child of ours any more.
   EXPECT_NE(::kill(pid, 0), 0);
}

TEST(SippRunnerLifetime, BrokenScenarioIsReportedNotHung)
{
   if (!SippRunner::available())
   {
      GTEST_SKIP() << "sipp is not installed";
   }
   // The recv element is never closed, so the XML is malformed. Starting is still expected to
   // work; the failure has to show in the exit code.
   SippRunner sipp(scenarioRun("<scenario><recv request=\"OPTIONS\"></scenario>", PeerTransport::Udp, 5));
   ASSERT_TRUE(sipp.start()) << sipp.error();
   EXPECT_TRUE(endsBy(sipp, false));
   // Fails only if both texts are empty; a message in either one is enough.
   EXPECT_FALSE(sipp.outputText().empty() && sipp.errorTrace().empty());
}

} // namespace
