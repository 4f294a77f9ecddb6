// UDP transport: exchange on loopback, received/rport stamping, the
// receive-error state behind the receive seam, bad datagrams.

#include <gtest/gtest.h>

#include <deque>

#include "sipstack/stack/ConnectionCorrupted.h"
#include "sipstack/stack/ConnectionTerminated.h"
#include "sipstack/stack/HeaderTypes.h"
#include "sipstack/stack/ParamTag.h"
#include "sipstack/stack/TransportFailure.h"
#include "sipstack/stack/UdpTransport.h"
#include "sipstack/stack/Via.h"
#include "tests/stack/transport_harness.h"

using namespace resip;
using namespace transport_test;

namespace
{

// Checks UdpTransport in two ways: over real loopback sockets, and through a receive seam that
// replaces the system call and the clock. The loopback tests send between two transports in a
// Harness and look at the source tuple, the Via stamping, and what happens to bad input and failed
// sends. The seam tests feed chosen results into processPollEvent() and then call collect(), so
// runs of receive errors and oversized datagrams can be played out exactly. LogCapture supplies
// the evidence for reports and drops that raise no notice.
class UdpExchange : public ::testing::TestWithParam<IpVersion>
{
protected:
   void SetUp() override
   {
      if (GetParam() == V6 && !haveIpv6Loopback())
      {
         GTEST_SKIP() << "no IPv6 loopback here";
      }
   }
};

TEST_P(UdpExchange, RequestAndResponseCarryTheirSourceTuple)
{
   const IpVersion v = GetParam();
   Harness h;
   UdpTransport& a = h.add<UdpTransport>(11, 0, v, loopback(v));
   UdpTransport& b = h.add<UdpTransport>(12, 0, v, loopback(v));
   // Port 0 was asked for, so a nonzero value shows that port() returns what the kernel assigned.
   ASSERT_NE(a.port(), 0);
   ASSERT_NE(a.port(), b.port());

   const std::string via = hostText(v) + ":" + std::to_string(a.port()) + ";branch=z9hG4bKudp1";
   a.send(std::make_unique<SendData>(b.getTuple(), Data(request("OPTIONS", "UDP", via, "udp-1")),
                                     "udp1"));
   ASSERT_TRUE(h.runUntil([&] { return h.sipFor(12).size() == 1; }));

   SipMessage* req = h.sipFor(12).front();
   EXPECT_TRUE(req->isRequest());
   EXPECT_TRUE(req->isExternal());
   const Tuple& src = req->getSource();
   EXPECT_EQ(src.getTransportKey(), 12u);
   // A datagram belongs to no connection, so its flow key stays 0, unlike that of a message
   // received over TCP.
   EXPECT_EQ(src.getFlowKey(), 0u);
   EXPECT_EQ(src.getType(), UDP);
   EXPECT_EQ(src.getPort(), a.port());
   EXPECT_EQ(src.presentationFormat(), Data(v == V4 ? "127.0.0.1" : "::1"));
   // The sent-by names the real source: nothing to add.
   EXPECT_FALSE(req->header(h_Vias).front().exists(p_received));
   if (v == V6)
   {
      // Another spelling of the same address is still the source.
      a.send(std::make_unique<SendData>(
         b.getTuple(),
         Data(request("OPTIONS", "UDP",
                      "[0:0:0:0:0:0:0:1]:" + std::to_string(a.port()) + ";branch=z9hG4bKlong",
                      "udp-long"))));
      ASSERT_TRUE(h.runUntil([&] { return h.sipFor(12).size() == 2; }));
      EXPECT_FALSE(h.sipFor(12)[1]->header(h_Vias).front().exists(p_received));
   }

   // The answer goes back to where the request came from.
   b.send(std::make_unique<SendData>(src, Data(response(200, "UDP", via, "udp-1"))));
   ASSERT_TRUE(h.runUntil([&] { return h.sipFor(11).size() == 1; }));
   SipMessage* resp = h.sipFor(11).front();
   EXPECT_TRUE(resp->isResponse());
   EXPECT_EQ(resp->getSource().getPort(), b.port());
   EXPECT_EQ(resp->getSource().getTransportKey(), 11u);
   EXPECT_EQ(h.countOf<TransportFailure>(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Loopback, UdpExchange, ::testing::Values(V4, V6),
                         [](const auto& info) { return info.param == V4 ? "V4" : "V6"; });

// RFC 3261 18.2.1 and RFC 3581 on the top Via of an incoming request.
TEST(UdpReceivedStamp, TopViaGetsReceivedAndRportAsTheSourceDemands)
{
   struct Case
   {
      const char* name;
      std::string viaHost; // "%P" stands for the sender's port
      bool rport;
      bool wantReceived;
   };
   // The rows show the rule: received is added when the sent-by host differs from the source
   // address, or when rport is present. The port alone does not count, as the row without a port
   // shows. In the fifth row the host matches, yet rport still brings received with it.
   const Case cases[] = {
      {"sent-by is the source", "127.0.0.1:%P", false, false},
      {"sent-by is the source without a port", "127.0.0.1", false, false},
      {"sent-by is a name", "client.example.com:%P", false, true},
      {"sent-by is another address", "192.0.2.7:5060", false, true},
      {"rport asks for both", "127.0.0.1:%P", true, true},
      {"rport with a name", "client.example.com", true, true},
   };
   Harness h;
   UdpTransport& a = h.add<UdpTransport>(1, 0, V4, "127.0.0.1");
   UdpTransport& b = h.add<UdpTransport>(2, 0, V4, "127.0.0.1");
   int n = 0;
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      std::string host = c.viaHost;
      // The sender's port is known only after transport a has been created, so the table holds a
      // placeholder that is filled in here.
      if (auto p = host.find("%P"); p != std::string::npos)
      {
         host.replace(p, 2, std::to_string(a.port()));
      }
      const std::string via =
         host + ";branch=z9hG4bKst" + std::to_string(n) + (c.rport ? ";rport" : "");
      a.send(std::make_unique<SendData>(
         b.getTuple(), Data(request("OPTIONS", "UDP", via, "st-" + std::to_string(n)))));
      ++n;
      // n has already been raised and the harness keeps earlier messages, so the wait is for the
      // total so far, and back() is then the request of this row.
      ASSERT_TRUE(h.runUntil([&] { return h.sipFor(2).size() == static_cast<std::size_t>(n); }));
      Via& top = h.sipFor(2).back()->header(h_Vias).front();
      EXPECT_EQ(top.exists(p_received), c.wantReceived);
      if (c.wantReceived)
      {
         EXPECT_EQ(top.param(p_received), Data("127.0.0.1"));
      }
      if (c.rport)
      {
         // The request carried rport without a value. That it has one now shows that the receiving
         // transport filled it in.
         ASSERT_TRUE(top.param(p_rport).hasValue());
         EXPECT_EQ(top.param(p_rport).port(), a.port());
      }
   }
}

// The receive path driven through the seam: each step is one receive
// attempt at a given wall-clock time.
struct RecvStep
{
   int err;             // 0: a good datagram arrives
   std::uint64_t nowMs; // the clock at this attempt
   bool reported;       // the error went to the transport error log
   int notices;         // ConnectionCorrupted notices raised so far
};

struct RecvCase
{
   const char* name;
   std::vector<RecvStep> steps;
};

class UdpReceiveErrors : public ::testing::TestWithParam<RecvCase>
{
};

TEST_P(UdpReceiveErrors, NoticeAndReportsFollowTheErrorRun)
{
   LogCapture log;
   Harness h;
   UdpTransport& t = h.add<UdpTransport>(7, 0, V4, "127.0.0.1");

   const std::string good = request("OPTIONS", "UDP", "127.0.0.1:5099;branch=z9hG4bKgood", "good");
   // One entry is used up per receive call. A single poll event may read more than once, and the
   // EAGAIN given for an empty script is what ends that reading.
   std::deque<int> script; // what the next receive returns; EAGAIN when empty
   std::uint64_t now = 0;
   // Both functions capture by reference, so the loop below steers the transport by changing
   // script and now between events. They refer to locals of this test and must not be called after
   // it returns.
   t.setReceiveSeam(
      [&](Socket, char* buf, std::size_t len, sockaddr* from, socklen_t* fromLen) {
         if (script.empty())
         {
            return UdpTransport::RecvResult{-1, EAGAIN};
         }
         const int e = script.front();
         script.pop_front();
         if (e != 0)
         {
            return UdpTransport::RecvResult{-1, e};
         }
         Tuple peer("127.0.0.1", 5099, V4, UDP);
         std::memcpy(from, &peer.getSockaddr(), peer.length());
         *fromLen = peer.length();
         const std::size_t n = std::min(len, good.size());
         std::memcpy(buf, good.data(), n);
         return UdpTransport::RecvResult{static_cast<long>(n), 0};
      },
      [&] { return now; });

   std::size_t reports = 0;
   std::size_t goods = 0;
   int i = 0;
   for (const RecvStep& s : GetParam().steps)
   {
      SCOPED_TRACE("step " + std::to_string(i++));
      // The time and the result have to be in place before the event, because the transport asks
      // for both while it handles it.
      now = s.nowMs;
      script.push_back(s.err);
      t.processPollEvent(FPEM_Read);
      // Moves what the transport has raised into the harness; the counts below would miss this
      // step's notice or message without it.
      h.collect();
      if (s.err == 0)
      {
         ++goods;
      }
      else if (s.reported)
      {
         ++reports;
      }
      // These counts are totals since the start of the test. A missing report and a superfluous
      // one therefore both fail at the very step where they happen.
      EXPECT_EQ(LogCapture::count("Transport error "), reports);
      EXPECT_EQ(h.countOf<ConnectionCorrupted>(), static_cast<std::size_t>(s.notices));
      EXPECT_EQ(h.countOf<SipMessage>(), goods);
   }
   for (ConnectionCorrupted* c : h.all<ConnectionCorrupted>())
   {
      EXPECT_EQ(c->getKey(), 7u);
   }
   // The notices field is a running total, so the last step holds the number for the whole case.
   const std::size_t raised = static_cast<std::size_t>(GetParam().steps.back().notices);
   EXPECT_EQ(LogCapture::count("Raise flow corrupted"), raised);
   if (raised > 0)
   {
      int level = -1;
      LogCapture::find("Raise flow corrupted", &level);
      EXPECT_EQ(level, 2);
   }
}

// Two different error codes, both distinct from EAGAIN, are enough to tell a repeated error from a
// new one.
const int A = ENETUNREACH;
const int B = EHOSTUNREACH;

// The fourth failure in a row with one code raises a notice, and later ones in that run raise
// none. A new code starts counting at one, while good datagrams and EAGAIN neither count nor
// reset. In RepeatsFiftyMsApart the repeat at 1050 is reported and starts the clock; 1100 and 1150
// are 50 and 100 ms later and stay silent, and 1200 is reported at 150 ms. The notice still comes
// at 1150, so raising does not depend on reporting.
INSTANTIATE_TEST_SUITE_P(
   Sequences, UdpReceiveErrors,
   ::testing::Values(
      RecvCase{"FourthFailureRaisesOnce",
               {{A, 1000, true, 0},
                {A, 2000, true, 0},
                {A, 3000, true, 0},
                {A, 4000, true, 1},
                {A, 5000, true, 1},
                {A, 6000, true, 1}}},
      RecvCase{"NewCodeStartsANewRun",
               {{A, 1000, true, 0},
                {A, 2000, true, 0},
                {A, 3000, true, 0},
                {A, 4000, true, 1},
                {B, 5000, true, 1},
                {B, 6000, true, 1},
                {B, 7000, true, 1},
                {B, 8000, true, 2}}},
      RecvCase{"AlternatingCodesNeverRaise",
               {{A, 1000, true, 0},
                {B, 1001, true, 0},
                {A, 1002, true, 0},
                {B, 1003, true, 0},
                {A, 1004, true, 0},
                {B, 1005, true, 0},
                {A, 1006, true, 0},
                {B, 1007, true, 0}}},
      RecvCase{"GoodDatagramsInBetweenDoNotReset",
               {{A, 1000, true, 0},
                {0, 1100, false, 0},
                {A, 2000, true, 0},
                {0, 2100, false, 0},
                {A, 3000, true, 0},
                {0, 3100, false, 0},
                {A, 4000, true, 1}}},
      RecvCase{"EagainIsNoError",
               {{A, 1000, true, 0},
                {EAGAIN, 1100, false, 0},
                {A, 2000, true, 0},
                {EAGAIN, 2100, false, 0},
                {A, 3000, true, 0},
                {A, 4000, true, 1}}},
      // A new code is always reported but does not set the repeat clock;
      // repeats are reported once 101 ms have passed since the last
      // reported repeat.
      RecvCase{"RepeatsFiftyMsApart",
               {{A, 1000, true, 0},
                {A, 1050, true, 0},
                {A, 1100, false, 0},
                {A, 1150, false, 1},
                {A, 1200, true, 1},
                {A, 1250, false, 1},
                {A, 1300, false, 1},
                {A, 1350, true, 1}}},
      RecvCase{"ExactlyOneHundredOneMs",
               {{A, 1000, true, 0},
                {A, 1000, true, 0},
                {A, 1100, false, 0},
                {A, 1101, true, 1},
                {A, 1201, false, 1},
                {A, 1202, true, 1}}}),
   [](const auto& info) { return std::string(info.param.name); });

TEST(UdpBadBytes, DroppedWithALineWhileGoodDatagramsStillArrive)
{
   LogCapture log(2);
   Harness h;
   UdpTransport& a = h.add<UdpTransport>(1, 0, V4, "127.0.0.1");
   UdpTransport& b = h.add<UdpTransport>(2, 0, V4, "127.0.0.1");
   const std::string viaA = "127.0.0.1:" + std::to_string(a.port());

   // The samples fail in different ways: bytes that are no SIP at all, a Via without a sent-by, no
   // Via, and a Content-Length of 5000 with 5 bytes behind it. On a stream the missing body could
   // still arrive, but a datagram is complete as it stands. The last entry is a bare keep-alive.
   // The first string is given its length of 11: 2 + 7 + 2 bytes.
   const std::string bad[] = {
      std::string("\x01\x02garbage\xff\xfe", 11),
      "NOT A SIP MESSAGE\r\n\r\n",
      "OPTIONS sip:bob@example.com SIP/2.0\r\nVia: SIP/2.0/UDP\r\nContent-Length: 0\r\n\r\n",
      "OPTIONS sip:bob@example.com SIP/2.0\r\nCall-ID: x\r\nContent-Length: 0\r\n\r\n",
      "OPTIONS sip:bob@example.com SIP/2.0\r\nVia: SIP/2.0/UDP " + viaA +
         ";branch=z9hG4bKlie\r\nCall-ID: lie\r\nCSeq: 1 OPTIONS\r\nContent-Length: 5000\r\n\r\nshort",
      std::string(65000, 'x'),
      "\r\n\r\n",
   };
   for (const std::string& s : bad)
   {
      a.send(std::make_unique<SendData>(b.getTuple(), Data(s)));
   }
   a.send(std::make_unique<SendData>(
      b.getTuple(), Data(request("OPTIONS", "UDP", viaA + ";branch=z9hG4bKok", "after-bad"))));
   ASSERT_TRUE(h.runUntil([&] { return !h.sipFor(2).empty(); }));
   // The extra 50 ms give a bad datagram that was wrongly accepted time to show up before the
   // count is checked.
   h.runFor(50);
   ASSERT_EQ(h.sipFor(2).size(), 1u);
   EXPECT_EQ(h.sipFor(2).front()->header(h_CallId).value(), Data("after-bad"));
   EXPECT_GE(LogCapture::count("Dropping"), 5u);
   // Bad contents are not receive errors, so they must not count towards the run of failures that
   // raises this notice.
   EXPECT_EQ(h.countOf<ConnectionCorrupted>(), 0u);
}

TEST(UdpBadBytes, DatagramThatFillsTheBufferIsDroppedAndTheNextOneRead)
{
   LogCapture log(2);
   Harness h;
   UdpTransport& t = h.add<UdpTransport>(3, 0, V4, "127.0.0.1");
   const std::string good = request("OPTIONS", "UDP", "127.0.0.1:5099;branch=z9hG4bKbig", "big");
   // A 70 kB datagram reaches the receive call cut to the buffer's size.
   std::deque<long> sizes{70000, static_cast<long>(UdpTransport::kMaxDatagram - 1),
                          static_cast<long>(good.size())};
   t.setReceiveSeam(
      [&](Socket, char* buf, std::size_t len, sockaddr* from, socklen_t* fromLen) {
         if (sizes.empty())
         {
            return UdpTransport::RecvResult{-1, EAGAIN};
         }
         const long want = sizes.front();
         sizes.pop_front();
         const std::size_t n = std::min(len, static_cast<std::size_t>(want));
         std::memset(buf, 'x', n);
         if (want == static_cast<long>(good.size()))
         {
            std::memcpy(buf, good.data(), good.size());
         }
         Tuple peer("127.0.0.1", 5099, V4, UDP);
         std::memcpy(from, &peer.getSockaddr(), peer.length());
         *fromLen = peer.length();
         return UdpTransport::RecvResult{static_cast<long>(n), 0};
      },
      nullptr);
   // A single read event has to work through all three datagrams, so the transport must go on
   // reading after a drop until it gets EAGAIN.
   t.processPollEvent(FPEM_Read);
   h.collect();
   EXPECT_EQ(LogCapture::count("Datagram exceeded max length 65535"), 2u);
   int level = -1;
   LogCapture::find("Datagram exceeded max length 65535", &level);
   EXPECT_EQ(level, 2);
   ASSERT_EQ(h.countOf<SipMessage>(), 1u);
   EXPECT_EQ(h.all<SipMessage>().front()->header(h_CallId).value(), Data("big"));
}

TEST(UdpTransportBasics, CloseConnectionsClosesNothingAndSendingGoesOn)
{
   Harness h;
   UdpTransport& a = h.add<UdpTransport>(1, 0, V4, "127.0.0.1");
   UdpTransport& b = h.add<UdpTransport>(2, 0, V4, "127.0.0.1");
   const Socket before = a.getSocket();
   a.closeConnections();
   b.closeConnections();
   h.runFor(20);
   EXPECT_EQ(h.countOf<ConnectionTerminated>(), 0u);
   // The same descriptor shows that the socket was kept and not closed and opened again.
   EXPECT_EQ(a.getSocket(), before);
   const std::string via = "127.0.0.1:" + std::to_string(a.port()) + ";branch=z9hG4bKcc";
   a.send(std::make_unique<SendData>(b.getTuple(), Data(request("OPTIONS", "UDP", via, "cc"))));
   EXPECT_TRUE(h.runUntil([&] { return h.sipFor(2).size() == 1; }));
}

TEST(UdpTransportBasics, IdentityBufferSizeAndSendFailures)
{
   Harness h;
   UdpTransport& t = h.add<UdpTransport>(42, 0, V4, "127.0.0.1");
   EXPECT_EQ(t.getKey(), 42u);
   EXPECT_EQ(t.getTuple().getTransportKey(), 42u);
   EXPECT_EQ(t.transport(), UDP);
   EXPECT_EQ(t.ipVersion(), V4);
   EXPECT_EQ(t.interfaceName(), Data("127.0.0.1"));
   EXPECT_FALSE(t.isReliable());
   EXPECT_FALSE(t.isSecure());
   EXPECT_EQ(localPort(t.getSocket()), t.port());

   t.setRcvBufLen(100000);
   int actual = 0;
   socklen_t len = sizeof(actual);
   ASSERT_EQ(::getsockopt(t.getSocket(), SOL_SOCKET, SO_RCVBUF, &actual, &len), 0);
   // Linux doubles the requested size to leave room for its own bookkeeping, so the value read
   // back may be larger than what was asked for.
   EXPECT_GE(actual, 100000);

   // A destination of the other IP version can never be reached from here.
   t.send(std::make_unique<SendData>(Tuple("::1", 5060, V6, UDP), Data("x"), "tid-v6"));
   // Too big for one datagram.
   t.send(std::make_unique<SendData>(Tuple("127.0.0.1", 9, V4, UDP), Data(std::string(70000, 'x')),
                                     "tid-big"));
   h.runFor(10);
   const auto failures = h.all<TransportFailure>();
   // The two failures are expected in the order of the sends, which is why they are checked by
   // index below.
   ASSERT_EQ(failures.size(), 2u);
   EXPECT_EQ(failures[0]->getTransactionId(), Data("tid-v6"));
   EXPECT_EQ(failures[1]->getTransactionId(), Data("tid-big"));
   EXPECT_EQ(failures[1]->getErrorCode(), EMSGSIZE);
   for (auto* f : failures)
   {
      EXPECT_EQ(f->getFailureReason(), TransportFailure::Failure);
   }

   // A second transport on the same address and port cannot bind.
   EXPECT_THROW(h.add<UdpTransport>(43, t.port(), V4, "127.0.0.1"), Transport::Exception);
   // An IPv6 address cannot be bound by a V4 transport, so this fails even though any port would
   // do.
   EXPECT_THROW(h.add<UdpTransport>(44, 0, V4, "::1"), Transport::Exception);
}

} // namespace
