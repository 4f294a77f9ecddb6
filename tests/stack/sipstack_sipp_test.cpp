// Black-box calls against SIPp on loopback: its built-in UAS answers INVITEs
// from our stack, and its built-in UAC calls a test TU on our stack, over
// UDP and TCP, 20 calls each. SIPp's exit code tells whether every call of
// its own went through. Skipped when SIPp is not installed.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "sipstack/stack/SipMessage.h"
#include "tests/stack/sipstack_support.h"

// Each case pairs one StackNode with one SIPp child process, and the test's own thread plays the
// TU. The called side must be listening first: the UAS is launched before our node sends, while
// our node starts before the UAC, whose command line carries the node's port. Both tests then poll
// the child until it exits or a deadline passes, and only after that read its exit code. A child
// still running when a test leaves early is ended by the destructor.
extern char** environ;

using namespace resip;
using sipstack_test::StackNode;

namespace
{

constexpr const char* kSipp = "/usr/bin/sipp";
constexpr int kCalls = 20;

// A port that is free for both UDP and TCP on 127.0.0.1 right now.
int freePort()
{
   for (int attempt = 0; attempt < 20; ++attempt)
   {
      int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
      // Port 0 lets the kernel pick a free TCP port, which getsockname writes back into addr.
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof(addr);
      int port = 0;
      if (::bind(tcp, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
          ::getsockname(tcp, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      {
         port = ntohs(addr.sin_port);
      }
      int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
      // addr now holds the TCP port, so this bind tries the same number for UDP. Without the port
      // != 0 check, a failed TCP step would leave 0 in addr and UDP would succeed on an unrelated
      // port.
      const bool udpFree = port != 0 && ::bind(udp, reinterpret_cast<sockaddr*>(&addr),
                                               sizeof(addr)) == 0;
      ::close(udp);
      ::close(tcp);
      if (udpFree)
      {
         return port;
      }
   }
   return 0;
}

// One SIPp run, stopped by its pid when the test is done with it.
class SippProcess
{
public:
   explicit SippProcess(std::vector<std::string> args)
   {
      // argv points into the strings of args, which is taken by value and so outlives the spawn
      // call.
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(kSipp));
      for (auto& a : args)
      {
         argv.push_back(a.data());
      }
      argv.push_back(nullptr);
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
      // posix_spawn returns an error number instead of setting errno. A pid of -1 makes started()
      // false and keeps poll() and the destructor from touching any process.
      if (posix_spawn(&mPid, kSipp, &actions, nullptr, argv.data(), environ) != 0)
      {
         mPid = -1;
      }
      posix_spawn_file_actions_destroy(&actions);
   }
   ~SippProcess()
   {
      // Once poll() has reaped the child its pid may belong to another process, so it must not be
      // signalled.
      if (mPid > 0 && !mExited)
      {
         ::kill(mPid, SIGTERM);
         int status = 0;
         ::waitpid(mPid, &status, 0);
      }
   }
   bool started() const { return mPid > 0; }
   // True once SIPp has exited; exitCode() then tells how.
   bool poll()
   {
      if (mPid > 0 && !mExited)
      {
         int status = 0;
         // With WNOHANG the result is 0 while SIPp runs. A child can be reaped only once, so the
         // outcome is kept and later calls return it.
         if (::waitpid(mPid, &status, WNOHANG) == mPid)
         {
            mExited = true;
            // Death by a signal gives -1, which cannot pass for success.
            mExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
         }
      }
      return mExited;
   }
   int exitCode() const { return mExitCode; }

private:
   pid_t mPid = -1;
   bool mExited = false;
   int mExitCode = -1;
};

// The tests put the scenario arguments in front of these. -m makes SIPp exit by itself after
// kCalls calls, which the polling loops rely on.
std::vector<std::string> sippArgs(TransportType type, int sippPort, int controlPort)
{
   return {"-i",  "127.0.0.1", "-ci", "127.0.0.1",  "-p",       std::to_string(sippPort),
           "-cp", std::to_string(controlPort), "-t", type == UDP ? "u1" : "t1",
           "-m",  std::to_string(kCalls), "-timeout", "30s", "-nostdin"};
}

class SippCalls : public ::testing::TestWithParam<TransportType>
{
protected:
   void SetUp() override
   {
      if (::access(kSipp, X_OK) != 0)
      {
         GTEST_SKIP() << "SIPp is not installed (package sip-tester)";
      }
   }
};

// Our stack calls SIPp's UAS: INVITE, (180), 200, ACK, BYE, 200.
TEST_P(SippCalls, ItsUasAnswersOurInvites)
{
   const int sippPort = freePort();
   ASSERT_NE(sippPort, 0);
   auto args = sippArgs(GetParam(), sippPort, freePort());
   args.insert(args.begin(), {"-sn", "uas"});
   SippProcess sipp(args);
   ASSERT_TRUE(sipp.started());

   StackNode node("caller");
   node.add(GetParam(), 1);
   node.start();
   // SIPp needs a moment to open its sockets.
   std::this_thread::sleep_for(std::chrono::milliseconds(300));

   int answered = 0;
   for (int call = 0; call < kCalls; ++call)
   {
      auto invite = sipstack_test::makeRequest(INVITE, sippPort, GetParam());
      node.stack->send(*invite, &node.tu);
      auto ok = node.tu.takeResponse(200, INVITE);
      if (!ok)
      {
         ADD_FAILURE() << "call " << call << " not answered";
         // Going on against a silent peer would cost the 5 s default wait per call, up to 100 s
         // for 20 calls.
         break;
      }
      // The ACK of a 2xx carries the INVITE's sequence number and the BYE the next one, hence 1
      // and 2. No answer to the ACK is awaited.
      node.stack->send(*sipstack_test::makeInDialog(*invite, *ok, ACK, 1), &node.tu);
      node.stack->send(*sipstack_test::makeInDialog(*invite, *ok, BYE, 2), &node.tu);
      if (!node.tu.takeResponse(200, BYE))
      {
         ADD_FAILURE() << "BYE of call " << call << " not answered";
         break;
      }
      // takeResponse matches only code and method, not the call, so leftovers must not reach the
      // next round.
      node.tu.backlog().clear();
      ++answered;
   }
   EXPECT_EQ(answered, kCalls);
   const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
   while (!sipp.poll() && std::chrono::steady_clock::now() < end)
   {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
   }
   ASSERT_TRUE(sipp.poll()) << "SIPp did not finish";
   EXPECT_EQ(sipp.exitCode(), 0);
}

// SIPp's UAC calls a test TU on our stack, which answers every INVITE and
// BYE with 200.
TEST_P(SippCalls, ItsUacCallsOurTu)
{
   StackNode node("callee");
   Transport* t = node.add(GetParam(), 1);
   node.start();

   auto args = sippArgs(GetParam(), freePort(), freePort());
   // Up to 5 calls overlap, so the loop below goes by each message's method instead of following
   // one call.
   args.insert(args.begin(), {"-sn", "uac", "127.0.0.1:" + std::to_string(t->port()), "-d",
                              "50", "-r", "20", "-l", "5"});
   SippProcess sipp(args);
   ASSERT_TRUE(sipp.started());

   int invites = 0;
   int byes = 0;
   const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
   while (!sipp.poll() && std::chrono::steady_clock::now() < end)
   {
      // The short wait of 20 ms lets the loop notice SIPp's exit soon. On a time-out m is null and
      // so is msg.
      auto m = node.tu.take(
         [](const Message& x) { return dynamic_cast<const SipMessage*>(&x) != nullptr; }, 20);
      auto* msg = dynamic_cast<SipMessage*>(m.get());
      if (!msg || !msg->isRequest())
      {
         continue;
      }
      if (msg->method() == INVITE)
      {
         ++invites;
         node.stack->send(*sipstack_test::makeResponse(*msg, 200), &node.tu);
      }
      else if (msg->method() == BYE)
      {
         ++byes;
         node.stack->send(*sipstack_test::makeResponse(*msg, 200), &node.tu);
      }
   }
   ASSERT_TRUE(sipp.poll()) << "SIPp did not finish";
   EXPECT_EQ(sipp.exitCode(), 0);
   // Exact counts also fail if a retransmitted INVITE reaches the TU as a new one.
   EXPECT_EQ(invites, kCalls);
   EXPECT_EQ(byes, kCalls);
}

INSTANTIATE_TEST_SUITE_P(Transports, SippCalls, ::testing::Values(UDP, TCP),
                         [](const auto& info) { return std::string(toData(info.param).c_str()); });

} // namespace
