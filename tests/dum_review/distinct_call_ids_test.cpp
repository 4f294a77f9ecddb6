// A peer that sends request after request, each with a Call-ID of its own,
// must not make the DUM keep anything once each request was answered:
// dialog sets, handles and held requests go back to what they were.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/dum_review/review_node.h"
#include "tests/support/RawSipPeer.h"

using namespace std::chrono_literals;
using tovrin::test::PeerTransport;
using tovrin::test::RawSipPeer;

namespace
{

struct Flood
{
   const char* method;
   const char* from;    // user
   const char* extra;   // header lines
   const char* body;
};

const Flood kFloods[] = {
   {"MESSAGE", "mallory", "Content-Type: text/plain\r\n", "hi"},
   {"OPTIONS", "mallory", "", ""},
   {"NOTIFY", "mallory", "Event: message-summary\r\nSubscription-State: active\r\n", ""},
   {"REFER", "mallory", "Refer-To: <sip:carol@127.0.0.1>\r\n", ""},
   {"SUBSCRIBE", "mallory", "Event: presence\r\n", ""},
   {"MESSAGE", "guarded", "Content-Type: text/plain\r\n", "hi"},
   {"OPTIONS", "alice",
    "Authorization: Digest username=\"alice\", realm=\"example.com\", nonce=\"forged\", "
    "uri=\"sip:bob@127.0.0.1\", response=\"0123\"\r\n",
    ""},
   {"INFO", "mallory", "", ""},
   {"BYE", "mallory", "", ""},
};

} // namespace

TEST(DistinctCallIds, NothingStaysOnceEveryRequestWasAnswered)
{
   dum_review::ReviewNode node;
   std::size_t handlesBefore = 0;
   node.run([&](resip::DialogUsageManager& dum) { handlesBefore = dum.handleCount(); });

   RawSipPeer peer(PeerTransport::Tcp);
   ASSERT_TRUE(peer.connectTo(static_cast<std::uint16_t>(node.port)));
   int sent = 0;
   int answers = 0;
   for (int round = 0; round < 150; ++round)
   {
      for (const Flood& f : kFloods)
      {
         ++sent;
         const std::string n = std::to_string(sent);
         const std::string body = f.body;
         ASSERT_TRUE(peer.send(
            std::string(f.method) + " sip:bob@127.0.0.1:" + std::to_string(node.port) +
            " SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:" + std::to_string(peer.localPort()) +
            ";branch=z9hG4bK-flood-" + n + "\r\nFrom: <sip:" + f.from + "@example.com>;tag=f" +
            n + "\r\nTo: <sip:bob@127.0.0.1>\r\nCall-ID: flood-" + n + "\r\nCSeq: 1 " + f.method +
            "\r\nMax-Forwards: 70\r\nContact: <sip:m@127.0.0.1:" + std::to_string(peer.localPort()) +
            ";transport=tcp>\r\n" + f.extra + "Content-Length: " + std::to_string(body.size()) +
            "\r\n\r\n" + body));
      }
      // Keep the connection drained so the DUM's answers never block it.
      for (std::string a = peer.receive(1ms); !a.empty(); a = peer.receive(1ms))
      {
         answers += a.compare(0, 12, "SIP/2.0 100 ") != 0;
      }
   }
   for (std::string a = peer.receive(1000ms); !a.empty(); a = peer.receive(1000ms))
   {
      answers += a.compare(0, 12, "SIP/2.0 100 ") != 0;
   }
   // One final answer per request: none was lost or kept waiting.
   EXPECT_EQ(answers, sent);
   EXPECT_TRUE(dum_review::waitUntil([&] { return node.dialogSets() == 0; }))
      << node.dialogSets() << " dialog sets left";
   EXPECT_EQ(node.heldRequests(), 0u);
   std::size_t handlesAfter = 0;
   node.run([&](resip::DialogUsageManager& dum) { handlesAfter = dum.handleCount(); });
   EXPECT_EQ(handlesAfter, handlesBefore);
}
