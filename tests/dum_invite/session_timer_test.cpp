// Session timers against a raw caller: what our answer says to each
// Session-Expires and Min-SE the caller may send (hostile ones included),
// and our refresh meeting 422 after 422.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "call_app.h"
#include "dialog_sets.h"
#include "raw_wait.h"
#include "tests/dum/dum_node.h"
#include "tests/support/RawSipPeer.h"
#include "tests/support/RawSipText.h"
#include "sipstack/dum/DialogSet.h"

using namespace resip;
using invite_test::CallApp;
using invite_test::finalAnswer;
using invite_test::nextMessage;
using invite_test::waitForRequest;
using tovrin::test::firstLine;
using tovrin::test::PeerTransport;
using tovrin::test::RawSipPeer;
using tovrin::test::sipHeader;
using tovrin::test::sipResponseTo;
using tovrin::test::toTagOf;

namespace
{

// A request of the raw caller (no body) with extra header lines.
std::string rawRequest(const std::string& method, int port, int peerPort, const std::string& branch,
                       const std::string& toTag, int cseq, const std::string& extra)
{
   return tovrin::test::rawRequest({port, peerPort, "timer-call"}, method, branch, toTag, cseq, extra);
}

// A 422 to request that asks for at least minSE.
std::string tooSmall(const std::string& request, const char* minSE)
{
   return tovrin::test::withHeadersAndBody(
      sipResponseTo(request, 422, "Session Interval Too Small", "rawtag"),
      std::string("Min-SE: ") + minSE + "\r\n", "");
}

struct Case
{
   const char* name;
   const char* headers;    // what the INVITE adds
   const char* statusLine; // of our answer (the 200 only after accept)
   const char* sessionExpires; // in our answer ("" = none)
   const char* minSE;          // in our answer ("" = none)
   const char* require;        // in our answer ("" = none)
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

const Case kCases[] = {
   {"ZeroIsBelowOurMinSE", "Session-Expires: 0\r\n", "SIP/2.0 422 Session Interval Too Small", "",
    "90", ""},
   {"BelowOurMinSE", "Session-Expires: 89\r\nSupported: timer\r\n",
    "SIP/2.0 422 Session Interval Too Small", "", "90", ""},
   {"MinSEAboveSessionExpires", "Session-Expires: 100\r\nMin-SE: 200\r\n",
    "SIP/2.0 400 Min-SE above Session-Expires", "", "", ""},
   {"UnreadableSessionExpires", "Session-Expires: soon\r\n", "SIP/2.0 400 Bad Session-Expires", "",
    "", ""},
   {"BeyondThirtyTwoBits", "Session-Expires: 4294967296\r\n", "SIP/2.0 400 Bad Session-Expires",
    "", "", ""},
   {"UnknownRefresher", "Session-Expires: 1800;refresher=proxy\r\n", "SIP/2.0 400 Bad refresher",
    "", "", ""},
   // Accepted: the caller supports timer and did not choose, so it
   // refreshes; a huge interval is taken as it is.
   {"HugeIntervalCallerRefreshes", "Session-Expires: 4294967295\r\nSupported: timer\r\n",
    "SIP/2.0 200 OK", "4294967295;refresher=uac", "", "timer"},
   // A caller without timer support cannot refresh: we do, and Require
   // stays out of the answer.
   {"CallerWithoutTimerSupport", "Session-Expires: 1800\r\n", "SIP/2.0 200 OK",
    "1800;refresher=uas", "", ""},
   {"RefresherChosenByTheCaller", "Session-Expires: 90;refresher=uas\r\nMin-SE: 90\r\nSupported: timer\r\n",
    "SIP/2.0 200 OK", "90;refresher=uas", "", "timer"},
};

class SessionTimerRequestTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(SessionTimerRequestTest, AnswersWithTheIntervalOrAClearRefusal)
{
   const Case& c = GetParam();
   CallApp app("callee"); // outlives the node, whose thread calls it
   dum_test::DumNode callee;
   callee.dum->setInviteSessionHandler(&app);
   callee.profile->addSupportedOptionTag(Token("timer"));
   callee.start();

