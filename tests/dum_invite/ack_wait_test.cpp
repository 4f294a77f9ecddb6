// The 2xx a server session sends is retransmitted (T1, 2*T1, ... capped at
// T2) until the ACK; with no ACK within 64*T1 the session ends with a BYE
// (the handler's default). A raw socket plays the calling side, so what
// goes on the wire is seen as it is.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "call_app.h"
#include "tests/dum/dum_node.h"
#include "tests/support/RawSipPeer.h"

using namespace resip;
using invite_test::CallApp;
using tovrin::test::PeerTransport;
using tovrin::test::RawSipPeer;
using tovrin::test::sipHeader;
using tovrin::test::sipResponseTo;

namespace
{

std::string firstLine(const std::string& msg) { return msg.substr(0, msg.find("\r\n")); }

std::string request(const std::string& method, int port, int peerPort, const std::string& branch,
                    const std::string& toTag, int cseq, const std::string& cseqMethod)
{
   std::string to = "<sip:bob@127.0.0.1:" + std::to_string(port) + ">";
   if (!toTag.empty())
   {
      to += ";tag=" + toTag;
   }
   return method + " sip:bob@127.0.0.1:" + std::to_string(port) + " SIP/2.0\r\n" +
          "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peerPort) + ";branch=z9hG4bK" + branch +
          ";rport\r\n" + "Max-Forwards: 70\r\n" + "From: <sip:raw@127.0.0.1:" +
          std::to_string(peerPort) + ">;tag=rawtag\r\n" + "To: " + to + "\r\n" +
          "Call-ID: ackwait-call\r\n" + "CSeq: " + std::to_string(cseq) + " " + cseqMethod +
          "\r\n" + "Contact: <sip:raw@127.0.0.1:" + std::to_string(peerPort) + ">\r\n" +
          "Content-Length: 0\r\n\r\n";
}

std::string toTagOf(const std::string& msg)
{
   const std::string to = sipHeader(msg, "To");
   const auto at = to.find("tag=");
   return at == std::string::npos ? std::string() : to.substr(at + 4, to.find(';', at + 4) - at - 4);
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
   ASSERT_TRUE(peer.send(request("INVITE", callee.port, peerPort, "inv1", "", 1, "INVITE")));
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
      ASSERT_TRUE(peer.send(request("ACK", callee.port, peerPort, "ack1", tag, 1, "ACK")));
      ASSERT_TRUE(app.events.waitForSize(4)); // connected, confirmed
      // Drain what was on its way, then the line stays quiet.
      while (!peer.receive(std::chrono::milliseconds(150)).empty())
      {
      }
      EXPECT_EQ(peer.receive(std::chrono::milliseconds(600)), "") << "200 sent after the ACK";
      // A re-INVITE without SDP: our offer goes in its 200, the answer in
      // the ACK.
      ASSERT_TRUE(peer.send(request("INVITE", callee.port, peerPort, "inv2", tag, 2, "INVITE")));
      std::string reOk;
      do
      {
         reOk = peer.receive(std::chrono::milliseconds(1000));
      } while (!reOk.empty() && firstLine(reOk) != "SIP/2.0 200 OK");
      ASSERT_EQ(firstLine(reOk), "SIP/2.0 200 OK");
      EXPECT_EQ(sipHeader(reOk, "CSeq"), "2 INVITE");
      EXPECT_NE(reOk.find("s=callee-offer"), std::string::npos);
      std::string ackWithAnswer = request("ACK", callee.port, peerPort, "ack2", tag, 2, "ACK");
      const std::string sdp =
         "v=0\r\no=- 2 2 IN IP4 127.0.0.1\r\ns=raw-answer\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
         "m=audio 5000 RTP/AVP 0\r\n";
      ackWithAnswer.replace(ackWithAnswer.find("Content-Length: 0\r\n"),
                            std::string("Content-Length: 0\r\n").size(),
                            "Content-Type: application/sdp\r\nContent-Length: " +
                               std::to_string(sdp.size()) + "\r\n");
      ASSERT_TRUE(peer.send(ackWithAnswer + sdp));
      ASSERT_TRUE(app.events.waitForSize(6)); // offerRequired, answer:raw-answer
      ASSERT_TRUE(peer.send(request("BYE", callee.port, peerPort, "bye1", tag, 3, "BYE")));
      std::string answer;
      do
      {
         answer = peer.receive(std::chrono::milliseconds(1000));
      } while (!answer.empty() && sipHeader(answer, "CSeq") != "3 BYE");
      EXPECT_EQ(firstLine(answer), "SIP/2.0 200 OK");
   }
   else
   {
      // 64*T1 without an ACK: the session sends its BYE.
      std::string bye;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(6);
      while (std::chrono::steady_clock::now() < end)
      {
         const std::string msg = peer.receive(std::chrono::milliseconds(500));
         if (msg.rfind("BYE ", 0) == 0)
         {
            bye = msg;
            break;
         }
      }
      ASSERT_FALSE(bye.empty()) << "no BYE after the ACK never came";
      EXPECT_NE(sipHeader(bye, "From").find(tag), std::string::npos);
      ASSERT_TRUE(peer.send(sipResponseTo(bye, 200, "OK", "rawtag")));
   }
   ASSERT_TRUE(app.events.waitForSize(c.events.size()));
   std::size_t sets = 1;
   ASSERT_TRUE(dum_test::waitFor([&] {
      callee.run([&] { sets = callee.dum->dialogSetCount(); });
      return sets == 0;
   }));
   callee.run([&] {
      for (const InviteSessionHandle& h : app.sessions)
      {
         EXPECT_FALSE(h.isValid());
      }
   });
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
