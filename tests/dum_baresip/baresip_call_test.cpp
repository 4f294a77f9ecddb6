// Calls between a DUM of ours and baresip, an independent softphone run
// headless on 127.0.0.1 and driven through its control socket: each flow
// connects with SDP both ways (baresip's RTP reaches the port our SDP
// named, baresip's SDP names an audio port of its own), ends with a BYE
// from one side, and leaves no dialog set and no valid handle behind.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "tests/dum/dum_node.h"
#include "tests/dum_invite/call_app.h"
#include "tests/dum_invite/dialog_sets.h"
#include "tests/support/BaresipRunner.h"
#include "sipstack/dum/AppDialogSet.h"
#include "sipstack/dum/DialogSet.h"
#include "sipstack/dum/DialogSetId.h"

using namespace resip;
using tovrin::test::BaresipRunner;

namespace
{

// A UDP socket on 127.0.0.1 that our SDP names as the audio port, so the
// test sees whether the peer sends its RTP where we asked.
class RtpSink
{
public:
   RtpSink()
   {
      mFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof(addr);
      if (mFd >= 0 && ::bind(mFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
          ::getsockname(mFd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      {
         port = ntohs(addr.sin_port);
      }
   }
   ~RtpSink()
   {
      if (mFd >= 0)
      {
         ::close(mFd);
      }
   }
   RtpSink(const RtpSink&) = delete;
   RtpSink& operator=(const RtpSink&) = delete;

   // The RTP payload type of the first packet that arrives in time, -1 if
   // none (or nothing that looks like RTP version 2) came.
   int firstPayloadType(int ms)
   {
      pollfd p{mFd, POLLIN, 0};
      unsigned char buf[2048];
      if (::poll(&p, 1, ms) <= 0)
      {
         return -1;
      }
      const ssize_t n = ::recv(mFd, buf, sizeof(buf), 0);
      if (n < 12 || (buf[0] >> 6) != 2)
      {
         return -1;
      }
      return buf[1] & 0x7f;
   }

   std::uint16_t port = 0;

private:
   int mFd = -1;
};

SdpContents sdpWithAudioPort(const char* name, std::uint16_t port)
{
   return SdpContents(Data("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=") + name +
                      "\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " + Data(port) +
                      " RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=sendrecv\r\n");
}

// The invite test application, with SDP that names our RTP sink and a note
// of the audio port in the peer's SDP. Callbacks run on the DUM thread.
class BaresipCallApp : public invite_test::CallApp
{
public:
   BaresipCallApp(const char* side, std::uint16_t mediaPort) : CallApp(side), mMediaPort(mediaPort) {}

   std::atomic<unsigned long> peerAudioPort{0};

   void onOffer(InviteSessionHandle h, const SipMessage&, const SdpContents& sdp) override
   {
      notePeer(sdp);
      events.add("offer:" + invite_test::nameOf(sdp));
      h->provideAnswer(sdpWithAudioPort("tovrin-answer", mMediaPort));
   }
   void onAnswer(InviteSessionHandle h, const SipMessage& msg, const SdpContents& sdp) override
   {
      notePeer(sdp);
      CallApp::onAnswer(h, msg, sdp);
   }

private:
   void notePeer(const SdpContents& sdp)
   {
      for (const auto& m : sdp.session().media())
      {
         if (m.name() == "audio")
         {
            peerAudioPort = m.port();
         }
      }
   }
   std::uint16_t mMediaPort;
};

enum class Caller
{
   Us,
   Baresip
};

struct Flow
{
   const char* name;
   Caller caller;
   std::vector<std::string> ourEvents; // provisional and trying left out
};

std::ostream& operator<<(std::ostream& os, const Flow& f) { return os << f.name; }

// baresip's SDP carries "s=-".
const Flow kFlows[] = {
   {"WeCallItAnswersWeHangUp", Caller::Us, {"newSession", "connected", "answer:-", "terminated:LocalBye"}},
   {"ItCallsWeAnswerItHangsUp", Caller::Baresip,
    {"newSession", "offer:-", "connected", "confirmed", "terminated:RemoteBye"}},
};

std::vector<std::string> withoutProgress(std::vector<std::string> events)
{
   events.erase(std::remove_if(events.begin(), events.end(),
                               [](const std::string& e) {
                                  return e == "trying" || e.rfind("provisional:", 0) == 0;
                               }),
                events.end());
   return events;
}

bool seen(const invite_test::CallApp& app, const std::string& event, int ms = 5000)
{
   return dum_test::waitFor(
      [&] {
         const auto ev = app.events.items();
         return std::find(ev.begin(), ev.end(), event) != ev.end();
      },
      ms);
}

class BaresipCallTest : public ::testing::TestWithParam<Flow>
{
protected:
   void SetUp() override
   {
      if (!BaresipRunner::available())
      {
         GTEST_SKIP() << BaresipRunner::kProgram << " is not installed (scripts/setup.sh installs baresip-core)";
      }
      ASSERT_NE(sink.port, 0);
      node.dum->setInviteSessionHandler(&app);
      node.dum->setDialogSetHandler(&app);
      node.profile->setDefaultFrom(node.aor("alice"));
      node.start();
      ASSERT_TRUE(peer.start()) << peer.error() << "\n" << peer.diagnostics();
   }

   std::string report()
   {
      return "our events " + ::testing::PrintToString(app.events.items()) + "\n" + peer.diagnostics();
   }

   RtpSink sink;
   // The application outlives the node, whose thread calls it.
   BaresipCallApp app{"tovrin", sink.port};
   dum_test::DumNode node;
   BaresipRunner peer;
};

TEST_P(BaresipCallTest, ConnectsWithMediaBothWaysAndEndsCleanly)
{
   const Flow& flow = GetParam();
   AppDialogSetHandle ourSet;
   if (flow.caller == Caller::Us)
   {
      node.run([&] {
         const SdpContents offer = sdpWithAudioPort("tovrin-offer", sink.port);
         auto invite = node.dum->makeInviteSession(NameAddr(Data(peer.uri().c_str())), SharedPtr<UserProfile>(), &offer);
         ourSet = node.dum->findDialogSet(DialogSetId(*invite))->getAppDialogSet()->getHandle();
         node.dum->send(invite);
      });
      ASSERT_TRUE(seen(app, "answer:-")) << report();
   }
   else
   {
      const std::string ours = "sip:bob@127.0.0.1:" + std::to_string(node.port);
      ASSERT_TRUE(peer.command("dial", ours)) << peer.error() << "\n" << report();
      ASSERT_TRUE(seen(app, "offer:-")) << report();
      node.run([&] { app.lastServer->accept(); });
      ASSERT_TRUE(seen(app, "confirmed")) << report();
   }
   ASSERT_TRUE(peer.waitForEvent("CALL_ESTABLISHED", std::chrono::seconds(5))) << report();

   // SDP both ways: baresip sends G.711 to the port we named, and named a
   // port of its own.
   EXPECT_EQ(sink.firstPayloadType(3000), 0) << report();
   EXPECT_NE(app.peerAudioPort.load(), 0u) << report();

   if (flow.caller == Caller::Us)
   {
      node.run([&] { app.current->end(); });
      ASSERT_TRUE(seen(app, "terminated:LocalBye")) << report();
   }
   else
   {
      ASSERT_TRUE(peer.command("hangup", "")) << peer.error() << "\n" << report();
      ASSERT_TRUE(seen(app, "terminated:RemoteBye")) << report();
   }
   ASSERT_TRUE(peer.waitForEvent("CALL_CLOSED", std::chrono::seconds(5))) << report();

   ASSERT_EQ(invite_test::settledDialogSetCount(node), 0u) << report();
   EXPECT_TRUE(invite_test::noneValid(node, app.sessions));
   node.run([&] {
      EXPECT_FALSE(app.lastServer.isValid());
      EXPECT_FALSE(ourSet.isValid());
   });
   EXPECT_EQ(withoutProgress(app.events.items()), flow.ourEvents) << report();

   // baresip is still well after the call and quits when told.
   EXPECT_TRUE(peer.running()) << report();
   peer.stop();
   EXPECT_FALSE(peer.running());
   EXPECT_EQ(peer.exitCode(), std::optional<int>(0)) << report();
}

INSTANTIATE_TEST_SUITE_P(Flows, BaresipCallTest, ::testing::ValuesIn(kFlows),
                         [](const ::testing::TestParamInfo<Flow>& info) { return std::string(info.param.name); });

} // namespace
