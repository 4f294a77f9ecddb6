// Requests to SIP URIs with domains, resolved through the test responder on
// 127.0.0.1 and answered by a second stack on loopback.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/stack/dns_responder.h"
#include "tests/stack/dns_wire_support.h"

using namespace resip;
using dnstest::DnsResponder;
using dnswire::DnsNode;
using dnswire::makeOptions;

namespace
{

// A loopback TCP port nothing listens on: connecting to it is refused.
int deadTcpPort()
{
   // Binding without a port makes the kernel choose one. The socket never listens and is closed
   // again, so the number is only free at that moment, not reserved.
   int fd = ::socket(AF_INET, SOCK_STREAM, 0);
   sockaddr_in sa{};
   sa.sin_family = AF_INET;
   sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
   ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
   socklen_t len = sizeof(sa);
   ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
   ::close(fd);
   return ntohs(sa.sin_port);
}

// The server's listening ports and one refusing port, known only once SetUp() has run.
struct Ports
{
   int udp;
   int tcp;
   int dead;
};

// Records and URI are functions because the table of cases is built before any port is known. Each
// test calls them with its own fixture's ports.
struct ResolutionCase
{
   const char* name;
   std::function<void(DnsResponder&, const Ports&)> records;
   std::function<std::string(const Ports&)> uri;
   TransportType arrivesOver;
};

// The parameter is only there for the TEST_P cases. The TEST_F tests share the fixture but have no
// parameter, so they must not call GetParam().
class DnsWire : public ::testing::TestWithParam<ResolutionCase>
{
protected:
   void SetUp() override
   {
      // The responder must run first, because the client is given its address, port included, when
      // it is constructed.
      responder.start();
      ports.udp = server.add(UDP, 1)->port();
      ports.tcp = server.add(TCP, 2)->port();
      ports.dead = deadTcpPort();
      client = std::make_unique<DnsNode>("client", NameserverList{responder.address()});
      client->add(UDP, 11);
      client->add(TCP, 12);
      server.start();
      client->start();
   }
   void TearDown() override
   {
      // Undoes SetUp() from the asking side: the client stops while its server and DNS responder
      // still run.
      client->stop();
      server.stop();
      responder.stop();
   }

   // The request reaches the server over type and its 200 comes back.
   void expectExchange(const std::string& uri, TransportType type)
   {
      client->stack->send(makeOptions(uri), &client->tu);
      auto request = server.tu.takeRequest(OPTIONS, 8000);
      // ASSERT leaves only this helper, so the calling test goes on after a failure here.
      ASSERT_TRUE(request) << uri;
      // The source type shows which transport carried the request, so a right answer over the
      // wrong transport still fails.
      EXPECT_EQ(request->getSource().getType(), type) << uri;
      server.stack->send(sipstack_test::makeResponse(*request, 200), &server.tu);
      EXPECT_TRUE(client->tu.takeResponse(200, OPTIONS, 5000)) << uri;
   }

