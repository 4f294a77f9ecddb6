// RFC 3263 resolution against the test responder: which queries are asked,
// which targets come out and in which order.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dns_responder.h"
#include "dns_test_support.h"

using namespace resip;
using dnstest::DnsResponder;
using dnstest::RecordingHandler;
using dnstest::StackSide;

namespace
{

// A zone shared by most cases: NAPTR to TCP (preferred) and UDP, each with
// one SRV target, a TLS SRV target, and plain A/AAAA records on the domain.
void
fullZone(DnsResponder& r)
{
   // Listed worst first: the resolver must sort by order, then preference.
   r.addNaptr("example.test", 20, 10, "s", "SIP+D2U", "_sip._udp.example.test");
   // Shares order 10 with the TCP record but has preference 20 against its 10, so TLS comes out
   // after TCP and before the UDP record of order 20.
   r.addNaptr("example.test", 10, 20, "s", "SIPS+D2T", "_sips._tcp.example.test");
   // The capital S checks that the NAPTR flag is matched without regard to case: the cases
   // expecting the TCP target on 5070 after a NAPTR lookup depend on it.
   r.addNaptr("example.test", 10, 10, "S", "SIP+D2T", "_sip._tcp.example.test");
   // This has the best order of all, yet no case adds an SCTP transport. The resolver must pass
   // over it and go on to order 10 instead of stopping at a service it cannot use.
   r.addNaptr("example.test", 5, 10, "s", "SIP+D2S", "_sip._sctp.example.test");
   // Each SRV record has its own port and target host, so the address and port in a result show
   // which record it came through.
   r.addSrv("_sip._tcp.example.test", 0, 0, 5070, "tcp.example.test");
   r.addSrv("_sip._udp.example.test", 0, 0, 5080, "udp.example.test");
   r.addSrv("_sips._tcp.example.test", 0, 0, 5061, "tls.example.test");
   r.addA("tcp.example.test", "127.0.0.11");
   r.addA("udp.example.test", "127.0.0.12");
   r.addA("tls.example.test", "127.0.0.13");
   r.addA("example.test", "127.0.0.20");
   r.addAAAA("example.test", "::1");
}

// No NAPTR records, so the resolver has to ask for the SRV name of its transport itself.
void
srvOnlyZone(DnsResponder& r)
{
   // Must not show up in results: SRV records exist, so falling back to the domain's own address
   // would be wrong.
   r.addA("example.test", "127.0.0.20");
   // Worse priority listed first.
   r.addSrv("_sip._udp.example.test", 20, 0, 5092, "b.example.test");
   r.addSrv("_sip._udp.example.test", 10, 0, 5091, "a.example.test");
   r.addA("a.example.test", "127.0.0.21");
   r.addA("b.example.test", "127.0.0.22");
}

// Neither NAPTR nor SRV records: both lookups come back without a record, and the domain's own
// addresses are used with the default port.
void
hostOnlyZone(DnsResponder& r)
{
   r.addA("example.test", "127.0.0.20");
   r.addAAAA("example.test", "::1");
}

// An SRV target of "." says that the service is not offered. The A record is there to prove that
// the resolver then gives up instead of falling back to it.
void
srvDotZone(DnsResponder& r)
{
   r.addA("example.test", "127.0.0.20");
   r.addSrv("_sip._udp.example.test", 0, 0, 5060, ".");
}

void
emptyZone(DnsResponder&)
{
}

using Transports = std::vector<std::pair<TransportType, IpVersion>>;
// Must stay above kCases, which copies it: both are built at run time, in the order they are
// defined in this file.
const Transports kUdpTcpTls4 = {{UDP, V4}, {TCP, V4}, {TLS, V4}};

// One row of the table: the zone to serve, the transports to offer, the URI to look up and what
// must come out.
struct ResolutionCase
{
   // Becomes part of the test's name, so it has to be unique and made of letters, digits and
   // underscores only.
   const char* name;
   const char* uri;
   void (*zone)(DnsResponder&);
   Transports transports;
   // Targets in the order they are offered, each as "address:port transport". An empty list means
   // the lookup finishes without a target.
   std::vector<std::string> expected;
   // Questions the responder must have seen in all; -1: not checked.
   int queries;
};

// The query counts add up step by step. NaptrToSrvToA asks 1 NAPTR, 3 SRV and 3 A questions, which
// makes 7; with UDP alone it is 1 + 1 + 1 = 3. HostOnlyAAndAaaa needs 1 NAPTR, 1 SRV, 1 A and 1
// AAAA, so 4. A transport parameter saves the NAPTR question, an explicit port saves the SRV
// question as well, and a numeric host needs none.
const ResolutionCase kCases[] = {
   {"NaptrToSrvToA", "sip:example.test", fullZone, kUdpTcpTls4,
    // SCTP is skipped; TCP and TLS share order 10, TCP has the better preference.
    {"127.0.0.11:5070 TCP", "127.0.0.13:5061 TLS", "127.0.0.12:5080 UDP"}, 7},
   {"NaptrSkipsTypesWithoutTransport", "sip:example.test", fullZone, {{UDP, V4}},
    {"127.0.0.12:5080 UDP"}, 3},
   {"SipsTakesTlsOnly", "sips:example.test", fullZone, kUdpTcpTls4, {"127.0.0.13:5061 TLS"}, 3},
   {"SrvWithoutNaptrByPriority", "sip:example.test", srvOnlyZone, {{UDP, V4}},
    {"127.0.0.21:5091 UDP", "127.0.0.22:5092 UDP"}, 4},
   {"HostOnlyFallsBackToA", "sip:example.test", hostOnlyZone, {{UDP, V4}},
    {"127.0.0.20:5060 UDP"}, 3},
   {"HostOnlyAAndAaaa", "sip:example.test", hostOnlyZone, {{UDP, V4}, {UDP, V6}},
    {"127.0.0.20:5060 UDP", "[::1]:5060 UDP"}, 4},
   {"HostOnlyWithoutUdpUsesTcp", "sip:example.test", hostOnlyZone, {{TCP, V4}},
    {"127.0.0.20:5060 TCP"}, 3},
   {"SipsHostOnlyUsesTlsPort", "sips:example.test", hostOnlyZone, kUdpTcpTls4,
    {"127.0.0.20:5061 TLS"}, 3},
   {"ExplicitPortAsksOnlyA", "sip:example.test:5099", fullZone, kUdpTcpTls4,
    {"127.0.0.20:5099 UDP"}, 1},
   {"TransportParamAsksOnlyItsSrv", "sip:example.test;transport=tcp", fullZone, kUdpTcpTls4,
    {"127.0.0.11:5070 TCP"}, 2},
   {"TransportParamWithoutSrvUsesA", "sip:example.test;transport=TCP", hostOnlyZone, kUdpTcpTls4,
    {"127.0.0.20:5060 TCP"}, 2},
   {"SipsTransportTcpMeansTls", "sips:example.test;transport=tcp", fullZone, kUdpTcpTls4,
    {"127.0.0.13:5061 TLS"}, 2},
   {"SipsOverUdpIsRefused", "sips:example.test;transport=udp", fullZone, kUdpTcpTls4, {}, 0},
   {"UnknownTransportIsRefused", "sip:example.test;transport=sctp", fullZone, kUdpTcpTls4, {}, 0},
   {"MaddrIsResolvedInsteadOfHost", "sip:other.test:5098;maddr=example.test", fullZone,
    kUdpTcpTls4, {"127.0.0.20:5098 UDP"}, 1},
   {"NumericHostNeedsNoQuery", "sip:127.0.0.30:5077;transport=tcp", fullZone, kUdpTcpTls4,
    {"127.0.0.30:5077 TCP"}, 0},
   {"NumericIpv6HostDefaultPort", "sip:[::1]", fullZone, {{UDP, V6}}, {"[::1]:5060 UDP"}, 0},
   {"NumericHostWithoutTransportOfItsVersion", "sip:[::1]", fullZone, {{UDP, V4}}, {}, 0},
   {"SrvDotMeansNoService", "sip:example.test;transport=udp", srvDotZone, {{UDP, V4}}, {}, 1},
   {"NxdomainFinishesEmpty", "sip:missing.test", emptyZone, kUdpTcpTls4, {}, -1},
};

class DnsResolution : public ::testing::TestWithParam<ResolutionCase>
{
protected:
   // The zone is filled before the responder starts, and the address is read only after that,
   // because the port can change with each start.
   void SetUp() override
   {
      GetParam().zone(responder);
      responder.start();
      side = std::make_unique<StackSide>(NameserverList{responder.address()});
      for (const auto& [type, version] : GetParam().transports)
      {
         side->dns().addTransportType(type, version);
      }
   }

