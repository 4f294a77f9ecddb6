// Matching and the odd cases of the transaction map: stray ACKs and
// responses, answers without a transaction, duplicates, transport failures,
// targets resolved after the first send, messages with unreadable headers.

#include <gtest/gtest.h>

#include <sstream>

#include "sipstack/stack/TransactionTerminated.h"
#include "sipstack/stack/TransportFailure.h"
#include "tests/stack/txn_support.h"

namespace
{

using namespace txn_test;
using resip::Data;
using resip::SipMessage;
using resip::TransportFailure;

// Feeds the transaction map messages, failure reports and resolved targets, then compares the
// time-stamped events recorded by the sink and the number of transactions left. Failure reports
// and target resolutions name their transaction by the key the sink recorded when the message was
// sent, so something must have been sent first. Running the clock far past the 32 s timers shows
// that nothing more happens late. The last test stands apart and checks only the text of log
// lines.
const resip::TransportType kUdp = resip::UDP;

TEST(TransactionMatching, StrayAckGoesToTheTuAndStrayAnswersAreDropped)
{
   TxnHarness h;
   // The ACK of a 2xx has a branch of its own: no transaction, TU's.
   h.map.handleFromWire(wireRequest(resip::ACK, "ack1", kUdp));
   // A response nobody asked for.
   std::unique_ptr<SipMessage> unknown = tuRequest(resip::OPTIONS, "never-sent", kUdp);
   h.map.handleFromWire(wireResponse(*unknown, 200, kUdp));
   // The TU answering a request that has no transaction (never came, or ended).
   std::unique_ptr<SipMessage> gone = wireRequest(resip::OPTIONS, "gone", kUdp);
   h.map.handleFromTu(resip::Helper::makeResponse(*gone, 200));
   EXPECT_EQ(h.sink.events, std::vector<std::string>{"0 tu ACK"});
   // The ACK went up to the TU without leaving a server transaction behind.
   EXPECT_EQ(h.map.clientCount() + h.map.serverCount(), 0u);
}

TEST(TransactionMatching, SameBranchFromTuTwiceSendsOnceAndLoopsStaySeparate)
{
   TxnHarness h;
   h.map.handleFromTu(tuRequest(resip::OPTIONS, "b1", kUdp));
   h.map.handleFromTu(tuRequest(resip::OPTIONS, "b1", kUdp));
   // Our own request looped back to us is a server transaction of its own.
   h.map.handleFromWire(wireRequest(resip::OPTIONS, "b1", kUdp));
   // The second request on branch b1 is taken as a duplicate and not sent. The looped one shares
   // that branch but still reaches the TU, because client and server transactions are looked up
   // separately.
   EXPECT_EQ(h.sink.events, (std::vector<std::string>{"0 send OPTIONS", "0 tu OPTIONS"}));
   EXPECT_EQ(h.map.clientCount(), 1u);
   EXPECT_EQ(h.map.serverCount(), 1u);
}

TEST(TransactionMatching, RetransmittedFinalResponsesReachTheTuOnce)
{
   for (const auto method : {resip::INVITE, resip::OPTIONS})
   {
      SCOPED_TRACE(resip::getMethodName(method).c_str());
      TxnHarness h;
      std::unique_ptr<SipMessage> req = tuRequest(method, "r1", kUdp);
      h.map.handleFromTu(std::unique_ptr<SipMessage>(req->clone()));
      for (int i = 0; i < 3; ++i)
      {
         h.map.handleFromWire(wireResponse(*req, 404, kUdp));
      }
      // INVITE and non-INVITE clients both stay around after a final over UDP, so the second and
      // third 404 find the transaction and are absorbed there.
      ASSERT_EQ(h.sink.tu.size(), 1u);
      EXPECT_EQ(describe(*h.sink.tu[0]), "404 " + describe(*req));
   }
}

struct FailureCase
{
   const char* name;
   bool client;
   resip::MethodTypes method;
   // In server rows this is the code the TU answers with, and it may be final, as the 486 is. It
   // must not be 0 there, because the response is built unconditionally and its send supplies the
   // key.
   int provisional; // 0: none; else answered with this first
   std::vector<std::string> expected;
};

TEST(TransactionFailure, ClientsGetA503ServersJustEnd)
{
   const std::vector<FailureCase> cases = {
      {"InviteCalling", true, resip::INVITE, 0,
       {"0 send INVITE", "100 tu 503 INVITE", "100 end client INVITE"}},
      {"InviteProceeding", true, resip::INVITE, 180,
       {"0 send INVITE", "0 tu 180 INVITE", "100 tu 503 INVITE", "100 end client INVITE"}},
      {"NonInviteTrying", true, resip::OPTIONS, 0,
       {"0 send OPTIONS", "100 tu 503 OPTIONS", "100 end client OPTIONS"}},
      {"InviteServerAfterFailure", false, resip::INVITE, 486,
       {"0 tu INVITE", "0 send 486 INVITE", "100 end server INVITE"}},
      {"NonInviteServerProceeding", false, resip::OPTIONS, 100,
       {"0 tu OPTIONS", "0 send 100 OPTIONS", "100 end server OPTIONS"}},
   };
   for (const FailureCase& c : cases)
   {
      SCOPED_TRACE(c.name);
      TxnHarness h;
      if (c.client)
      {
         std::unique_ptr<SipMessage> req = tuRequest(c.method, "f1", kUdp);
         h.map.handleFromTu(std::unique_ptr<SipMessage>(req->clone()));
         if (c.provisional)
         {
            h.map.handleFromWire(wireResponse(*req, c.provisional, kUdp));
         }
      }
      else
      {
         std::unique_ptr<SipMessage> req = wireRequest(c.method, "f1", kUdp);
         h.map.handleFromWire(std::unique_ptr<SipMessage>(req->clone()));
         h.map.handleFromTu(resip::Helper::makeResponse(*req, c.provisional));
      }
      h.advanceTo(100);
      ASSERT_FALSE(h.sink.keys.empty());
      // Each row has sent exactly one message by now, a request for clients and a response for
      // servers, so the last key names the transaction under test.
      const Data key = h.sink.keys.back();
      h.map.handleTransportFailure(TransportFailure(key, TransportFailure::ConnectionFailed, 111));
      // A second report for the ended transaction changes nothing.
      h.map.handleTransportFailure(TransportFailure(key, TransportFailure::ConnectionFailed, 111));
      // Goes well past 32 s, so a timer still acting for the ended transaction, such as a 408
      // following the 503, would show up as an extra event.
      h.advanceTo(120000);
      EXPECT_EQ(h.sink.events, c.expected);
   }
}

struct ResolveCase
{
   const char* name;
   bool resolveWhileSending;
   resip::TransportType resolvedType;
   // Only the start of the event list; what follows these entries is not compared.
   std::vector<std::string> firstEvents;
};

TEST(TransactionTarget, RetransmissionsStartWhenADatagramTargetIsKnown)
{
   // Retransmission intervals count from the moment the target is known and double: resolved at
   // 1000 gives 1500, 2500 and 4500, while resolved during the send at 0 gives 500, 1500 and 3500.
   // TCP is reliable, so nothing is repeated, and the timeout still counts from the first send:
   // 32000, not 33000.
   const std::vector<ResolveCase> cases = {
      {"LaterUdp", false, resip::UDP,
       {"0 send OPTIONS", "1500 send OPTIONS re", "2500 send OPTIONS re", "4500 send OPTIONS re"}},
      {"LaterTcp", false, resip::TCP, {"0 send OPTIONS", "32000 tu 408 OPTIONS"}},
      {"WhileSendingUdp", true, resip::UDP,
       {"0 send OPTIONS", "500 send OPTIONS re", "1500 send OPTIONS re", "3500 send OPTIONS re"}},
   };
   for (const ResolveCase& c : cases)
   {
      SCOPED_TRACE(c.name);
      TxnHarness h;
      if (c.resolveWhileSending)
      {
         // Must be set before the request is handed over, since the sink resolves the target from
         // inside that first send.
         h.sink.resolveTo = peer(c.resolvedType);
      }
      h.map.handleFromTu(tuRequest(resip::OPTIONS, "u1", resip::UNKNOWN_TRANSPORT));
      ASSERT_EQ(h.sink.targets.size(), 1u);
      // Holds in both modes: the recorded target is the one the map passed in, before any
      // resolution.
      EXPECT_EQ(h.sink.targets[0].getType(), resip::UNKNOWN_TRANSPORT);
      if (!c.resolveWhileSending)
      {
         h.advanceTo(1000);
         h.map.handleTargetResolved(h.sink.keys[0], peer(c.resolvedType));
      }
      h.advanceTo(120000);
      // Stops here if there are too few events, because the range below would otherwise run past
      // the end of the vector.
      ASSERT_GE(h.sink.events.size(), c.firstEvents.size());
      EXPECT_EQ(std::vector<std::string>(h.sink.events.begin(),
                                         h.sink.events.begin() + c.firstEvents.size()),
                c.firstEvents);
      // Starts at 1 because the first send went out unresolved. In the LaterTcp row there is no
      // second send, so the loop has nothing to check.
      for (std::size_t i = 1; i < h.sink.targets.size(); ++i)
      {
         EXPECT_EQ(h.sink.targets[i], peer(c.resolvedType));
      }
   }
}

TEST(TransactionRobustness, UnreadableHeadersAreDroppedAndTheMapGoesOn)
{
   TxnHarness h;
   const char* broken[] = {
      // a Via that is no Via
      "OPTIONS sip:bob@127.0.0.1 SIP/2.0\r\nVia: ???\r\nTo: <sip:bob@127.0.0.1>\r\n"
      "From: <sip:a@127.0.0.1>;tag=1\r\nCall-ID: x\r\nCSeq: 1 OPTIONS\r\n\r\n",
      // a response whose status line is fine but whose CSeq is not
      "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKzz\r\nTo: <sip:b@h>\r\n"
      "From: <sip:a@h>;tag=1\r\nCall-ID: x\r\nCSeq: nonsense\r\n\r\n",
      // a request with no headers at all
      "INVITE sip:bob@127.0.0.1 SIP/2.0\r\n\r\n",
   };
   int reached = 0;
   for (const char* text : broken)
   {
      // The same text is parsed twice, once marked as coming from outside and once as the TU's
      // own, since the map consumes each message it is given.
      std::unique_ptr<SipMessage> msg(SipMessage::make(Data(text), true));
      if (!msg)
      {
         continue; // refused before it could reach the transactions
      }
      ++reached;
      // A message built from plain text has no source yet, so one is set as if it had arrived from
      // the peer.
      msg->setSource(peer(kUdp));
      EXPECT_NO_THROW(h.map.handleFromWire(std::move(msg)));
      std::unique_ptr<SipMessage> fromTu(SipMessage::make(Data(text), false));
      EXPECT_NO_THROW(h.map.handleFromTu(std::move(fromTu)));
   }
   // At least two of the three texts must parse far enough to be handed over, or the checks above
   // would pass without testing the map.
   EXPECT_GE(reached, 2);
   EXPECT_TRUE(h.sink.tu.empty()) << ::testing::PrintToString(h.sink.events);
   // A null message from either side is ignored rather than dereferenced.
   h.map.handleFromWire(nullptr);
   h.map.handleFromTu(nullptr);
   // Runs the timers of anything the broken messages may have left behind, before the map is tried
   // with a good request.
   h.advanceTo(120000);
   // Still working.
   h.sink.events.clear();
   h.map.handleFromWire(wireRequest(resip::OPTIONS, "ok", kUdp));
   EXPECT_EQ(h.sink.events, std::vector<std::string>{"120000 tu OPTIONS"});
}

} // namespace

namespace
{

TEST(TransactionNotices, LogLinesNameTheTransactionAndTimer)
{
   std::ostringstream timer;
   timer << resip::TimerMessage("abc|CANCEL", true, resip::TransactionTimer::TimerE, 4000).brief();
   // The transaction id is printed as it stands, including the part after the bar, and the
   // duration carries its unit.
   EXPECT_EQ(timer.str(), "TimerMessage: tid=abc|CANCEL Timer E 4000ms");

   std::ostringstream ended;
   ended << resip::TransactionTerminated("xyz", false, resip::INVITE).brief();
   // The false passed above is what prints as "server".
   EXPECT_EQ(ended.str(), "TransactionTerminated: tid=xyz server INVITE");

   const std::pair<resip::TransactionTimer::Type, const char*> names[] = {
      {resip::TransactionTimer::TimerA, "Timer A"}, {resip::TransactionTimer::TimerK, "Timer K"},
      {resip::TransactionTimer::TimerM, "Timer M"},
      {resip::TransactionTimer::TimerTrying, "Timer Trying"}};
   for (const auto& [type, name] : names)
   {
      // Compares the characters, not the pointers, as both sides are C strings.
      EXPECT_STREQ(resip::TransactionTimer::name(type), name);
   }
}

} // namespace