   RawSipPeer peer(PeerTransport::Udp);
   ASSERT_TRUE(peer.connectTo(static_cast<std::uint16_t>(callee.port)));
   const int peerPort = peer.localPort();
   ASSERT_TRUE(peer.send(rawRequest("INVITE", callee.port, peerPort, "inv1", "", 1, c.headers)));
   const bool accepted = std::string(c.statusLine) == "SIP/2.0 200 OK";
   if (accepted)
   {
      ASSERT_TRUE(app.events.waitForSize(2)); // newSession, offerRequired
      callee.run([&] { app.lastServer->accept(); });
   }
   const std::string answer = finalAnswer(peer);
   ASSERT_EQ(firstLine(answer), c.statusLine) << answer;
   EXPECT_EQ(sipHeader(answer, "Session-Expires"), c.sessionExpires);
   EXPECT_EQ(sipHeader(answer, "Min-SE"), c.minSE);
   EXPECT_EQ(sipHeader(answer, "Require"), c.require);
   if (accepted)
   {
      const std::string tag = toTagOf(answer);
      ASSERT_TRUE(peer.send(rawRequest("ACK", callee.port, peerPort, "ack1", tag, 1, "")));
      ASSERT_TRUE(app.events.waitForSize(4)); // connected, confirmed
      ASSERT_TRUE(peer.send(rawRequest("BYE", callee.port, peerPort, "bye1", tag, 2, "")));
      ASSERT_TRUE(app.events.waitForSize(5));
      EXPECT_EQ(app.events.items().back(), "terminated:RemoteBye");
   }
   else
   {
      // Refused before the application heard of the call.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_TRUE(app.events.items().empty());
   }
   ASSERT_EQ(invite_test::settledDialogSetCount(callee), 0u);
}

// An UPDATE without Session-Expires before our 2xx is answered without
// one, and leaves the INVITE's own interval for that 2xx.
TEST(SessionTimerEarlyUpdateTest, KeepsTheIntervalTheInviteAskedFor)
{
   CallApp app("callee");
   dum_test::DumNode callee;
   callee.dum->setInviteSessionHandler(&app);
   callee.profile->addSupportedOptionTag(Token("timer"));
   callee.profile->addSupportedMethod(UPDATE);
   callee.start();

   RawSipPeer peer(PeerTransport::Udp);
   ASSERT_TRUE(peer.connectTo(static_cast<std::uint16_t>(callee.port)));
   const int peerPort = peer.localPort();
   ASSERT_TRUE(peer.send(rawRequest("INVITE", callee.port, peerPort, "early", "", 1,
                                    "Session-Expires: 1800\r\nSupported: timer\r\n")));
   ASSERT_TRUE(app.events.waitForSize(2));
   callee.run([&] { app.lastServer->provisional(180, false); });
   const std::string ringing = nextMessage(
      peer, [](const std::string& m) { return firstLine(m) == "SIP/2.0 180 Ringing"; });
   ASSERT_FALSE(ringing.empty());
   const std::string tag = toTagOf(ringing);
   ASSERT_TRUE(peer.send(rawRequest("UPDATE", callee.port, peerPort, "upd1", tag, 2, "")));
   const std::string updated = finalAnswer(peer);
   ASSERT_EQ(firstLine(updated), "SIP/2.0 200 OK");
   EXPECT_EQ(sipHeader(updated, "CSeq"), "2 UPDATE");
   EXPECT_EQ(sipHeader(updated, "Session-Expires"), "");
   callee.run([&] { app.lastServer->accept(); });
   const std::string ok = finalAnswer(peer);
   ASSERT_EQ(firstLine(ok), "SIP/2.0 200 OK");
   EXPECT_EQ(sipHeader(ok, "CSeq"), "1 INVITE");
   EXPECT_EQ(sipHeader(ok, "Session-Expires"), "1800;refresher=uac");
   ASSERT_TRUE(peer.send(rawRequest("ACK", callee.port, peerPort, "earlyack", tag, 1, "")));
   ASSERT_TRUE(app.events.waitForSize(4));
   ASSERT_TRUE(peer.send(rawRequest("BYE", callee.port, peerPort, "earlybye", tag, 3, "")));
   ASSERT_TRUE(app.events.waitForSize(5));
   EXPECT_EQ(app.events.items().back(), "terminated:RemoteBye");
}

INSTANTIATE_TEST_SUITE_P(Timers, SessionTimerRequestTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// We refresh (the caller chose refresher=uas): the refresh is an UPDATE
// without SDP, since the caller allows UPDATE. Each one meets a 422 with a
// higher Min-SE: the first goes again once with the caller's Min-SE, the
// second ends the retries, and the session then runs out with our BYE.
TEST(SessionTimerRefreshTest, A422LoopIsRetriedOnceThenTheSessionExpires)
{
   CallApp app("callee");
   dum_test::DumNode callee;
   callee.dum->setInviteSessionHandler(&app);
   callee.profile->addSupportedOptionTag(Token("timer"));
   callee.profile->addSupportedMethod(UPDATE);
   callee.profile->setMinSessionExpires(1);
   callee.start();

   RawSipPeer peer(PeerTransport::Udp);
   ASSERT_TRUE(peer.connectTo(static_cast<std::uint16_t>(callee.port)));
   const int peerPort = peer.localPort();
   ASSERT_TRUE(peer.send(rawRequest("INVITE", callee.port, peerPort, "loop", "", 1,
                                    "Session-Expires: 2;refresher=uas\r\nSupported: timer\r\n"
                                    "Allow: INVITE, ACK, BYE, CANCEL, UPDATE\r\n")));
   ASSERT_TRUE(app.events.waitForSize(2));
   callee.run([&] { app.lastServer->accept(); });
   const std::string ok = finalAnswer(peer);
   ASSERT_EQ(firstLine(ok), "SIP/2.0 200 OK");
   EXPECT_EQ(sipHeader(ok, "Session-Expires"), "2;refresher=uas");
   const std::string tag = toTagOf(ok);
   ASSERT_TRUE(peer.send(rawRequest("ACK", callee.port, peerPort, "loopack", tag, 1, "")));

   const std::string first = waitForRequest(peer, "UPDATE");
   ASSERT_FALSE(first.empty()) << "no refresh at half the interval";
   EXPECT_EQ(sipHeader(first, "Session-Expires"), "2;refresher=uac");
   EXPECT_EQ(sipHeader(first, "Content-Length"), "0");
   ASSERT_TRUE(peer.send(tooSmall(first, "3")));

   const std::string second = waitForRequest(peer, "UPDATE");
   ASSERT_FALSE(second.empty()) << "no retry with the peer's Min-SE";
   EXPECT_EQ(sipHeader(second, "Session-Expires"), "3;refresher=uac");
   ASSERT_TRUE(peer.send(tooSmall(second, "4")));

   // No third UPDATE: the session runs out and we end it.
   const std::string next = nextMessage(
      peer,
      [](const std::string& m) { return m.rfind("UPDATE ", 0) == 0 || m.rfind("BYE ", 0) == 0; },
      std::chrono::seconds(4));
   ASSERT_EQ(next.substr(0, 4), "BYE ") << next;
   ASSERT_TRUE(peer.send(sipResponseTo(next, 200, "OK", "rawtag")));
   ASSERT_TRUE(app.events.waitForSize(5));
   EXPECT_EQ(app.events.items(),
             (std::vector<std::string>{"newSession", "offerRequired", "connected", "confirmed",
                                       "terminated:LocalBye"}));
   ASSERT_EQ(invite_test::settledDialogSetCount(callee), 0u);
}

// Our INVITE asked for 30 s; the callee insists on more. The INVITE goes
// once more with the callee's Min-SE; the second 422 is the failure.
TEST(SessionTimerRefreshTest, A422ToOurInviteIsRetriedOnce)
{
   CallApp app("caller");
   dum_test::DumNode caller;
   caller.dum->setInviteSessionHandler(&app);
   caller.profile->setDefaultFrom(caller.aor("alice"));
   caller.profile->addSupportedOptionTag(Token("timer"));
   caller.start();

   RawSipPeer peer(PeerTransport::Udp);
   ASSERT_TRUE(peer.listenOn(0));
   const int peerPort = peer.localPort();
   caller.run([&] {
      const SdpContents offer = invite_test::sdpNamed("caller-offer");
      auto invite = caller.dum->makeInviteSession(
         NameAddr(Data("<sip:bob@127.0.0.1:") + Data(peerPort) + ">"), SharedPtr<UserProfile>(), &offer);
      invite->header(h_SessionExpires).value() = 30;
      caller.dum->send(invite);
   });
   std::string invite = waitForRequest(peer, "INVITE");
   ASSERT_FALSE(invite.empty());
   EXPECT_EQ(sipHeader(invite, "Session-Expires"), "30");
   EXPECT_EQ(sipHeader(invite, "Min-SE"), "");
   ASSERT_TRUE(peer.send(tooSmall(invite, "100")));
   const std::string first = invite;
   // Skipping retransmissions of the first one.
   do
   {
      invite = waitForRequest(peer, "INVITE");
   } while (!invite.empty() && sipHeader(invite, "CSeq") == "1 INVITE");
   ASSERT_FALSE(invite.empty()) << "no second INVITE";
   EXPECT_EQ(sipHeader(invite, "Session-Expires"), "100");
   EXPECT_EQ(sipHeader(invite, "Min-SE"), "100");
   EXPECT_EQ(sipHeader(invite, "Call-ID"), sipHeader(first, "Call-ID"));
   EXPECT_EQ(sipHeader(invite, "CSeq"), "2 INVITE");
   ASSERT_TRUE(peer.send(tooSmall(invite, "200")));
   // Whatever comes now is at most a retransmission of the second.
   const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
   while (std::chrono::steady_clock::now() < end)
   {
      const std::string msg = peer.receive(std::chrono::milliseconds(50));
      if (msg.rfind("INVITE ", 0) == 0)
      {
         EXPECT_EQ(sipHeader(msg, "CSeq"), "2 INVITE") << "a third INVITE";
      }
   }
   ASSERT_TRUE(app.events.waitForSize(3));
   EXPECT_EQ(app.events.items(),
             (std::vector<std::string>{"newSession", "failure:422", "terminated:Rejected"}));
   ASSERT_EQ(invite_test::settledDialogSetCount(caller), 0u);
}

} // namespace
