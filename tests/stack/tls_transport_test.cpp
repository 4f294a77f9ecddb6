// TLS transports on loopback with certificates made by the test: the peer
// checks under the verification switch, SNI, client certificates, both
// directions on one connection, plaintext junk, and a run against an
// independent TLS server (openssl s_server).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "sipstack/rutil/FdPollGrp.h"
#include "sipstack/rutil/Fifo.h"
#include "sipstack/stack/BaseSecurity.h"
#include "sipstack/stack/ConnectionTerminated.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/TlsConnection.h"
#include "sipstack/stack/TlsTransport.h"
#include "sipstack/stack/TransportFailure.h"
#include "tests/stack/tls_test_certs.h"
#include "tests/stack/tls_test_support.h"

// POSIX leaves this declaration to the program. SServer passes it to posix_spawnp so that the
// openssl child runs with the environment of the test.
extern char** environ;

using namespace resip;
using namespace resip::SecurityTypes;
using namespace tlstest;

namespace
{

const char* kServerDomain = "server.example.com";
const char* kClientDomain = "client.example.com";

// Builds a complete request without a body. callId serves as the Call-ID and as the end of the Via
// branch, so options("first") carries branch z9hG4bK-first, which the handwritten answer in
// BothDirectionsOnOneConnection repeats. The port in the Via is fixed text and not the port of a
// transport.
Data options(const char* callId)
{
   return Data(std::string("OPTIONS sip:server.example.com SIP/2.0\r\n"
                           "Via: SIP/2.0/TLS 127.0.0.1:5061;branch=z9hG4bK-") +
               callId +
               "\r\n"
               "Max-Forwards: 70\r\n"
               "To: <sip:server.example.com>\r\n"
               "From: <sip:client.example.com>;tag=77\r\n"
               "Call-ID: " +
               callId +
               "\r\n"
               "CSeq: 1 OPTIONS\r\n"
               "Content-Length: 0\r\n\r\n");
}

// What one transport handed up, sorted by kind.
struct Received
{
   std::vector<std::unique_ptr<SipMessage>> messages;
   std::vector<std::unique_ptr<TransportFailure>> failures;
   std::vector<std::unique_ptr<ConnectionTerminated>> terminated;

   // Takes messages until getNext returns null. msg owns each one while its kind is being tested;
   // release then passes ownership to the matching list. A message of another kind is destroyed at
   // the end of its pass.
   void drain(Fifo<TransactionMessage>& fifo)
   {
      while (TransactionMessage* raw = fifo.getNext(0))
      {
         std::unique_ptr<TransactionMessage> msg(raw);
         if (auto* sip = dynamic_cast<SipMessage*>(msg.get()))
         {
            msg.release();
            messages.emplace_back(sip);
         }
         else if (auto* failure = dynamic_cast<TransportFailure*>(msg.get()))
         {
            msg.release();
            failures.emplace_back(failure);
         }
         else if (auto* term = dynamic_cast<ConnectionTerminated*>(msg.get()))
         {
            msg.release();
            terminated.emplace_back(term);
         }
      }
   }
};

// Runs a server and a client transport in one thread on a shared poll group. A case calls
// startServer, startClient and sendFromClient, then runUntil moves the traffic and sorts what came
// up into fromServer and fromClient. A test with several cases calls stopAll between them, because
// the start methods replace the security object before the transport that was built on it.
class TlsTransportTest : public ::testing::Test
{
protected:
   // root has to exist before serverId, which is signed with its key; the order of the member
   // declarations ensures that.
   TlsTransportTest()
      : root(makeIdentity({"Test Root CA", {}, true})),
        serverId(makeIdentity({kServerDomain, {dns(kServerDomain)}, false, &root})),
        grp(FdPollGrp::create())
   {
   }

   ~TlsTransportTest() override
   {
      // Transports first: their connections hold sessions of the contexts.
      stopAll();
   }

