// TCP transport: exchange and connection reuse on loopback, flow keys on
// every message, closing, outgoing connections bound to the transport's
// port with the random-port retry, connect failures, misbehaving peers and
// the connection manager's clean-up.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "sipstack/rutil/Time.h"

#include "sipstack/stack/ConnectionTerminated.h"
#include "sipstack/stack/HeaderTypes.h"
#include "sipstack/stack/TcpTransport.h"
#include "sipstack/stack/TransportFailure.h"
#include "tests/stack/transport_harness.h"

using namespace resip;
using namespace transport_test;

namespace
{

// Drives TcpTransport over real loopback sockets and checks the messages and notices that come
// out. A test adds transports to a Harness under distinct keys, hands them SIP text through send()
// or sendRequest(), and runs the harness until sipFor() or countOf() shows the expected result.
// Flow keys taken from messages and connections are compared with those in the
// ConnectionTerminated notices. The counters below are shared by the TcpExchange cases, which
// reset the two call counts first. The descriptor test runs in a child process because it lowers a
// limit that holds for a whole process.
std::atomic<int> gSocketFuncCalls{0};
std::atomic<int> gAfterConnectCalls{0};
std::atomic<int> gLastTransportType{0};

// Passed to add() as the socket hook. It runs for a listening socket and again for an outgoing
// one, so the count tells how many sockets the transport made itself.
void
countSocket(Socket, int type, const char*, int)
{
   ++gSocketFuncCalls;
   gLastTransportType = type;
}

void
countAfterConnect(Socket, int, const char*, int)
{
   ++gAfterConnectCalls;
}

// Uses the transport's real port, which is known only once the transport exists because the tests
// ask for port 0.
std::string
viaFor(const Transport& t, const std::string& branch)
{
   return hostText(t.ipVersion()) + ":" + std::to_string(t.port()) + ";branch=z9hG4bK" + branch;
}

// The call id also serves as the branch, so distinct ids give distinct transactions. The tid
// matters on failure: a TransportFailure carries it back, which is how a test tells its failures
// apart.
void
sendRequest(Transport& from, const Tuple& to, const std::string& callId, const Data& tid = Data::Empty)
{
   from.send(std::make_unique<SendData>(
      to, Data(request("OPTIONS", "TCP", viaFor(from, callId), callId)), tid));
}

// A port on loopback where nobody listens.
int
closedPort(IpVersion v)
{
   Socket fd = ::socket(v == V4 ? AF_INET : AF_INET6, SOCK_STREAM, 0);
   Tuple any(loopback(v), 0, v, TCP);
   ::bind(fd, &any.getSockaddr(), any.length());
   // Binding to port 0 made the kernel choose a free port. The number has to be read before the
   // close, since the descriptor is gone afterwards. The socket never listens, so a connect to
   // this port is refused.
   const int port = localPort(fd);
   ::close(fd);
   return port;
}

struct ExchangeCase
{
   IpVersion version;
   bool anyInterface; // the first transport listens on every interface
};

class TcpExchange : public ::testing::TestWithParam<ExchangeCase>
{
protected:
   // A skip issued in SetUp keeps the test body from running, so no IPv6 transport is created on a
   // host without IPv6 loopback.
   void SetUp() override
   {
      if (GetParam().version == V6 && !haveIpv6Loopback())
      {
         GTEST_SKIP() << "no IPv6 loopback here";
      }
   }
};

TEST_P(TcpExchange, OneConnectionCarriesBothDirectionsWithItsFlowKey)
{
   const IpVersion v = GetParam().version;
   // The counters outlive a single case, so they are cleared before a is created and makes its
   // listening socket.
   gSocketFuncCalls = 0;
   gAfterConnectCalls = 0;
   Harness h;
   TcpTransport& a =
      h.add<TcpTransport>(21, 0, v, GetParam().anyInterface ? "" : loopback(v), &countSocket);
   // With an empty interface a listens on every address, and its own tuple then names no
   // particular host. Peers need a concrete destination, so one is built from the loopback address
   // and a's port.
   const Tuple aAddr(loopback(v), a.port(), v, TCP);
   TcpTransport& b = h.add<TcpTransport>(22, 0, v, loopback(v));
   a.setAfterConnectFunc(&countAfterConnect);
   EXPECT_EQ(gSocketFuncCalls.load(), 1); // a's listening socket
   EXPECT_EQ(gLastTransportType.load(), TCP);

   // Both requests are handed over before the harness runs, so the second is sent while no
   // connection is established yet. It must join the first one's connection and not open another.
   sendRequest(a, b.getTuple(), "tcp-1", "t1");
   sendRequest(a, b.getTuple(), "tcp-2", "t2");
   ASSERT_TRUE(h.runUntil([&] { return h.sipFor(22).size() == 2; }));
   const auto atB = h.sipFor(22);
   const Tuple flowAtB = atB[0]->getSource();
   EXPECT_NE(flowAtB.getFlowKey(), 0u);
   EXPECT_EQ(flowAtB.getTransportKey(), 22u);
   EXPECT_EQ(flowAtB.getType(), TCP);
   // The outgoing socket is bound to a's own port, so b sees a's address.
   EXPECT_EQ(flowAtB.getPort(), a.port());
   EXPECT_EQ(atB[1]->getSource().getFlowKey(), flowAtB.getFlowKey());
   EXPECT_EQ(atB[0]->header(h_CallId).value(), Data("tcp-1"));
   EXPECT_EQ(atB[1]->header(h_CallId).value(), Data("tcp-2"));
   EXPECT_EQ(a.getConnectionManager().size(), 1u);
   // One call for the listening socket and one for the single outgoing connection. A third would
   // mean that the second request had opened a connection of its own.
   EXPECT_EQ(gSocketFuncCalls.load(), 2);
   EXPECT_EQ(gAfterConnectCalls.load(), 1);

   // The answer rides the flow back; a new request from b to a's listening
   // address finds the same connection.
   b.send(std::make_unique<SendData>(flowAtB,
                                     Data(response(200, "TCP", viaFor(a, "tcp-1"), "tcp-1"))));
   sendRequest(b, aAddr, "tcp-3");
   ASSERT_TRUE(h.runUntil([&] { return h.sipFor(21).size() == 2; }));
   const auto atA = h.sipFor(21);
   EXPECT_TRUE(atA[0]->isResponse());
   EXPECT_TRUE(atA[1]->isRequest());
   const FlowKey flowAtA = atA[0]->getSource().getFlowKey();
   EXPECT_NE(flowAtA, 0u);
   EXPECT_EQ(atA[1]->getSource().getFlowKey(), flowAtA);
   EXPECT_EQ(atA[0]->getSource().getTransportKey(), 21u);
   EXPECT_EQ(a.getConnectionManager().size(), 1u);
   EXPECT_EQ(b.getConnectionManager().size(), 1u);
   EXPECT_EQ(h.countOf<TransportFailure>(), 0u);
   EXPECT_EQ(h.countOf<ConnectionTerminated>(), 0u);

   // Closing a's connections: both ends hear of it, each with its own flow.
   a.closeConnections();
   // One TCP connection ends with two notices, because each transport reports its own end. The
   // closing side comes first, so terms[0] belongs to transport 21 and terms[1] to transport 22.
   ASSERT_TRUE(h.runUntil([&] { return h.countOf<ConnectionTerminated>() == 2; }));
   const auto terms = h.all<ConnectionTerminated>();
   EXPECT_EQ(terms[0]->getTransportKey(), 21u);
   EXPECT_EQ(terms[0]->getFlowKey(), flowAtA);
   EXPECT_EQ(terms[0]->getFlow().getPort(), b.port());
   EXPECT_EQ(terms[1]->getTransportKey(), 22u);
   EXPECT_EQ(terms[1]->getFlowKey(), flowAtB.getFlowKey());
   EXPECT_EQ(a.getConnectionManager().size(), 0u);
   EXPECT_EQ(b.getConnectionManager().size(), 0u);

   // The next message opens a new connection with a new flow key.
   sendRequest(a, b.getTuple(), "tcp-4");
   // sipFor() still holds the two earlier requests, so the third entry is tcp-4.
   ASSERT_TRUE(h.runUntil([&] { return h.sipFor(22).size() == 3; }));
   EXPECT_NE(h.sipFor(22).back()->getSource().getFlowKey(), flowAtB.getFlowKey());
}

INSTANTIATE_TEST_SUITE_P(Loopback, TcpExchange,
                         ::testing::Values(ExchangeCase{V4, false}, ExchangeCase{V6, false},
                                           ExchangeCase{V4, true}, ExchangeCase{V6, true}),
                         [](const auto& info) {
                            // The suffix keeps the names unique, which gtest requires: V4 and
                            // V4AnyInterface would otherwise collide.
                            return std::string(info.param.version == V4 ? "V4" : "V6") +
                                   (info.param.anyInterface ? "AnyInterface" : "");
                         });

TEST(TcpOutgoing, BoundToOwnPortAndRetriedOnARandomPortWhenTheFlowExists)
{
   LogCapture log(0);
   Harness h;
   TcpTransport& a = h.add<TcpTransport>(1, 0, V4, "127.0.0.1");
   TcpTransport& b = h.add<TcpTransport>(2, 0, V4, "127.0.0.1");
   TcpTransport& c = h.add<TcpTransport>(3, 0, V4, "127.0.0.1");
   TcpTransport& free = h.add<TcpTransport>(4, 0, V4, "127.0.0.1", nullptr,
                                            RESIP_TRANSPORT_FLAG_NOBIND);

   struct Attempt
   {
      TcpTransport* from;
      TcpTransport* to;
      bool ownPort;
      bool retried;
   };
   // The order of the rows matters. Connections opened by earlier rows stay open, so the third row
   // asks for the same local and remote address and port as the first, and the bind to a's own
   // port cannot serve it again.
   const Attempt attempts[] = {
      {&a, &b, true, false},      // first flow from a's port
      {&a, &c, true, false},      // another peer, same local port
      {&a, &b, false, true},      // same four-tuple again: random port
      {&free, &b, false, false},  // not bound at all
   };
   for (const Attempt& at : attempts)
   {
      SCOPED_TRACE(std::to_string(at.from->getKey()) + "->" + std::to_string(at.to->getKey()));
      LogCapture::clear();
      TransportFailure::FailureReason reason = TransportFailure::None;
      int code = 0;
      // Called directly because send() would find the existing flow to b and reuse it, and the
      // third row would never need a random port.
      Connection* conn = at.from->makeOutgoingConnection(at.to->getTuple(), reason, code);
      ASSERT_NE(conn, nullptr) << TransportFailure::reasonName(reason) << " " << code;
      EXPECT_EQ(reason, TransportFailure::None);
      const FlowKey key = conn->getFlowKey();
      EXPECT_TRUE(LogCapture::contains("makeOutgoingConnection:"));
      EXPECT_TRUE(LogCapture::contains("Opening new connection to "));
      EXPECT_EQ(LogCapture::contains("Retry with random local port"), at.retried);
      int level = -1;
      if (at.retried)
      {
         LogCapture::find("Retry with random local port", &level);
         EXPECT_EQ(level, 2);
      }
      // Compares two truth values, so a row with ownPort false fails if the socket did end up on
      // the transport's port.
      EXPECT_EQ(localPort(conn->getSocket()) == at.from->port(), at.ownPort);
      // The connection is looked up by key on every pass and not through conn. If it has gone in
      // the meantime, the lookup gives null and the wait goes on without touching a deleted
      // object.
      ASSERT_TRUE(h.runUntil([&] {
         Connection* cc = at.from->getConnectionManager().findConnection(key);
         return cc && !cc->isConnecting();
      }));
   }
   EXPECT_EQ(h.countOf<ConnectionTerminated>(), 0u);
   // Three of the four rows start from a; the fourth connection belongs to the unbound transport.
   EXPECT_EQ(a.getConnectionManager().size(), 3u);
}

TEST(TcpOutgoing, ConnectFailureReportsItsReasonForTheTransaction)
{
   Harness h;
   TcpTransport& a = h.add<TcpTransport>(5, 0, V4, "127.0.0.1");
   const Tuple nobody("127.0.0.1", closedPort(V4), V4, TCP);
   sendRequest(a, nobody, "refused", "tid-refused");
   // Nowhere to connect to: refused before any socket is made.
   a.send(std::make_unique<SendData>(Tuple("127.0.0.1", 0, V4, TCP), Data("x"), "tid-port0"));
   a.send(std::make_unique<SendData>(Tuple("::1", 5060, V6, TCP), Data("x"), "tid-v6"));
   ASSERT_TRUE(h.runUntil([&] { return h.countOf<TransportFailure>() == 3; }));
   // The failures are matched by transaction id, so the test does not depend on the order in which
   // they arrive. Only the attempt that reached the network has a system error code to check.
   for (TransportFailure* f : h.all<TransportFailure>())
   {
      if (f->getTransactionId() == Data("tid-refused"))
      {
         EXPECT_EQ(f->getFailureReason(), TransportFailure::ConnectionFailed);
         EXPECT_EQ(f->getErrorCode(), ECONNREFUSED);
      }
      else
      {
         EXPECT_EQ(f->getFailureReason(), TransportFailure::Failure);
      }
   }
   EXPECT_EQ(a.getConnectionManager().size(), 0u);
}

TEST(TcpBadPeers, BadStreamsAreDroppedOrClosedWithoutStallingOthers)
{
   LogCapture log(2);
   Harness h;
   TcpTransport& b = h.add<TcpTransport>(9, 0, V4, "127.0.0.1");

   RawStream garbage(b.getTuple());
   RawStream liar(b.getTuple());
   RawStream huge(b.getTuple());
   RawStream flood(b.getTuple());
   RawStream pinger(b.getTuple());
   RawStream good(b.getTuple());

   garbage.send(std::string("\x01\x02\x03 not sip at all\r\n\r\n", 22));
   std::string lie = request("OPTIONS", "TCP", "127.0.0.1:5070;branch=z9hG4bKlie", "lie");
   // The 17 characters of "Content-Length: 0" are swapped for a promise of 500 bytes, while "short
   // body" delivers 10. The stream therefore stays in the middle of a message.
   lie.replace(lie.find("Content-Length: 0"), 17, "Content-Length: 500");
   liar.send(lie + "short body");
   std::string big = request("OPTIONS", "TCP", "127.0.0.1:5071;branch=z9hG4bKbig", "big");
   // Here the promised length is itself unacceptable: the connection is expected to close, whereas
   // the one promising 500 bytes stays open.
   big.replace(big.find("Content-Length: 0"), 17, "Content-Length: 999999999");
   huge.send(big);
   // After the request line come 70 * 1024 = 71680 bytes without a line end, so the header section
   // never finishes and the transport has to give up on it.
   flood.send("OPTIONS sip:bob@example.com SIP/2.0\r\n" +
              std::string(70 * 1024, 'a'));
   // A double CRLF is the keep-alive ping on a stream, and a single CRLF is the pong awaited
   // below.
   pinger.send("\r\n\r\n");

   ASSERT_TRUE(h.runUntil([&] {
      pinger.poll();
      huge.poll();
      flood.poll();
      return pinger.buffer() == "\r\n" && huge.closed() && flood.closed();
   }));

   // This peer connected along with the others but sends only after they have been dealt with,
   // which shows that the transport still serves its remaining connections.
   good.send(request("OPTIONS", "TCP", "127.0.0.1:5072;branch=z9hG4bKgood", "good"));
   ASSERT_TRUE(h.runUntil([&] { return !h.sipFor(9).empty(); }));
   h.runFor(50);
   ASSERT_EQ(h.sipFor(9).size(), 1u);
   EXPECT_EQ(h.sipFor(9).front()->header(h_CallId).value(), Data("good"));

   // The liar's connection waits for its body; it has not hurt the others
   // and it is still open.
   liar.poll();
   EXPECT_FALSE(liar.closed());
   // Only huge and flood are known to be closed at this point, so the count is a lower bound and
   // the fate of the garbage stream is left open.
   EXPECT_GE(h.countOf<ConnectionTerminated>(), 2u);
   for (ConnectionTerminated* t : h.all<ConnectionTerminated>())
   {
      EXPECT_EQ(t->getTransportKey(), 9u);
      EXPECT_NE(t->getFlowKey(), 0u);
   }
   // Closed by the peer: the transport notices and cleans up.
   const std::size_t before = b.getConnectionManager().size();
   good.close();
   ASSERT_TRUE(h.runUntil([&] { return b.getConnectionManager().size() == before - 1; }));
}

TEST(TcpConnectionManager, IdleAndLeastRecentlyUsedConnectionsAreRecycled)
{
   Harness h;
   TcpTransport& a = h.add<TcpTransport>(31, 0, V4, "127.0.0.1");
   TcpTransport& b = h.add<TcpTransport>(32, 0, V4, "127.0.0.1");
   TcpTransport& c = h.add<TcpTransport>(33, 0, V4, "127.0.0.1");

   sendRequest(a, b.getTuple(), "to-b");
   ASSERT_TRUE(h.runUntil([&] { return h.sipFor(32).size() == 1; }));
   // The pause makes the last use of the connection to b clearly older than that of the connection
   // to c. The least-recently-used order checked below rests on this.
   std::this_thread::sleep_for(std::chrono::milliseconds(5));
   sendRequest(a, c.getTuple(), "to-c");
   ASSERT_TRUE(h.runUntil([&] { return h.sipFor(33).size() == 1; }));

   ConnectionManager& m = a.getConnectionManager();
   ASSERT_EQ(m.size(), 2u);
   const auto lru = m.lruOrder();
   ASSERT_EQ(lru.size(), 2u);
   EXPECT_EQ(lru[0]->who().getPort(), b.port());
   EXPECT_EQ(m.findConnection(lru[0]->getFlowKey()), lru[0]);
   EXPECT_EQ(m.findConnection(b.getTuple()), lru[0]);
   EXPECT_EQ(m.findConnection(c.getTuple()), lru[1]);
   const FlowKey toB = lru[0]->getFlowKey();
   const FlowKey toC = lru[1]->getFlowKey();
   // A tuple with a flow key finds the flow, whatever the address says.
   Tuple byFlow = c.getTuple();
   byFlow.setFlowKey(toB);
   EXPECT_EQ(m.findConnection(byFlow), lru[0]);

   // Nothing is old enough to count as idle: the least recently used goes.
   const std::uint64_t now = ResipClock::getTimeMs();
   // With no idle connection to pick, freeDescriptors() gives up the head of the LRU order, the
   // connection to b. After one step it is out of the manager and its notice has been collected.
   ASSERT_TRUE(m.freeDescriptors(now));
   h.step(0);
   ASSERT_EQ(m.size(), 1u);
   EXPECT_EQ(m.findConnection(toB), nullptr);
   // Transports b and c report the end of their own sides as well, so the notices are filtered
   // down to those of transport 31.
   auto closedAtA = [&] {
      std::vector<FlowKey> keys;
      for (ConnectionTerminated* t : h.all<ConnectionTerminated>())
      {
         if (t->getTransportKey() == 31)
         {
            keys.push_back(t->getFlowKey());
         }
      }
      return keys;
   };
   EXPECT_EQ(closedAtA(), std::vector<FlowKey>{toB});

   // Idle clean-up by age.
   EXPECT_EQ(m.gc(60000, now), 0u);
   // With a limit of 1 ms and a pause of 5 ms, the connection to c counts as idle. No clean-up
   // call follows: running the transport has to remove it.
   a.setIdleTimeoutMs(1);
   std::this_thread::sleep_for(std::chrono::milliseconds(5));
   ASSERT_TRUE(h.runUntil([&] { return m.size() == 0; }));
   EXPECT_EQ(closedAtA(), (std::vector<FlowKey>{toB, toC}));
   // Nothing is left to give up, which freeDescriptors() reports as false.
   EXPECT_FALSE(m.freeDescriptors(now));
}

TEST(TcpExchangeLarge, MessageLargerThanTheSocketBuffersArrivesWhole)
{
   Harness h;
   TcpTransport& a = h.add<TcpTransport>(41, 0, V4, "127.0.0.1");
   TcpTransport& b = h.add<TcpTransport>(42, 0, V4, "127.0.0.1");
   std::string body(3 * 1024 * 1024, 'b');
   // A digit marks every thousandth byte, so a lost, repeated or swapped block changes the body.
   // At i = 12000, for example, 12 % 10 = 2 gives the character '2'.
   for (std::size_t i = 0; i < body.size(); i += 1000)
   {
      body[i] = static_cast<char>('0' + (i / 1000) % 10);
   }
   a.send(std::make_unique<SendData>(
      b.getTuple(), Data(request("MESSAGE", "TCP", viaFor(a, "large"), "large", body))));
   // Sent while the large message is still waiting, this request must not be mixed into its bytes.
   // Arriving second and intact, it proves that partial writes resume where they stopped.
   sendRequest(a, b.getTuple(), "after-large");
   ASSERT_TRUE(h.runUntil([&] { return h.sipFor(42).size() == 2; }, 10000));
   EXPECT_EQ(h.sipFor(42)[0]->getBodyData(), Data(body));
   EXPECT_EQ(h.sipFor(42)[1]->header(h_CallId).value(), Data("after-large"));
   EXPECT_FALSE(a.hasDataToSend());
}

// Runs in a child process: lowers the descriptor limit so that the next
// socket cannot be made. Exit code 0 when everything held, else the number
// of the check that failed.
void
outOfDescriptors()
{
   LogCapture log(0);
   Harness h;
   TcpTransport& a = h.add<TcpTransport>(51, 0, V4, "127.0.0.1");
   TcpTransport& b = h.add<TcpTransport>(52, 0, V4, "127.0.0.1");
   TcpTransport& idle = h.add<TcpTransport>(53, 0, V4, "127.0.0.1");
   sendRequest(a, b.getTuple(), "first");
   if (!h.runUntil([&] { return h.sipFor(52).size() == 1; }))
   {
      // _Exit ends the child at once, without running destructors or exit handlers, so the number
      // given here is what the parent sees.
      std::_Exit(1);
   }
   auto exhaust = [] {
      // dup() returns the lowest free descriptor, and RLIMIT_NOFILE is one above the highest
      // number a process may open. If 12 is the lowest free one, a limit of 12 leaves 0 to 11, all
      // taken, and the next socket fails with EMFILE. Only the soft limit is changed.
      const int lowest = ::dup(0);
      ::close(lowest);
      rlimit rl{};
      ::getrlimit(RLIMIT_NOFILE, &rl);
      rl.rlim_cur = static_cast<rlim_t>(lowest);
      ::setrlimit(RLIMIT_NOFILE, &rl);
   };

   // a has a connection to give up: it is recycled and the attempt succeeds.
   exhaust();
   TransportFailure::FailureReason reason = TransportFailure::None;
   int code = 0;
   Connection* c = a.makeOutgoingConnection(idle.getTuple(), reason, code);
   if (c == nullptr || reason != TransportFailure::None)
   {
      std::_Exit(2);
   }
   int level = -1;
   if (LogCapture::find("Failed to create a socket ", &level).empty() || level != 2)
   {
      std::_Exit(3);
   }
   // The size is still 1 because the new connection took the place of the one to b, which must no
   // longer be found.
   if (a.getConnectionManager().size() != 1 || a.getConnectionManager().findConnection(b.getTuple()))
   {
      std::_Exit(4);
   }

   // idle has nothing to give up: reason 3 with the system's code.
   LogCapture::clear();
   exhaust();
   c = idle.makeOutgoingConnection(b.getTuple(), reason, code);
   if (c != nullptr || reason != TransportFailure::TransportNoSocket || code != EMFILE)
   {
      std::_Exit(5);
   }
   if (LogCapture::find("Error in finding free filedescriptor to use. ", &level).empty() ||
       level != 3)
   {
      std::_Exit(6);
   }
   std::_Exit(0);
}

TEST(TcpOutgoingDeathTest, OutOfDescriptorsRecyclesAConnectionOrFailsWithNoSocket)
{
   // The threadsafe style starts the test program afresh for the child, so the lowered limit and
   // the early exits stay out of the parent.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   EXPECT_EXIT(outOfDescriptors(), ::testing::ExitedWithCode(0), "");
}

TEST(TcpKeepAlive, PingOnAFlowIsAnsweredWithAPongAndNoMessage)
{
   LogCapture log(1);
   Harness h;
   TcpTransport& a = h.add<TcpTransport>(61, 0, V4, "127.0.0.1");
   TcpTransport& b = h.add<TcpTransport>(62, 0, V4, "127.0.0.1");
   sendRequest(a, b.getTuple(), "before-ping");
   ASSERT_TRUE(h.runUntil([&] { return h.sipFor(62).size() == 1; }));

   a.send(std::make_unique<SendData>(b.getTuple(), Data("\r\n\r\n")));
   // The pong is logged when it comes back, so by then the ping has been handled at the other end,
   // and its line can be checked without another wait.
   ASSERT_TRUE(h.runUntil([&] { return LogCapture::contains("Keep-alive pong from"); }));
   EXPECT_TRUE(LogCapture::contains("Keep-alive ping from"));
   // Counts over both transports, so the one message is before-ping; neither keep-alive was passed
   // up as a message.
   EXPECT_EQ(h.countOf<SipMessage>(), 1u);
   EXPECT_EQ(a.getConnectionManager().size(), 1u);
   EXPECT_EQ(b.getConnectionManager().size(), 1u);

   // The stream is still framed right after the keep-alives.
   sendRequest(a, b.getTuple(), "after-ping");
   ASSERT_TRUE(h.runUntil([&] { return h.sipFor(62).size() == 2; }));
   EXPECT_EQ(h.sipFor(62)[1]->header(h_CallId).value(), Data("after-ping"));
}

} // namespace
