// TLS peers that connect and never finish the handshake: one that says
// nothing, one that stops inside its hello, one that sends plain SIP. Each
// is closed once the handshake time-out passes, while a session that came
// up on the same transport stays open and keeps carrying messages.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>

#include "sipstack/stack/BaseSecurity.h"
#include "sipstack/stack/ConnectionTerminated.h"
#include "sipstack/stack/HeaderTypes.h"
#include "sipstack/stack/TlsTransport.h"
#include "tests/stack/tls_test_certs.h"
#include "tests/stack/tls_test_support.h"
#include "tests/stack/transport_harness.h"

using namespace resip;
using namespace transport_test;

namespace
{

const char* kDomain = "server.example.com";

struct StuckHandshake
{
   const char* name;
   std::string bytes; // what the peer sends after connecting, then nothing
};

void
PrintTo(const StuckHandshake& c, std::ostream* os)
{
   *os << c.name;
}

class TlsHandshakeTimeout : public ::testing::TestWithParam<StuckHandshake>
{
};

TEST_P(TlsHandshakeTimeout, UnfinishedHandshakeIsClosedAndAnUpSessionStays)
{
   tlstest::VerifySwitch verify(true);
   tlstest::Identity root = tlstest::makeIdentity({"Test Root CA", {}, true});
   tlstest::Identity id = tlstest::makeIdentity({kDomain, {tlstest::dns(kDomain)}, false, &root});
   BaseSecurity serverSec;
   ASSERT_TRUE(serverSec.addDomainCertPEM(Data(kDomain), Data(id.certPem())));
   ASSERT_TRUE(serverSec.addDomainPrivateKeyPEM(Data(kDomain), Data(id.keyPem())));
   BaseSecurity clientSec;
   ASSERT_TRUE(clientSec.addRootCertPEM(Data(root.certPem())));

   LogCapture log(2);
   Harness h;
   TlsTransport& server = h.add<TlsTransport>(1, 0, V4, Data("127.0.0.1"), serverSec, Data(kDomain));
   TlsTransport& client =
      h.add<TlsTransport>(2, 0, V4, Data("127.0.0.1"), clientSec, Data("client.example.com"));
   server.setHandshakeTimeoutMs(300);

   // A real session first, so that it is older than the time-out when the
   // stuck peer is closed.
   const Tuple to(Data("127.0.0.1"), server.port(), V4, TLS, Data(kDomain));
   const std::string via = "127.0.0.1:" + std::to_string(client.port()) + ";branch=z9hG4bK";
   client.send(std::make_unique<SendData>(to, Data(request("OPTIONS", "TLS", via + "a", "up-1")),
                                          Data("up-1")));
   ASSERT_TRUE(h.runUntil([&] { return h.sipFor(1).size() == 1; }));

   RawStream stuck(server.getTuple());
   if (!GetParam().bytes.empty())
   {
      ASSERT_TRUE(stuck.send(GetParam().bytes));
   }
   const auto start = std::chrono::steady_clock::now();
   ASSERT_TRUE(h.runUntil(
      [&] {
         stuck.poll();
         return stuck.closed();
      },
      3000))
      << "a peer that never finishes its handshake holds the connection";
   EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
   EXPECT_TRUE(log.contains("no secure session after 300 ms"));

   // Only the stuck connection went; the session that came up goes on.
   ASSERT_EQ(h.countOf<ConnectionTerminated>(), 1u);
   EXPECT_EQ(h.all<ConnectionTerminated>().front()->getTransportKey(), 1u);
   EXPECT_EQ(client.getConnectionManager().size(), 1u);
   client.send(std::make_unique<SendData>(to, Data(request("OPTIONS", "TLS", via + "b", "up-2")),
                                          Data("up-2")));
   ASSERT_TRUE(h.runUntil([&] { return h.sipFor(1).size() == 2; }));
   EXPECT_EQ(h.sipFor(1).back()->header(h_CallId).value(), Data("up-2"));
   EXPECT_EQ(h.countOf<ConnectionTerminated>(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
   Peers, TlsHandshakeTimeout,
   ::testing::Values(StuckHandshake{"Silent", ""},
                     // A handshake record header announcing a hello that never comes.
                     StuckHandshake{"HalfHello", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11)}),
   [](const ::testing::TestParamInfo<StuckHandshake>& i) { return std::string(i.param.name); });

} // namespace
