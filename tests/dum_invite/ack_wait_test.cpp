// The 2xx a server session sends is retransmitted (T1, 2*T1, ... capped at
// T2) until the ACK; with no ACK within 64*T1 the session ends with a BYE
// (the handler's default). A raw socket plays the calling side, so what
// goes on the wire is seen as it is.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "call_app.h"
#include "dialog_sets.h"
#include "raw_wait.h"
#include "tests/dum/dum_node.h"
#include "tests/support/RawSipPeer.h"
#include "tests/support/RawSipText.h"

using namespace resip;
using invite_test::finalAnswer;
using invite_test::CallApp;
using invite_test::waitForRequest;
using tovrin::test::firstLine;
using tovrin::test::PeerTransport;
using tovrin::test::rawRequest;
using tovrin::test::rawSdp;
using tovrin::test::RawSipPeer;
using tovrin::test::sipHeader;
using tovrin::test::sipResponseTo;
using tovrin::test::toTagOf;

namespace
{

std::string request(const std::string& method, int port, int peerPort, const std::string& branch,
                    const std::string& toTag, int cseq, const std::string& body = "")
{
   return rawRequest({port, peerPort, "ackwait-call"}, method, branch, toTag, cseq, "", body,
                     body.empty() ? "" : "application/sdp");
}

struct Case
{
   const char* name;
   bool peerAcks;
   std::vector<std::string> events;
};

class AckWaitTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(AckWaitTest, RetransmitsTheTwoHundredUntilTheAck)
{
   const Case& c = GetParam();
   CallApp app("callee"); // outlives the node, whose thread calls it
   dum_test::DumNode callee;
   callee.dum->setInviteSessionHandler(&app);
   callee.start();

   RawSipPeer peer(PeerTransport::Udp);
   ASSERT_TRUE(peer.connectTo(static_cast<std::uint16_t>(callee.port)));
   const int peerPort = peer.localPort();
   ASSERT_TRUE(peer.send(request("INVITE", callee.port, peerPort, "inv1", "", 1)));
   ASSERT_TRUE(app.events.waitForSize(2)); // newSession, offerRequired
   callee.run([&] { app.lastServer->accept(); });

   // The first 200 and at least two retransmissions of it.
   int twoHundreds = 0;
   std::string ok;
   const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
   while (twoHundreds < 3 && std::chrono::steady_clock::now() < until)
   {
      const std::string msg = peer.receive(std::chrono::milliseconds(500));
      if (firstLine(msg) == "SIP/2.0 200 OK")
      {
         ++twoHundreds;
         ok = msg;
         EXPECT_NE(msg.find("s=callee-offer"), std::string::npos) << "the offer is in every 200";
      }
   }
   ASSERT_EQ(twoHundreds, 3);
   const std::string tag = toTagOf(ok);
   ASSERT_FALSE(tag.empty());

   if (c.peerAcks)
   {
      ASSERT_TRUE(peer.send(request("ACK", callee.port, peerPort, "ack1", tag, 1)));
      ASSERT_TRUE(app.events.waitForSize(4)); // connected, confirmed
      // Drain what was on its way, then the line stays quiet.
      while (!peer.receive(std::chrono::milliseconds(150)).empty())
      {
      }
      EXPECT_EQ(peer.receive(std::chrono::milliseconds(600)), "") << "200 sent after the ACK";
      // A re-INVITE without SDP: our offer goes in its 200, the answer in
      // the ACK.
      ASSERT_TRUE(peer.send(request("INVITE", callee.port, peerPort, "inv2", tag, 2)));
      const std::string reOk = finalAnswer(peer, "2 INVITE");
      ASSERT_EQ(firstLine(reOk), "SIP/2.0 200 OK");
      EXPECT_EQ(sipHeader(reOk, "CSeq"), "2 INVITE");
      EXPECT_NE(reOk.find("s=callee-offer"), std::string::npos);
      ASSERT_TRUE(peer.send(
         request("ACK", callee.port, peerPort, "ack2", tag, 2, rawSdp("raw-answer", 2))));
      ASSERT_TRUE(app.events.waitForSize(6)); // offerRequired, answer:raw-answer
      ASSERT_TRUE(peer.send(request("BYE", callee.port, peerPort, "bye1", tag, 3)));
      const std::string answer = finalAnswer(peer, "3 BYE");
      EXPECT_EQ(firstLine(answer), "SIP/2.0 200 OK");
   }
   else
   {
      // 64*T1 without an ACK: the session sends its BYE.
      const std::string bye = waitForRequest(peer, "BYE", std::chrono::seconds(6));
      ASSERT_FALSE(bye.empty()) << "no BYE after the ACK never came";
      EXPECT_NE(sipHeader(bye, "From").find(tag), std::string::npos);
      ASSERT_TRUE(peer.send(sipResponseTo(bye, 200, "OK", "rawtag")));
   }
   ASSERT_TRUE(app.events.waitForSize(c.events.size()));
   ASSERT_EQ(invite_test::settledDialogSetCount(callee), 0u);
   EXPECT_TRUE(invite_test::noneValid(callee, app.sessions));
   EXPECT_EQ(app.events.items(), c.events);
}

const Case kCases[] = {
   {"AckStopsIt", true,
    {"newSession", "offerRequired", "connected", "confirmed", "offerRequired", "answer:raw-answer",
     "terminated:RemoteBye"}},
   {"NoAckEndsWithBye", false, {"newSession", "offerRequired", "terminated:LocalBye"}},
};

INSTANTIATE_TEST_SUITE_P(Ack, AckWaitTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