   // Null for trusted leaves the object without an added root, and null for identity leaves it
   // without a certificate. Certificate and key are filed under domain, which has to be the domain
   // the transport is built with. A refused PEM is recorded as a test failure, but the object is
   // still returned.
   static std::unique_ptr<BaseSecurity> securityWith(const Identity* trusted, const char* domain,
                                                     const Identity* identity)
   {
      auto security = std::make_unique<BaseSecurity>();
      if (trusted != nullptr)
      {
         EXPECT_TRUE(security->addRootCertPEM(Data(trusted->certPem())));
      }
      if (identity != nullptr)
      {
         EXPECT_TRUE(security->addDomainCertPEM(Data(domain), Data(identity->certPem())));
         EXPECT_TRUE(security->addDomainPrivateKeyPEM(Data(domain), Data(identity->keyPem())));
      }
      return security;
   }

   // Port 0 lets the system choose a free port, which serverTuple later reads back from the
   // transport. The server trusts root, so under a mode that asks for client certificates those
   // signed by root pass the chain check.
   void startServer(const Identity& identity, TlsClientVerificationMode mode = None,
                    IpVersion version = V4)
   {
      serverSecurity = securityWith(&root, kServerDomain, &identity);
      server = std::make_unique<TlsTransport>(serverFifo, 0, version,
                                              Data(version == V4 ? "127.0.0.1" : "::1"),
                                              *serverSecurity, Data(kServerDomain), SSLv23, nullptr,
                                              0, mode);
      server->setKey(1);
      server->setPollGrp(grp.get());
   }

   // By default the client has no certificate and trusts only the test root. Its key 2 differs
   // from the server's key 1, and PeerChecksUnderTheSwitch looks for that 2 in the termination
   // event.
   void startClient(const Identity* identity = nullptr, const Identity* trusted = nullptr,
                    IpVersion version = V4, const char* domain = kClientDomain)
   {
      clientSecurity = securityWith(trusted ? trusted : &root, domain, identity);
      client = std::make_unique<TlsTransport>(clientFifo, 0, version,
                                              Data(version == V4 ? "127.0.0.1" : "::1"),
                                              *clientSecurity, Data(domain), SSLv23);
      client->setKey(2);
      client->setPollGrp(grp.get());
   }

   // Needs a started server, since address version and port are read from it. targetDomain is the
   // name the client expects in the server's certificate.
   Tuple serverTuple(const char* targetDomain = kServerDomain) const
   {
      IpVersion v = server->ipVersion();
      return Tuple(Data(v == V4 ? "127.0.0.1" : "::1"), server->port(), v, TLS, Data(targetDomain));
   }

   // The Call-ID is also given as the transaction id, so a later TransportFailure can be matched
   // to the request that caused it.
   void sendFromClient(const Tuple& dest, const char* callId)
   {
      client->send(std::make_unique<SendData>(dest, options(callId), Data(callId)));
   }

   // Runs the poll loop and both transports until done() or the time is up.
   bool runUntil(const std::function<bool()>& done, int ms = 4000)
   {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      while (std::chrono::steady_clock::now() < deadline)
      {
         grp->waitAndProcess(10);
         // Either transport may be absent: the test against s_server has only a client.
         for (Transport* t : {static_cast<Transport*>(server.get()), static_cast<Transport*>(client.get())})
         {
            if (t != nullptr)
            {
               t->process();
            }
         }
         fromServer.drain(serverFifo);
         fromClient.drain(clientFifo);
         // Checked after both drains, so the condition sees what this pass delivered. With a time
         // of zero the loop body is not entered and the result is false.
         if (done())
         {
            return true;
         }
      }
      return false;
   }

   // Ends the transports of one case and forgets what they handed up.
   void stopAll()
   {
      // The transports go first so that they can add nothing more to the fifos; then the leftovers
      // are drained and destroyed. The captured log is kept, which is why the table tests clear it
      // themselves at the start of each case.
      client.reset();
      server.reset();
      Received discard;
      discard.drain(serverFifo);
      discard.drain(clientFifo);
      fromServer = Received();
      fromClient = Received();
   }

   // Lets the loop run a little longer so that late traffic would show.
   void settle(int ms = 200)
   {
      runUntil([] { return false; }, ms);
   }