   // Declared before side, so it is destroyed after it and the stub never outlives the server it
   // asks.
   DnsResponder responder;
   std::unique_ptr<StackSide> side;
};

TEST_P(DnsResolution, GivesTheTargetsInOrder)
{
   const ResolutionCase& c = GetParam();
   // Declared before the result that points to it, so it is still alive when the result is
   // destroyed.
   RecordingHandler handler;
   std::unique_ptr<DnsResult> result = side->dns().createDnsResult(&handler);
   side->dns().lookup(result.get(), Uri(c.uri));

   std::vector<std::string> got = dnstest::drain(*side, *result);
   EXPECT_EQ(got, c.expected);
   // Once drained, a result stays finished, and asking it for another target is an error that
   // throws.
   EXPECT_EQ(result->available(), DnsResult::Finished);
   EXPECT_THROW(result->next(), DnsResult::Exception);
   // Whatever path it took, the handler heard that the result stopped pending.
   EXPECT_GE(handler.calls, 1);
   if (c.queries >= 0)
   {
      EXPECT_EQ(responder.totalQueries(), c.queries);
   }
}

INSTANTIATE_TEST_SUITE_P(Table, DnsResolution, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// For tests that need a result in the middle of its life: two SRV targets of different priority
// and a single UDP over IPv4 transport.
class DnsResultFixture : public ::testing::Test
{
protected:
   void SetUp() override
   {
      srvOnlyZone(responder);
      responder.start();
      side = std::make_unique<StackSide>(NameserverList{responder.address()});
      side->dns().addTransportType(UDP, V4);
   }

   DnsResponder responder;
   std::unique_ptr<StackSide> side;
};

TEST_F(DnsResultFixture, FailsOverToTheNextSrvTargetAndOffersBlacklistedOnesLast)
{
   // Without a blacklist the better priority comes first.
   {
      RecordingHandler handler;
      auto result = side->dns().createDnsResult(&handler);
      side->dns().lookup(result.get(), Uri("sip:example.test"));
      ASSERT_TRUE(side->runUntil([&] { return result->available() == DnsResult::Available; }));
      EXPECT_EQ(result->next(), Tuple("127.0.0.21", 5091, UDP));
      // The second target needs its own A query: pending, then the handler.
      int before = handler.calls;
      // Targets are resolved one at a time, so the address of b.example.test is not known yet. The
      // call count is taken beforehand so that the wait below sees only a new notification.
      EXPECT_EQ(result->available(), DnsResult::Pending);
      ASSERT_TRUE(side->runUntil([&] { return handler.calls > before; }));
      ASSERT_EQ(result->available(), DnsResult::Available);
      Tuple second = result->next();
      EXPECT_EQ(second, Tuple("127.0.0.22", 5092, UDP));
      // The tuple carries the domain that was looked up, not the SRV target b.example.test.
      EXPECT_EQ(second.getTargetDomain(), Data("example.test"));
   }

   // The first target failed lately: the second is offered first.
   side->dns().blacklist(Tuple("127.0.0.21", 5091, UDP));
   {
      // Without a handler the result has to be polled, which drain does.
      auto result = side->dns().createDnsResult(nullptr);
      side->dns().lookup(result.get(), Uri("sip:example.test"));
      EXPECT_EQ(dnstest::drain(*side, *result),
                (std::vector<std::string>{"127.0.0.22:5092 UDP", "127.0.0.21:5091 UDP"}));
   }

   // A blacklist entry runs out.
   side->dns().blacklist(Tuple("127.0.0.22", 5092, UDP), 1);
   // Long enough for the entry given a duration of 1 to lapse, while the one added without a
   // duration is still in force.
   side->runFor(10);
   EXPECT_FALSE(side->dns().isBlacklisted(Tuple("127.0.0.22", 5092, UDP)));
   EXPECT_TRUE(side->dns().isBlacklisted(Tuple("127.0.0.21", 5091, UDP)));
   // Same address and port over another transport is another target.
   EXPECT_FALSE(side->dns().isBlacklisted(Tuple("127.0.0.21", 5091, TCP)));
}

TEST_F(DnsResultFixture, NoAnswerReachesAResultThatIsGone)
{
   responder.setDelay("_sip._udp.example.test", 150);
   responder.setDelay("a.example.test", 150);
   RecordingHandler handler;

   // Deleted while its query is out: the late answer goes nowhere.
   auto result = side->dns().createDnsResult(&handler);
   side->dns().lookup(result.get(), Uri("sip:example.test"));
   // Waits until the responder has seen the SRV question, so the result is deleted with a query
   // really outstanding. The 150 ms delay keeps the answer away until then.
   ASSERT_TRUE(side->runUntil([&] { return responder.queries("_sip._udp.example.test",
                                                             DnsResponder::kSRV) > 0; }));
   result.reset();
   // Outlasts the 150 ms delay, so the late answer has arrived before the handler is checked.
   side->runFor(400);
   EXPECT_EQ(handler.calls, 0);
   EXPECT_EQ(side->stub().getResolver().getInFlightCount(), 0u);

   // A handler may delete its result from inside handle().
   DnsResult* raw = side->dns().createDnsResult(&handler).release();
   // Ownership was released above, so this is the only delete. The code that calls handle() must
   // not touch the result afterwards.
   handler.onHandle = [](DnsResult* r) { delete r; };
   side->dns().lookup(raw, Uri("sip:example.test"));
   ASSERT_TRUE(side->runUntil([&] { return handler.calls == 1; }));
   // Keeps the stack running after the delete, so that any work left over for the dead result
   // would show up as another call.
   side->runFor(50);
   EXPECT_EQ(handler.calls, 1);
}

TEST_F(DnsResultFixture, ServerThatNeverAnswersFinishesTheResult)
{
   // The delay goes by exact name, and -1 means no answer at all. The NAPTR question for
   // example.test is lost, while the _sip._udp, a and b names still get answers.
   responder.setDelay("example.test", -1);
   // Idle: no time-out to wait for.
   EXPECT_EQ(side->stub().getTimeTillNextProcessMS(), -1);
   RecordingHandler handler;
   auto result = side->dns().createDnsResult(&handler);
   side->dns().lookup(result.get(), Uri("sip:example.test"));
   // The query's time-out bounds the stack thread's next wait.
   ASSERT_TRUE(side->runUntil(
      [&] { return responder.queries("example.test", DnsResponder::kNAPTR) > 0; }));
   int wait = side->stub().getTimeTillNextProcessMS();
   EXPECT_GT(wait, 0);
   EXPECT_LE(wait, 400);
   // One 400 ms try for the NAPTR; the SRV and A questions then get answers.
   EXPECT_EQ(dnstest::drain(*side, *result, 4000),
             (std::vector<std::string>{"127.0.0.21:5091 UDP", "127.0.0.22:5092 UDP"}));
}

// One draw: the records offered, the random number handed in and the index of the record that must
// be chosen.
struct SrvChoice
{
   const char* name;
   std::vector<DnsSrvRecord> records;
   unsigned int random;
   std::size_t expected;
};

// Port and target are the same for every record, so the cases differ only in priority and weight.
DnsSrvRecord
srv(int priority, int weight)
{
   DnsSrvRecord r;
   r.priority = priority;
   r.weight = weight;
   r.port = 5060;
   r.target = "t.test";
   return r;
}

TEST(DnsSrvChoice, LowestPriorityThenRunningSumOfWeights)
{
   // Only the lowest priority takes part, with zero weights put first. The draw is random modulo
   // (total + 1), and the first record whose running sum reaches it wins. Weights 60 and 40 give
   // sums 60 and 100: 60 picks the first, 61 the second, and 162 % 101 = 61 the second again.
   // Weights 50 and 0 give sums 0 and 50 with the zero in front, so only a draw of 0 picks it.
   const SrvChoice cases[] = {
      {"lower priority wins over weight", {srv(20, 100), srv(10, 0)}, 7, 1},
      {"all weights zero: first of the priority", {srv(10, 0), srv(10, 0), srv(5, 0)}, 99, 2},
      {"random 0 takes the first weight", {srv(10, 60), srv(10, 40)}, 0, 0},
      {"random at the first sum", {srv(10, 60), srv(10, 40)}, 60, 0},
      {"random past the first sum", {srv(10, 60), srv(10, 40)}, 61, 1},
      {"random at the total", {srv(10, 60), srv(10, 40)}, 100, 1},
      {"random wraps at total + 1", {srv(10, 60), srv(10, 40)}, 101 + 61, 1},
      {"zero weight goes first", {srv(10, 50), srv(10, 0)}, 0, 1},
      {"zero weight only for random 0", {srv(10, 50), srv(10, 0)}, 1, 0},
      {"other priorities ignored", {srv(30, 1000), srv(10, 1), srv(10, 1)}, 2, 2},
   };
   for (const SrvChoice& c : cases)
   {
      EXPECT_EQ(selectSrvRecord(c.records, c.random), c.expected) << c.name;
   }
}

TEST(DnsSrvChoice, WeightsShareTheDraws)
{
   // 3:1 weights over every random value of one period.
   std::vector<DnsSrvRecord> records = {srv(10, 30), srv(10, 10)};
   int first = 0;
   // The bound is inclusive: a total weight of 40 gives 41 different draws, 0 to 40.
   for (unsigned int r = 0; r <= 40; ++r)
   {
      first += selectSrvRecord(records, r) == 0 ? 1 : 0;
   }
   // Draws 0 to 30 fall to the first record and 31 to 40 to the second. That is 31 to 10 and not
   // exactly 3:1, because draw 0 goes to the first as well.
   EXPECT_EQ(first, 31);
}

TEST(DnsTransportTypes, CountedPerTypeAndVersion)
{
   // The stub is given this group, so it is declared first and destroyed last.
   FdPollGrp grp;
   // Never asked: no query is started here.
   DnsResponder idle;
   DnsStub stub(NameserverList{idle.address()}, grp, nullptr, dnstest::testSettings());
   DnsInterface dns(stub);
   dnstest::LogCapture log;

   EXPECT_FALSE(dns.isSupported(UDP));
   dns.addTransportType(UDP, V4);
   dns.addTransportType(UDP, V4);
   dns.addTransportType(TLS, V6);
   EXPECT_TRUE(dns.isSupported(UDP, V4));
   EXPECT_FALSE(dns.isSupported(UDP, V6));
   // Without a version the question is whether the type is there for either one; here only V6 is.
   EXPECT_TRUE(dns.isSupported(TLS));
   EXPECT_FALSE(dns.isSupported(TLS, V4));

   // Two UDP transports: the type stays until the second goes.
   dns.removeTransportType(UDP, V4);
   EXPECT_TRUE(dns.isSupported(UDP, V4));
   dns.removeTransportType(UDP, V4);
   EXPECT_FALSE(dns.isSupported(UDP));
   // Logged once although two were removed: only the removal that brings the count to zero reports
   // it.
   EXPECT_EQ(log.count("DNS no longer selects UDP V4"), 1);

   // One removal too many is logged and cannot wrap the count.
   dns.removeTransportType(UDP, V4);
   EXPECT_EQ(log.count("removeTransportType: no UDP V4 transport was counted"), 1);
   // Shows that the count stayed at zero. Had it dropped below, this add would not make UDP
   // supported again; had it wrapped, the removal that follows would not end the support.
   dns.addTransportType(UDP, V4);
   EXPECT_TRUE(dns.isSupported(UDP, V4));
   dns.removeTransportType(UDP, V4);
   EXPECT_FALSE(dns.isSupported(UDP, V4));
}

} // namespace
