#include "tests/support/FreePort.h"
#include "tests/support/SippRunner.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

using namespace std::chrono_literals;
using tovrin::test::PeerTransport;
using tovrin::test::SippOptions;
using tovrin::test::SippRunner;

namespace
{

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

// A raw loopback socket standing in for the far end, one per transport.
class RawPeer
{
public:
   explicit RawPeer(PeerTransport transport) : mTransport(transport) {}
   ~RawPeer()
   {
      if (mFd >= 0) ::close(mFd);
      if (mListenFd >= 0) ::close(mListenFd);
   }

   static sockaddr_in loopback(std::uint16_t port)
   {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(port);
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      return a;
   }

   bool connectTo(std::uint16_t port)
   {
      mFd = ::socket(AF_INET, mTransport == PeerTransport::Udp ? SOCK_DGRAM : SOCK_STREAM, 0);
      const auto a = loopback(port);
      return mFd >= 0 && ::connect(mFd, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0;
   }

   bool listenOn(std::uint16_t port)
   {
      const auto a = loopback(port);
      if (mTransport == PeerTransport::Udp)
      {
         mFd = ::socket(AF_INET, SOCK_DGRAM, 0);
         return mFd >= 0 && ::bind(mFd, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0;
      }
      mListenFd = ::socket(AF_INET, SOCK_STREAM, 0);
      const int on = 1;
      ::setsockopt(mListenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
      return mListenFd >= 0 && ::bind(mListenFd, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0 &&
             ::listen(mListenFd, 1) == 0;
   }

   bool send(const std::string& text)
   {
      if (mFd < 0 && !acceptOne()) return false;
      if (mTransport == PeerTransport::Udp && mHaveFrom)
      {
         return ::sendto(mFd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&mFrom),
                         sizeof(mFrom)) == static_cast<ssize_t>(text.size());
      }
      return ::send(mFd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
   }

   // One datagram, or whatever a stream holds up to the end of one message
   // without a body (enough for these scenarios).
   std::string receive(std::chrono::milliseconds deadline)
   {
      if (mFd < 0 && !acceptOne(deadline)) return {};
      std::string text;
      const auto until = std::chrono::steady_clock::now() + deadline;
      while (std::chrono::steady_clock::now() < until)
      {
         pollfd p{mFd, POLLIN, 0};
         if (::poll(&p, 1, 50) <= 0) continue;
         char buffer[4096];
         socklen_t len = sizeof(mFrom);
         const ssize_t n = ::recvfrom(mFd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&mFrom), &len);
         if (n <= 0) break;
         mHaveFrom = mTransport == PeerTransport::Udp;
         text.append(buffer, static_cast<std::size_t>(n));
         if (mTransport == PeerTransport::Udp || text.find("\r\n\r\n") != std::string::npos) break;
      }
      return text;
   }

private:
   bool acceptOne(std::chrono::milliseconds deadline = 3000ms)
   {
      if (mListenFd < 0) return false;
      pollfd p{mListenFd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(deadline.count())) <= 0) return false;
      mFd = ::accept(mListenFd, nullptr, nullptr);
      return mFd >= 0;
   }

   PeerTransport mTransport;
   int mFd = -1;
   int mListenFd = -1;
   sockaddr_in mFrom{};
   bool mHaveFrom = false;
};

std::string header(const std::string& message, const std::string& name)
{
   const auto at = message.find("\r\n" + name + ":");
   if (at == std::string::npos) return {};
   const auto start = message.find_first_not_of(' ', at + name.size() + 3);
   return message.substr(start, message.find("\r\n", start) - start);
}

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

struct TransportCase
{
   const char* name;
   PeerTransport transport;
   const char* viaName;
};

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
         GTEST_SKIP() << "sipp is not installed (" << SippRunner::kProgram << ")";
      }
   }
};