   DnsResponder responder;
   sipstack_test::StackNode server{"server"};
   // A pointer, since the client can be built only after the responder has its port.
   std::unique_ptr<DnsNode> client;
   Ports ports{};
};

TEST_P(DnsWire, RequestReachesTheResolvedTarget)
{
   const ResolutionCase& c = GetParam();
   // The records must be in place before the send inside expectExchange(), which sets off the
   // lookups.
   c.records(responder, ports);
   expectExchange(c.uri(ports), c.arrivesOver);
}

const ResolutionCase kCases[] = {
   {"NaptrSrvA",
    [](DnsResponder& r, const Ports& p) {
       // The full chain: the URI names no port or transport, the NAPTR leads to the TCP SRV name,
       // the SRV gives port and host, and the A record gives the address.
       r.addNaptr("naptr.test", 10, 10, "s", "SIP+D2T", "_sip._tcp.naptr.test");
       r.addSrv("_sip._tcp.naptr.test", 0, 0, p.tcp, "host.naptr.test");
       r.addA("host.naptr.test", "127.0.0.1");
    },
    [](const Ports&) { return std::string("sip:b@naptr.test"); }, TCP},
   {"SrvOnly",
    [](DnsResponder& r, const Ports& p) {
       // Makes other questions about srv.test come back empty instead of as NXDOMAIN.
       r.addName("srv.test");
       r.addSrv("_sip._udp.srv.test", 0, 0, p.udp, "host.srv.test");
       r.addA("host.srv.test", "127.0.0.1");
    },
    [](const Ports&) { return std::string("sip:b@srv.test"); }, UDP},
   {"AOnlyWithPort",
    [](DnsResponder& r, const Ports&) { r.addA("a.test", "127.0.0.1"); },
    [](const Ports& p) { return "sip:b@a.test:" + std::to_string(p.udp); }, UDP},
   // An explicit port skips SRV: these records lead to a dead port.
   {"ExplicitPortIgnoresSrv",
    [](DnsResponder& r, const Ports& p) {
       r.addA("port.test", "127.0.0.1");
       // Following either SRV would end at the dead port and the request would not arrive, so
       // success shows they were skipped.
       r.addSrv("_sip._udp.port.test", 0, 0, p.dead, "port.test");
       r.addSrv("_sip._tcp.port.test", 0, 0, p.dead, "port.test");
    },
    [](const Ports& p) { return "sip:b@port.test:" + std::to_string(p.udp); }, UDP},
   // The transport parameter picks the SRV records of that transport, even
   // when a NAPTR prefers another.
   {"TransportParameter",
    [](DnsResponder& r, const Ports& p) {
       // The NAPTR leads to the UDP SRV with the dead port. Only the TCP records, as the URI asks,
       // reach the server.
       r.addNaptr("param.test", 10, 10, "s", "SIP+D2U", "_sip._udp.param.test");
       r.addSrv("_sip._udp.param.test", 0, 0, p.dead, "host.param.test");
       r.addSrv("_sip._tcp.param.test", 0, 0, p.tcp, "host.param.test");
       r.addA("host.param.test", "127.0.0.1");
    },
    [](const Ports&) { return std::string("sip:b@param.test;transport=tcp"); }, TCP},
   // The preferred target refuses the connection; the next one answers.
   {"SrvFailover",
    [](DnsResponder& r, const Ports& p) {
       r.addName("fail.test");
       // The lower priority number is tried first, so 0 with the dead port comes before 10 with
       // the live one.
       r.addSrv("_sip._tcp.fail.test", 0, 0, p.dead, "dead.fail.test");
       r.addSrv("_sip._tcp.fail.test", 10, 0, p.tcp, "live.fail.test");
       r.addA("dead.fail.test", "127.0.0.1");
       r.addA("live.fail.test", "127.0.0.1");
    },
    [](const Ports&) { return std::string("sip:b@fail.test;transport=tcp"); }, TCP},
};

// The case name becomes the end of the test name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Resolutions, DnsWire, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Unknown domains and domains without any target give the TU a 503 of its
// own, and nothing reaches any server.
TEST_F(DnsWire, NoTargetGivesALocal503)
{
   // empty.test gets an empty answer and nowhere.test an NXDOMAIN, so both kinds of failed lookup
   // are covered.
   responder.addName("empty.test");
   for (const char* uri : {"sip:b@nowhere.test", "sip:b@empty.test"})
   {
      client->stack->send(makeOptions(uri), &client->tu);
      auto response = client->tu.takeResponse(503, OPTIONS, 8000);
      ASSERT_TRUE(response) << uri;
      EXPECT_TRUE(response->exists(h_CallId));
   }
   EXPECT_FALSE(server.tu.takeRequest(OPTIONS, 200));
   // Shows that the 503s came after real questions to the responder and not from a client that
   // never asked.
   EXPECT_GT(responder.totalQueries(), 0);
}

// Numeric hosts and localhost never ask DNS.
TEST_F(DnsWire, NumericHostsAskNoDns)
{
   expectExchange("sip:b@127.0.0.1:" + std::to_string(ports.udp), UDP);
   expectExchange("sip:b@localhost:" + std::to_string(ports.tcp) + ";transport=tcp", TCP);
   // The fixture gives each test a fresh responder, so zero covers both exchanges above.
   EXPECT_EQ(responder.totalQueries(), 0);
}

// Every target refuses: the TU hears one 503 once all are tried.
TEST_F(DnsWire, EveryTargetFailedGivesOne503)
{
   responder.addName("dead.test");
   responder.addSrv("_sip._tcp.dead.test", 0, 0, ports.dead, "x.dead.test");
   // A second target with the next priority, so the 503 has to wait until two refusals are in.
   responder.addSrv("_sip._tcp.dead.test", 1, 0, deadTcpPort(), "x.dead.test");
   responder.addA("x.dead.test", "127.0.0.1");
   client->stack->send(makeOptions("sip:b@dead.test;transport=tcp"), &client->tu);
   EXPECT_TRUE(client->tu.takeResponse(503, OPTIONS, 8000));
   // Waits another 500 ms for a second 503, which a report per target would produce.
   EXPECT_FALSE(client->tu.takeResponse(503, OPTIONS, 500));
}

// After a reload to a responder on another port, later queries go there.
TEST(DnsWireReload, LaterQueriesUseTheNewServers)
{
   sipstack_test::StackNode server("server");
   const int port = server.add(UDP, 1)->port();
   DnsResponder first;
   first.start();
   DnsResponder second;
   second.start();
   // Both run at the same time, so the ports must differ for the reload to change anything.
   ASSERT_NE(first.port(), second.port());
   for (DnsResponder* r : {&first, &second})
   {
      // Both hold the same records, so an exchange succeeds with either one; only their counters
      // tell which was asked.
      r->addA("one.test", "127.0.0.1");
      r->addA("two.test", "127.0.0.1");
   }
   DnsNode client("client", NameserverList{first.address()});
   client.add(UDP, 11);
   server.start();
   client.start();

   // The URI carries the port, so the responders need only A records for the hosts.
   auto exchange = [&](const std::string& host) {
      client.stack->send(makeOptions("sip:b@" + host + ":" + std::to_string(port)), &client.tu);
      auto request = server.tu.takeRequest(OPTIONS, 8000);
      ASSERT_TRUE(request) << host;
      server.stack->send(sipstack_test::makeResponse(*request, 200), &server.tu);
      EXPECT_TRUE(client.tu.takeResponse(200, OPTIONS, 5000)) << host;
   };
   exchange("one.test");
   EXPECT_GT(first.queries("one.test", DnsResponder::kA), 0);

   dnswire::CountingHandler done;
   client.stack->reloadDnsServers(&done, NameserverList{second.address()});
   // Polls for up to 500 times 10 ms, about 5 s, for the handler's call. two.test must not be sent
   // before that, or it could still go to the first responder.
   for (int i = 0; i < 500 && done.calls == 0; ++i)
   {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
   }
   ASSERT_EQ(done.calls, 1);
   // A new name on purpose: an answer remembered for one.test could hide which server is in use.
   exchange("two.test");
   EXPECT_GT(second.queries("two.test", DnsResponder::kA), 0);
   EXPECT_EQ(first.queries("two.test", DnsResponder::kA), 0);
}

} // namespace