   // Declared first, so it is capturing before the other members are built and is destroyed after
   // them.
   LogCapture log;
   Identity root;
   Identity serverId;
   std::unique_ptr<FdPollGrp> grp;
   Fifo<TransactionMessage> serverFifo;
   Fifo<TransactionMessage> clientFifo;
   // The security objects and fifos stand before the transports that refer to them. Members are
   // destroyed in reverse order, so they outlive those transports.
   std::unique_ptr<BaseSecurity> serverSecurity;
   std::unique_ptr<BaseSecurity> clientSecurity;
   std::unique_ptr<TlsTransport> server;
   std::unique_ptr<TlsTransport> client;
   Received fromServer; // what the server transport handed up
   Received fromClient; // what the client transport handed up
};

// Each row pairs a server certificate with a target name and a switch position. The request must
// then either arrive at the server or come back to the client as one failure with the expected
// reason.
TEST_F(TlsTransportTest, PeerChecksUnderTheSwitch)
{
   // otherName has a good chain but the wrong name, while selfSigned has the right name but no
   // chain to root. Each breaks one check only, so the failure reason shows which check fired.
   Identity otherName = makeIdentity({"other.example.org", {dns("other.example.org")}, false, &root});
   Identity selfSigned = makeIdentity({kServerDomain, {dns(kServerDomain)}});
   Identity namesClientDomain = makeIdentity({kClientDomain, {dns(kClientDomain)}, false, &root});
   Identity cnOnly = makeIdentity({kServerDomain, {}, false, &root});
   Identity addressNamed = makeIdentity({"loopback", {dns("127.0.0.1")}, false, &root});

   const std::string mismatch =
      "Certificate name mismatch: trying to connect to <server.example.com> remote cert domain(s) "
      "are <other.example.org>";
   const std::string chainError =
      "Error when verifying peer's chain of certificates: self-signed certificate, iErr='self-signed "
      "certificate' depth=0 /CN=server.example.com\n";

   // Three rows pin down less obvious rules. target_in_other_case expects Server.EXAMPLE.com to
   // match a certificate for server.example.com. names_own_tls_domain expects a certificate for
   // client.example.com, the client's own TLS domain, to pass although the target is
   // server.example.com. self_signed_off expects delivery, yet the chain error must still be
   // logged at level 4 or above.
   const struct
   {
      const char* label;
      const Identity* serverCert;
      const char* targetDomain;
      bool switchOn;
      bool expectDelivered;
      TransportFailure::FailureReason expectedReason;
      std::string expectedLine;
      int expectedLineLevel;
   } cases[] = {
      {"trusted_right_name", &serverId, kServerDomain, true, true, TransportFailure::None,
       "TLS handshake done for peer server.example.com", 2},
      {"target_in_other_case", &serverId, "Server.EXAMPLE.com", true, true, TransportFailure::None,
       "TLS handshake done for peer server.example.com", 2},
      {"common_name_without_san", &cnOnly, kServerDomain, true, true, TransportFailure::None,
       "TLS handshake done for peer server.example.com", 2},
      {"names_own_tls_domain", &namesClientDomain, kServerDomain, true, true, TransportFailure::None,
       "TLS handshake done for peer client.example.com", 2},
      // Without a target domain the peer's address is the name checked.
      {"address_without_domain", &addressNamed, "", true, true, TransportFailure::None,
       "TLS handshake done for peer 127.0.0.1", 2},
      {"address_without_domain_wrong_name", &serverId, "", true, false,
       TransportFailure::CertNameMismatch,
       "Certificate name mismatch: trying to connect to <127.0.0.1> remote cert domain(s) are "
       "<server.example.com>",
       4},
      {"wrong_name_on", &otherName, kServerDomain, true, false, TransportFailure::CertNameMismatch,
       mismatch, 4},
      {"wrong_name_off", &otherName, kServerDomain, false, true, TransportFailure::None,
       "TLS handshake done for peer other.example.org", 2},
      {"self_signed_on", &selfSigned, kServerDomain, true, false,
       TransportFailure::CertificateNotTrusted, chainError, 4},
      {"self_signed_off", &selfSigned, kServerDomain, false, true, TransportFailure::None, chainError, 4},
   };
   for (const auto& c : cases)
   {
      SCOPED_TRACE(c.label);
      // Without this, a line logged by an earlier row could satisfy the check on expectedLine.
      log.clear();
      // Lives for one pass of the loop, so the former switch value is back before the next row
      // sets its own.
      VerifySwitch verify(c.switchOn);
      startServer(*c.serverCert);
      startClient();
      sendFromClient(serverTuple(c.targetDomain), c.label);

      if (c.expectDelivered)
      {
         ASSERT_TRUE(runUntil([&] { return !fromServer.messages.empty(); })) << log.all();
         // A nonzero flow key ties the message to the connection it arrived on.
         EXPECT_NE(fromServer.messages.front()->getSource().getFlowKey(), 0u);
         EXPECT_TRUE(fromClient.failures.empty());
      }
      else
      {
         ASSERT_TRUE(runUntil([&] { return !fromClient.failures.empty(); })) << log.all();
         // The failure may be reported before a stray request could have reached the server, so
         // the loop runs on before the server's list is checked for being empty.
         settle();
         // Nothing reached the server: the request never left the client.
         EXPECT_TRUE(fromServer.messages.empty());
         // One request must give exactly one failure, carrying the transaction id that
         // sendFromClient set from the label.
         ASSERT_EQ(fromClient.failures.size(), 1u);
         EXPECT_EQ(fromClient.failures.front()->getTransactionId(), Data(c.label));
         EXPECT_EQ(fromClient.failures.front()->getFailureReason(), c.expectedReason);
         ASSERT_EQ(fromClient.terminated.size(), 1u);
         EXPECT_EQ(fromClient.terminated.front()->getTransportKey(), 2u);
         // The refused connection must also be gone from the client's connection manager.
         EXPECT_EQ(client->getConnectionManager().size(), 0u);
      }
      EXPECT_TRUE(log.contains(c.expectedLine, c.expectedLineLevel)) << log.all();
      // This covers wrong_name_off too: with the switch off, the wrong name is accepted and no
      // mismatch may even be logged.
      if (c.expectedReason != TransportFailure::CertNameMismatch)
      {
         EXPECT_FALSE(log.contains("Certificate name mismatch"));
      }
      stopAll();
   }
}

// Shows that the server judges a client certificate by its chain and not by its name. The server's
// own certificate is right in every row, so only the client's side can decide the outcome.
TEST_F(TlsTransportTest, ServerNeverChecksClientNames)
{
   // unrelated is signed by root but names a foreign domain; untrusted has the client's own name
   // but signs itself. The first must pass under Mandatory, the second only with the switch off.
   Identity unrelated = makeIdentity({"unrelated.example.net", {dns("unrelated.example.net")}, false, &root});
   Identity untrusted = makeIdentity({kClientDomain, {dns(kClientDomain)}});
   const struct
   {
      const char* label;
      TlsClientVerificationMode mode;
      const Identity* clientCert;
      bool switchOn;
      bool expectDelivered;
   } cases[] = {
      {"mandatory_unrelated_name", Mandatory, &unrelated, true, true},
      {"optional_unrelated_name", Optional, &unrelated, true, true},
      {"optional_no_cert", Optional, nullptr, true, true},
      {"mandatory_no_cert", Mandatory, nullptr, true, false},
      {"mandatory_untrusted_on", Mandatory, &untrusted, true, false},
      {"mandatory_untrusted_off", Mandatory, &untrusted, false, true},
   };
   for (const auto& c : cases)
   {
      SCOPED_TRACE(c.label);
      log.clear();
      VerifySwitch verify(c.switchOn);
      startServer(serverId, c.mode);
      startClient(c.clientCert);
      sendFromClient(serverTuple(), c.label);
      // The outcome is read at the server, because in TLS 1.3 a client can finish its handshake
      // before the server has judged its certificate.
      if (c.expectDelivered)
      {
         ASSERT_TRUE(runUntil([&] { return !fromServer.messages.empty(); })) << log.all();
         EXPECT_FALSE(log.contains("Certificate name mismatch"));
      }
      else
      {
         // The server drops the connection; nothing arrives as SIP.
         ASSERT_TRUE(runUntil([&] { return !fromServer.terminated.empty(); })) << log.all();
         settle();
         EXPECT_TRUE(fromServer.messages.empty());
      }
      stopAll();
   }
}

// Two requests must share one connection, the answer must return over it, and closing it at the
// client must be noticed at the server. The whole exchange runs over IPv4 and then over IPv6.
TEST_F(TlsTransportTest, BothDirectionsOnOneConnection)
{
   VerifySwitch verify(true);
   for (IpVersion version : {V4, V6})
   {
      SCOPED_TRACE(version == V4 ? "V4" : "V6");
      try
      {
         startServer(serverId, None, version);
         startClient(nullptr, nullptr, version);
      }
      catch (const Transport::Exception& e)
      {
         // Only the IPv6 pass may be skipped, on a host without ::1. It comes second, so the IPv4
         // checks have already run by then; an exception in the IPv4 pass is a real failure and is
         // thrown on.
         if (version == V6)
         {
            GTEST_SKIP() << "no IPv6 loopback: " << e;
         }
         throw;
      }
      sendFromClient(serverTuple(), "first");
      // Sent before the loop has run, so the first connection is still being set up. The second
      // request must join it and not open another; the equal flow keys and the client's count of 1
      // check that.
      sendFromClient(serverTuple(), "second");
      ASSERT_TRUE(runUntil([&] { return fromServer.messages.size() == 2; })) << log.all();
      FlowKey flow = fromServer.messages[0]->getSource().getFlowKey();
      EXPECT_NE(flow, 0u);
      EXPECT_EQ(fromServer.messages[1]->getSource().getFlowKey(), flow);
      EXPECT_EQ(fromServer.messages[1]->header(h_CallId).value(), Data("second"));
      EXPECT_EQ(client->getConnectionManager().size(), 1u);

      // The answer goes back on the flow the request came in on.
      Data response("SIP/2.0 200 OK\r\n"
                    "Via: SIP/2.0/TLS 127.0.0.1:5061;branch=z9hG4bK-first\r\n"
                    "To: <sip:server.example.com>;tag=88\r\n"
                    "From: <sip:client.example.com>;tag=77\r\n"
                    "Call-ID: first\r\n"
                    "CSeq: 1 OPTIONS\r\n"
                    "Content-Length: 0\r\n\r\n");
      // The source tuple of the request is used as the destination, and its flow key selects the
      // existing connection. The server's count must therefore still be 1 after the answer has
      // arrived.
      server->send(std::make_unique<SendData>(fromServer.messages[0]->getSource(), response));
      ASSERT_TRUE(runUntil([&] { return !fromClient.messages.empty(); })) << log.all();
      EXPECT_TRUE(fromClient.messages.front()->isResponse());
      EXPECT_EQ(server->getConnectionManager().size(), 1u);

      // Closing the client's connections ends the server's side too.
      client->closeConnections();
      ASSERT_TRUE(runUntil([&] { return !fromServer.terminated.empty(); }));
      EXPECT_EQ(fromServer.terminated.front()->getFlowKey(), flow);
      // Needed before the IPv6 pass, which builds new transports and counts messages from zero.
      stopAll();
   }
}

// Covers the constructor arguments that name PEM files, then settings that must be refused.
// startServer is not used for the first part because it would load the identity from memory.
TEST_F(TlsTransportTest, IdentityFromFilesAndRefusedSettings)
{
   namespace fs = std::filesystem;
   // The process id keeps parallel runs apart, and the removal clears what an earlier process with
   // the same id may have left.
   fs::path dir = fs::temp_directory_path() / ("tls_identity_" + std::to_string(::getpid()));
   fs::remove_all(dir);
   fs::create_directories(dir);
   const std::string phrase = "file-key-phrase";
   // The temporary stream closes at the end of the statement, so the file is complete before the
   // transport opens it. The same holds for the key.
   std::ofstream(dir / "cert.pem") << serverId.certPem();
   std::ofstream(dir / "key.pem") << serverId.keyPem(phrase);
   VerifySwitch verify(true);

   // The files are read only when the security object lacks the identity.
   serverSecurity = std::make_unique<BaseSecurity>();
   server = std::make_unique<TlsTransport>(serverFifo, 0, V4, Data("127.0.0.1"), *serverSecurity,
                                           Data(kServerDomain), TLSv1_2, nullptr, 0, None,
                                           Data((dir / "cert.pem").string()),
                                           Data((dir / "key.pem").string()), Data(phrase));
   server->setKey(1);
   server->setPollGrp(grp.get());
   // The security object started out empty, so the key can only have come from the files,
   // decrypted with the phrase.
   EXPECT_TRUE(serverSecurity->hasDomainPrivateKey(Data(kServerDomain)));
   startClient();
   sendFromClient(serverTuple(), "from-files");
   ASSERT_TRUE(runUntil([&] { return !fromServer.messages.empty(); })) << log.all();
   // The capture sets the log level to 0 and this searches all its lines: the pass phrase must not
   // appear in them.
   EXPECT_EQ(log.all().find(phrase), std::string::npos);
   stopAll();

   // A missing file is logged; the transport still works as a client.
   BaseSecurity empty;
   EXPECT_NO_THROW(TlsTransport(serverFifo, 0, V4, Data("127.0.0.1"), empty, Data(kServerDomain),
                                SSLv23, nullptr, 0, None, Data((dir / "missing.pem").string())));
   EXPECT_TRUE(log.contains("TLS identity of domain 'server.example.com' not read", 4));

   // Settings OpenSSL refuses give no transport.
   BaseSecurity badCiphers(Data("NO-SUCH-CIPHER"));
   EXPECT_THROW(TlsTransport(serverFifo, 0, V4, Data("127.0.0.1"), badCiphers, Data(kServerDomain)),
                Transport::Exception);
   BaseSecurity fine;
   EXPECT_THROW(TlsTransport(serverFifo, 0, V4, Data("127.0.0.1"), fine, Data(kServerDomain), NoSSL),
                Transport::Exception);
   fs::remove_all(dir);
}

// One peer sends SIP without TLS and another connects and stays silent. Neither may keep a proper
// TLS client from being served.
TEST_F(TlsTransportTest, PlaintextJunkDoesNotStallRealClients)
{
   VerifySwitch verify(true);
   startServer(serverId);
   startClient();

   Socket junk = ::socket(AF_INET, SOCK_STREAM, 0);
   ASSERT_GE(junk, 0);
   sockaddr_in to{};
   to.sin_family = AF_INET;
   to.sin_port = htons(static_cast<uint16_t>(server->port()));
   to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
   // The kernel completes the connection on the listening socket by itself, so this blocking call
   // returns although the server's loop, which runs in this same thread, is not running yet.
   ASSERT_EQ(::connect(junk, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);
   // A well-formed request, so it would show up as a message if the server read plaintext as SIP.
   // Its Call-ID "plain" tells it apart from "real".
   const std::string bytes = options("plain").str();
   // MSG_NOSIGNAL turns a closed connection into an error return, where SIGPIPE would end the test
   // process.
   ASSERT_EQ(::send(junk, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));

   // A second junk peer that connects and says nothing keeps its connection
   // open; a real client is served meanwhile.
   Socket silent = ::socket(AF_INET, SOCK_STREAM, 0);
   ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);

   sendFromClient(serverTuple(), "real");
   // Waits for both results, as their order is not fixed: the real request has arrived and a
   // connection, that of the plaintext peer, has ended.
   ASSERT_TRUE(runUntil([&] { return !fromServer.messages.empty() && !fromServer.terminated.empty(); }))
      << log.all();
   ASSERT_EQ(fromServer.messages.size(), 1u);
   EXPECT_EQ(fromServer.messages.front()->header(h_CallId).value(), Data("real"));
   EXPECT_TRUE(log.contains("TLS handshake with", 3)) << log.all();
   ::close(junk);
   ::close(silent);
}

// An independent TLS server: openssl s_server on a port of its choosing,
// serving a wrong-name certificate by default and the right one only to a
// client that asks for server.example.com by SNI.
class SServer
{
public:
   // Each PEM file holds certificate and key together, because s_server looks for the key in the
   // certificate file when no key option is given. Port 0 makes the system choose, and port()
   // finds the result in the output. The server ends after one connection.
   SServer(const std::filesystem::path& dir, const Identity& fallback, const Identity& named)
   {
      write(dir / "fallback.pem", fallback.certPem() + fallback.keyPem());
      write(dir / "named.pem", named.certPem() + named.keyPem());
      mOut = dir / "s_server.out";
      std::string fallbackPath = (dir / "fallback.pem").string();
      std::string namedPath = (dir / "named.pem").string();
      std::vector<std::string> args = {"openssl", "s_server", "-accept", "127.0.0.1:0",
                                       "-cert", fallbackPath, "-servername", kServerDomain,
                                       "-cert2", namedPath, "-naccept", "1", "-ign_eof"};
      std::vector<char*> argv;
      for (std::string& a : args)
      {
         // These pointers refer to the strings in args, which must stay unchanged until the spawn.
         // The null pushed after the loop ends the list, as exec requires.
         argv.push_back(a.data());
      }
      argv.push_back(nullptr);
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      // Its input stays open (and silent) until it is stopped.
      if (::pipe(mInput) != 0)
      {
         mInput[0] = mInput[1] = -1;
      }
      // The child performs these actions in the order they were added: the pipe becomes its input,
      // the write end is closed, output goes to the file, and error output follows it there. The
      // last step must come after the open, since it duplicates descriptor 1.
      posix_spawn_file_actions_adddup2(&actions, mInput[0], 0);
      posix_spawn_file_actions_addclose(&actions, mInput[1]);
      posix_spawn_file_actions_addopen(&actions, 1, mOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      posix_spawn_file_actions_adddup2(&actions, 1, 2);
      // posix_spawnp returns an error number and does not set errno. The -1 marks a server that is
      // not running.
      if (posix_spawnp(&mPid, "openssl", &actions, nullptr, argv.data(), environ) != 0)
      {
         mPid = -1;
      }
      posix_spawn_file_actions_destroy(&actions);
      ::close(mInput[0]);
   }
   ~SServer()
   {
      // The guard matters: kill with a pid of -1 would signal every process the user may signal.
      // waitpid then collects the child so that no zombie remains.
      if (mPid > 0)
      {
         ::kill(mPid, SIGTERM);
         ::waitpid(mPid, nullptr, 0);
      }
      ::close(mInput[1]);
   }
   bool started() const { return mPid > 0; }
   // Reads the file afresh on each call, because the child is still writing to it.
   std::string output() const
   {
      std::ifstream in(mOut);
      std::stringstream text;
      text << in.rdbuf();
      return text.str();
   }
   // The port from its "ACCEPT 127.0.0.1:PORT" line; 0 until it is listening.
   int port() const
   {
      std::string out = output();
      std::size_t at = out.find("ACCEPT 127.0.0.1:");
      return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + 17);
   }

private:
   static void write(const std::filesystem::path& path, const std::string& text)
   {
      std::ofstream(path) << text;
   }
   pid_t mPid = -1;
   // The test keeps the write end, mInput[1], open and writes nothing to it, so the child does not
   // see the end of its input.
   int mInput[2] = {-1, -1};
   std::filesystem::path mOut;
};

// Checks the client against a TLS implementation outside the stack. s_server does not answer in
// SIP, so success is read from its output file and from the captured log.
TEST_F(TlsTransportTest, IndependentServerGetsSniAndTheRequest)
{
   namespace fs = std::filesystem;
   fs::path dir = fs::temp_directory_path() / ("tls_s_server_" + std::to_string(::getpid()));
   fs::remove_all(dir);
   fs::create_directories(dir);
   // Signed by the same root, so its chain is good and only its name is wrong. With the switch on,
   // a client that sent no SNI would get this certificate and refuse it.
   Identity fallback = makeIdentity({"fallback.example.org", {dns("fallback.example.org")}, false, &root});

   VerifySwitch verify(true);
   SServer peer(dir, fallback, serverId);
   ASSERT_TRUE(peer.started());
   int port = 0;
   // Polls up to 100 times, 50 ms apart, which gives openssl about five seconds to start
   // listening. The loop stops at the first nonzero port.
   for (int i = 0; i < 100 && (port = peer.port()) == 0; ++i)
   {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
   }
   ASSERT_NE(port, 0) << peer.output();

   startClient();
   // The tuple is built by hand because serverTuple needs the fixture's own server, which this
   // test does not start.
   sendFromClient(Tuple(Data("127.0.0.1"), port, V4, TLS, Data(kServerDomain)), "independent");
   auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
   bool seen = false;
   while (!seen && std::chrono::steady_clock::now() < deadline)
   {
      // The condition is always false, so each call drives the client for 50 ms before the output
      // file is read again.
      runUntil([] { return false; }, 50);
      seen = peer.output().find("Call-ID: independent") != std::string::npos;
   }
   EXPECT_TRUE(seen) << peer.output() << log.all();
   // s_server prints the host name it received, so this proves that the name was sent and not
   // merely that a fitting certificate came back.
   EXPECT_NE(peer.output().find("Hostname in TLS extension: \"server.example.com\""), std::string::npos)
      << peer.output();
   EXPECT_TRUE(log.contains("TLS handshake done for peer server.example.com")) << log.all();
   EXPECT_TRUE(fromClient.failures.empty());
   fs::remove_all(dir);
}

} // namespace