TEST_P(SippRunnerTest, ServerAnswersOptionsFromRawSocketAndExitsClean)
{
   SippOptions options;
   options.scenarioXml = kOptionsUas;
   options.transport = GetParam().transport;
   options.timeoutSeconds = 10;
   SippRunner sipp(options);
   ASSERT_TRUE(sipp.start()) << sipp.error();
   ASSERT_TRUE(sipp.waitListening(3000ms)) << sipp.diagnostics();

   RawPeer peer(GetParam().transport);
   ASSERT_TRUE(peer.connectTo(sipp.port()));
   ASSERT_TRUE(peer.send(optionsRequest(sipp.port(), GetParam().viaName)));
   const std::string answer = peer.receive(3000ms);
   ASSERT_EQ(answer.rfind("SIP/2.0 200 OK\r\n", 0), 0u) << answer << sipp.diagnostics();
   EXPECT_EQ(header(answer, "Call-ID"), "raw-call-1@127.0.0.1");
   EXPECT_EQ(header(answer, "CSeq"), "7 OPTIONS");

   const auto code = sipp.waitExit(5000ms);
   ASSERT_TRUE(code.has_value()) << sipp.diagnostics();
   EXPECT_EQ(*code, 0) << sipp.diagnostics();
   const std::string trace = sipp.messageTrace();
   EXPECT_NE(trace.find("raw-call-1@127.0.0.1"), std::string::npos) << trace;
}

TEST_P(SippRunnerTest, ClientSendsToRemoteWithInjectedKey)
{
   const std::uint16_t far = tovrin::test::freeLoopbackPort();
   ASSERT_NE(far, 0);
   RawPeer peer(GetParam().transport);
   ASSERT_TRUE(peer.listenOn(far));

   SippOptions options;
   options.scenarioXml = kOptionsUac;
   options.transport = GetParam().transport;
   options.remote = "127.0.0.1:" + std::to_string(far);
   options.service = "alice";
   options.keys = {{"marker", "peer-test-42"}};
   options.timeoutSeconds = 10;
   SippRunner sipp(options);
   ASSERT_TRUE(sipp.start()) << sipp.error();

   const std::string request = peer.receive(5000ms);
   ASSERT_EQ(request.rfind("OPTIONS sip:alice@127.0.0.1:" + std::to_string(far) + " SIP/2.0", 0), 0u)
      << request << sipp.diagnostics();
   EXPECT_EQ(header(request, "X-Marker"), "peer-test-42");

   // Echo the request's dialog headers back as the answer.
   std::string answer = "SIP/2.0 200 OK\r\n";
   for (const char* name : {"Via", "From", "To", "Call-ID", "CSeq"})
   {
      answer += std::string(name) + ": " + header(request, name) + "\r\n";
   }
   answer += "Content-Length: 0\r\n\r\n";
   ASSERT_TRUE(peer.send(answer));

   const auto code = sipp.waitExit(5000ms);
   ASSERT_TRUE(code.has_value()) << sipp.diagnostics();
   EXPECT_EQ(*code, 0) << sipp.diagnostics();
}

TEST_P(SippRunnerTest, UnansweredScenarioFailsWithinItsTimeout)
{
   SippOptions options;
   options.scenarioXml = kOptionsUas;
   options.transport = GetParam().transport;
   options.timeoutSeconds = 1;
   SippRunner sipp(options);
   ASSERT_TRUE(sipp.start()) << sipp.error();
   const auto code = sipp.waitExit(5000ms);
   ASSERT_TRUE(code.has_value()) << "sipp ran past its -timeout";
   EXPECT_NE(*code, 0);
}

INSTANTIATE_TEST_SUITE_P(Transports, SippRunnerTest, ::testing::ValuesIn(kTransports),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SippRunnerLifetime, DestructorStopsARunningSippByPid)
{
   if (!SippRunner::available())
   {
      GTEST_SKIP() << "sipp is not installed";
   }
   pid_t pid = -1;
   {
      SippOptions options;
      options.scenarioXml = kOptionsUas;
      options.timeoutSeconds = 60;
      SippRunner sipp(options);
      ASSERT_TRUE(sipp.start()) << sipp.error();
      ASSERT_TRUE(sipp.waitListening(3000ms)) << sipp.diagnostics();
      pid = sipp.pid();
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
   SippOptions options;
   options.scenarioXml = "<scenario><recv request=\"OPTIONS\"></scenario>";
   options.timeoutSeconds = 5;
   SippRunner sipp(options);
   ASSERT_TRUE(sipp.start()) << sipp.error();
   const auto code = sipp.waitExit(5000ms);
   ASSERT_TRUE(code.has_value());
   EXPECT_NE(*code, 0);
   EXPECT_FALSE(sipp.outputText().empty() && sipp.errorTrace().empty());
}

} // namespace
