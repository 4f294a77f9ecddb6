// A TLS connection that cannot write its whole handshake flight at once
// (tiny send buffer, a certificate far larger than the socket buffers)
// while the peer sends nothing more: the handshake as server, and a
// renegotiation that the peer starts while we have nothing queued, must go
// on when the socket becomes writable, not wait for a read event that
// never comes, and must not keep the poll busy once done.

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sipstack/rutil/FdPollGrp.h"
#include "sipstack/rutil/Fifo.h"
#include "sipstack/stack/BaseSecurity.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/TlsConnection.h"
#include "sipstack/stack/TlsTransport.h"
#include "tests/stack/tls_test_certs.h"
#include "tests/stack/tls_test_support.h"

using namespace resip;
using namespace tlstest;

namespace
{

const char* kServerDomain = "server.example.com";
const char* kClientDomain = "client.example.com";

// Every socket of our transport (accepted and outgoing ones too) gets the
// smallest send buffer the kernel allows.
void tinySendBuffer(Socket fd, int /*transportType*/, const char* /*file*/, int /*line*/)
{
   int bytes = 1;
   ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof(bytes));
}

struct SslCtxFree
{
   void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslFree
{
   void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// A plain TLS 1.3 client on a non-blocking socket with the smallest
// receive buffer. Without the middlebox compatibility record it sends
// nothing between its hello and its Finished, which it can only send once
// it has read the server's whole flight.
class StingyClient
{
public:
   explicit StingyClient(int port)
   {
      mFd = ::socket(AF_INET, SOCK_STREAM, 0);
      int bytes = 1;
      ::setsockopt(mFd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes));
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(static_cast<uint16_t>(port));
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      mConnected = ::connect(mFd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0;
      ::fcntl(mFd, F_SETFL, ::fcntl(mFd, F_GETFL) | O_NONBLOCK);

      mCtx.reset(SSL_CTX_new(TLS_client_method()));
      SSL_CTX_set_min_proto_version(mCtx.get(), TLS1_3_VERSION);
      SSL_CTX_clear_options(mCtx.get(), SSL_OP_ENABLE_MIDDLEBOX_COMPAT);
      SSL_CTX_set_verify(mCtx.get(), SSL_VERIFY_NONE, nullptr);
      mSsl.reset(SSL_new(mCtx.get()));
      SSL_set_fd(mSsl.get(), mFd);
      SSL_set_connect_state(mSsl.get());
   }
   ~StingyClient()
   {
      mSsl.reset();
      ::close(mFd);
      ERR_clear_error();
   }

   bool connected() const { return mConnected; }
   // One non-blocking handshake step: 1 done, 0 wants more, -1 failed.
   int step()
   {
      int rc = SSL_do_handshake(mSsl.get());
      if (rc == 1)
      {
         return 1;
      }
      int err = SSL_get_error(mSsl.get(), rc);
      return err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE ? 0 : -1;
   }
   int writeSome(const std::string& text) { return SSL_write(mSsl.get(), text.data(), static_cast<int>(text.size())); }
   // Bytes the server sent that this client has not read yet.
   int unread() const
   {
      int n = 0;
      ::ioctl(mFd, FIONREAD, &n);
      return n;
   }
   X509* peerCertificate() const { return SSL_get0_peer_certificate(mSsl.get()); }

private:
   int mFd = -1;
   bool mConnected = false;
   std::unique_ptr<SSL_CTX, SslCtxFree> mCtx;
   std::unique_ptr<SSL, SslFree> mSsl;
};

// A plain TLS 1.2 server on a non-blocking socket with the smallest
// receive buffer. It asks for no client certificate at first and does so
// only when it renegotiates; it reads only when the test says so.
class RenegotiatingServer
{
public:
   explicit RenegotiatingServer(const Identity& identity)
   {
      mListenFd = ::socket(AF_INET, SOCK_STREAM, 0);
      int bytes = 1;
      ::setsockopt(mListenFd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes));
      sockaddr_in at{};
      at.sin_family = AF_INET;
      at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof(at);
      mListening = ::bind(mListenFd, reinterpret_cast<sockaddr*>(&at), sizeof(at)) == 0 &&
                   ::listen(mListenFd, 4) == 0 &&
                   ::getsockname(mListenFd, reinterpret_cast<sockaddr*>(&at), &len) == 0;
      mPort = ntohs(at.sin_port);
      ::fcntl(mListenFd, F_SETFL, ::fcntl(mListenFd, F_GETFL) | O_NONBLOCK);

      mCtx.reset(SSL_CTX_new(TLS_server_method()));
      SSL_CTX_set_min_proto_version(mCtx.get(), TLS1_2_VERSION);
      SSL_CTX_set_max_proto_version(mCtx.get(), TLS1_2_VERSION);
      // Asking for client certificates needs a session id context.
      static const unsigned char kContext[] = "stall";
      SSL_CTX_set_session_id_context(mCtx.get(), kContext, sizeof(kContext) - 1);
      // A full handshake, not a resumed one: the certificates go again.
      SSL_CTX_set_options(mCtx.get(), SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
      mListening = mListening && SSL_CTX_use_certificate(mCtx.get(), identity.cert.get()) == 1 &&
                   SSL_CTX_use_PrivateKey(mCtx.get(), identity.key.get()) == 1;
   }
   ~RenegotiatingServer()
   {
      mSsl.reset();
      if (mFd >= 0)
      {
         ::close(mFd);
      }
      ::close(mListenFd);
      ERR_clear_error();
   }

   bool listening() const { return mListening; }
   int port() const { return mPort; }

   // Accepts, runs the handshake, and returns the SIP text read.
   std::string readSome()
   {
      if (!mSsl)
      {
         mFd = ::accept(mListenFd, nullptr, nullptr);
         if (mFd < 0)
         {
            return std::string();
         }
         ::fcntl(mFd, F_SETFL, ::fcntl(mFd, F_GETFL) | O_NONBLOCK);
         mSsl.reset(SSL_new(mCtx.get()));
         SSL_set_fd(mSsl.get(), mFd);
         SSL_set_accept_state(mSsl.get());
      }
      char buf[4096];
      int n = SSL_read(mSsl.get(), buf, sizeof(buf));
      ERR_clear_error();
      return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
   }
   // Asks for a new handshake that wants the client's certificate.
   bool startRenegotiation()
   {
      SSL_set_verify(mSsl.get(), SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
      if (SSL_renegotiate(mSsl.get()) != 1)
      {
         return false;
      }
      mRenegotiating = true;
      int rc = SSL_do_handshake(mSsl.get());
      int err = rc == 1 ? SSL_ERROR_NONE : SSL_get_error(mSsl.get(), rc);
      ERR_clear_error();
      return err == SSL_ERROR_NONE || err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE;
   }
   // Its part of the new handshake is written; the client's is due.
   bool waitsForClientFlight() const { return mSsl && SSL_get_state(mSsl.get()) == TLS_ST_SW_SRVR_DONE; }
   bool renegotiated() const { return mRenegotiating && SSL_renegotiate_pending(mSsl.get()) == 0; }
   X509* clientCertificate() const { return SSL_get0_peer_certificate(mSsl.get()); }
   SSL* ssl() const { return mSsl.get(); }
   bool writeAll(const std::string& text)
   {
      return SSL_write(mSsl.get(), text.data(), static_cast<int>(text.size())) == static_cast<int>(text.size());
   }
   // Bytes the client sent that this server has not read yet.
   int unread() const
   {
      int n = 0;
      ::ioctl(mFd, FIONREAD, &n);
      return n;
   }

private:
   int mListenFd = -1;
   int mFd = -1;
   int mPort = 0;
   bool mListening = false;
   bool mRenegotiating = false;
   std::unique_ptr<SSL_CTX, SslCtxFree> mCtx;
   std::unique_ptr<SSL, SslFree> mSsl;
};

// A certificate of tens of kilobytes: many names.
Identity bulkyIdentity(const Identity& root, const char* domain)
{
   std::vector<AltName> names{dns(domain)};
   for (int i = 0; i < 1500; ++i)
   {
      names.push_back(dns("filler-" + std::to_string(i) + ".bulk.example.com"));
   }
   return makeIdentity({domain, names, false, &root});
}

int derSize(X509* cert)
{
   return i2d_X509(cert, nullptr);
}

// Bytes written to a socket that the peer has not taken yet.
int unsentBytes(Socket fd)
{
   int n = 0;
   ::ioctl(fd, SIOCOUTQ, &n);
   return n;
}

std::string sipText(const std::string& startLine, const std::string& callId)
{
   return startLine +
          "\r\n"
          "Via: SIP/2.0/TLS 127.0.0.1:5061;branch=z9hG4bK-" +
          callId +
          "\r\n"
          "Max-Forwards: 70\r\n"
          "To: <sip:server.example.com>\r\n"
          "From: <sip:client.example.com>;tag=77\r\n"
          "Call-ID: " +
          callId +
          "\r\n"
          "CSeq: 1 OPTIONS\r\n"
          "Content-Length: 0\r\n\r\n";
}

class TlsWriteStallTest : public ::testing::Test
{
protected:
   TlsWriteStallTest() : root(makeIdentity({"Stall Root CA", {}, true})), grp(FdPollGrp::create())
   {
      EXPECT_TRUE(security.addRootCertPEM(Data(root.certPem())));
   }
   ~TlsWriteStallTest() override
   {
      ours.reset();
      while (TransactionMessage* raw = fifo.getNext(0))
      {
         delete raw;
      }
   }

   // Our transport, serving (and presenting) identity under domain, with
   // the smallest send buffers.
   void startOurs(const char* domain, const Identity& identity)
   {
      EXPECT_TRUE(security.addDomainCertPEM(Data(domain), Data(identity.certPem())));
      EXPECT_TRUE(security.addDomainPrivateKeyPEM(Data(domain), Data(identity.keyPem())));
      ours = std::make_unique<TlsTransport>(fifo, 0, V4, Data("127.0.0.1"), security, Data(domain),
                                            SecurityTypes::SSLv23, &tinySendBuffer);
      ours->setKey(1);
      ours->setPollGrp(grp.get());
   }

   // Runs our poll loop (and `also` each turn) until done() or the time
   // is up.
   bool runUntil(const std::function<bool()>& done, int ms, const std::function<void()>& also = [] {})
   {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      while (std::chrono::steady_clock::now() < deadline)
      {
         also();
         grp->waitAndProcess(10);
         ours->process();
         if (done())
         {
            return true;
         }
      }
      return false;
   }

   TlsConnection* ourConnection() const
   {
      std::vector<Connection*> all = ours->getConnectionManager().lruOrder();
      return all.size() == 1 ? dynamic_cast<TlsConnection*>(all.front()) : nullptr;
   }

   // The next SIP message our transport handed up, if any.
   std::unique_ptr<SipMessage> takeMessage()
   {
      while (TransactionMessage* raw = fifo.getNext(0))
      {
         std::unique_ptr<TransactionMessage> msg(raw);
         if (dynamic_cast<SipMessage*>(msg.get()) != nullptr)
         {
            return std::unique_ptr<SipMessage>(static_cast<SipMessage*>(msg.release()));
         }
      }
      return nullptr;
   }

   // Idle: no writability interest is left to keep the poll busy.
   void expectQuietPoll()
   {
      TlsConnection* conn = ourConnection();
      ASSERT_NE(conn, nullptr);
      EXPECT_FALSE(conn->wantsWrite());
      for (int i = 0; i < 3; ++i)
      {
         EXPECT_FALSE(grp->waitAndProcess(30)) << "poll woke with nothing to do";
      }
   }

   LogCapture log;
   Identity root;
   BaseSecurity security;
   std::unique_ptr<FdPollGrp> grp;
   Fifo<TransactionMessage> fifo;
   std::unique_ptr<TlsTransport> ours;
};

TEST_F(TlsWriteStallTest, HandshakeGoesOnWhenTheSocketTakesBytesAgain)
{
   VerifySwitch verify(true);
   Identity bulky = bulkyIdentity(root, kServerDomain);
   startOurs(kServerDomain, bulky);
   StingyClient client(ours->port());
   ASSERT_TRUE(client.connected());
   ASSERT_EQ(client.step(), 0); // the client hello is out

   // Our side reads the hello and writes until the socket takes no more;
   // the client reads nothing yet.
   ASSERT_TRUE(runUntil([&] { return ourConnection() != nullptr && client.unread() > 0; }, 2000));
   runUntil([] { return false; }, 200);
   TlsConnection* conn = ourConnection();
   ASSERT_NE(conn, nullptr);
   ASSERT_EQ(conn->getState(), TlsConnection::Handshaking);
   // Far less than the certificate alone is buffered on either side: the
   // handshake had to stop writing.
   ASSERT_LT(client.unread() + unsentBytes(conn->getSocket()), derSize(bulky.cert.get())) << log.all();

   // From now on the client only reads until our flight is in; it gives
   // us no read event before our handshake is done.
   int clientState = 0;
   ASSERT_TRUE(runUntil([&] { return clientState != 0; }, 5000, [&] {
      if (clientState == 0)
      {
         clientState = client.step();
      }
   })) << "handshake stalled\n"
       << log.all();
   ASSERT_EQ(clientState, 1) << log.all();
   ASSERT_NE(client.peerCertificate(), nullptr);
   EXPECT_EQ(X509_cmp(client.peerCertificate(), bulky.cert.get()), 0);

   // The session is up on both sides and carries SIP.
   const std::string request = sipText("OPTIONS sip:server.example.com SIP/2.0", "stall");
   ASSERT_EQ(client.writeSome(request), static_cast<int>(request.size()));
   std::unique_ptr<SipMessage> received;
   ASSERT_TRUE(runUntil([&] { return (received = takeMessage()) != nullptr; }, 3000)) << log.all();
   EXPECT_EQ(received->header(h_CallId).value(), Data("stall"));
   conn = ourConnection();
   ASSERT_NE(conn, nullptr);
   EXPECT_EQ(conn->getState(), TlsConnection::Up);
   EXPECT_TRUE(log.contains("TLS handshake done for peer")) << log.all();
   expectQuietPoll();
}

TEST_F(TlsWriteStallTest, RenegotiationGoesOnWhenTheSocketTakesBytesAgain)
{
   VerifySwitch verify(true);
   Identity serverId = makeIdentity({kServerDomain, {dns(kServerDomain)}, false, &root});
   Identity bulky = bulkyIdentity(root, kClientDomain);
   startOurs(kClientDomain, bulky);
   RenegotiatingServer peer(serverId);
   ASSERT_TRUE(peer.listening());

   // A first request brings the session up; the server asks for no
   // certificate yet, so ours has not been sent.
   const std::string request = sipText("OPTIONS sip:server.example.com SIP/2.0", "reneg");
   ours->send(std::make_unique<SendData>(Tuple(Data("127.0.0.1"), peer.port(), V4, TLS, Data(kServerDomain)),
                                         Data(request), Data("reneg")));
   std::string got;
   ASSERT_TRUE(runUntil([&] { return got.find("Call-ID: reneg") != std::string::npos; }, 3000,
                        [&] { got += peer.readSome(); }))
      << log.all();
   TlsConnection* conn = ourConnection();
   ASSERT_NE(conn, nullptr);
   ASSERT_EQ(conn->getState(), TlsConnection::Up);
   ASSERT_FALSE(conn->hasPendingSends());

   // The server renegotiates and now asks for our certificate. It reads
   // until it has written its part, then stops reading.
   ASSERT_TRUE(peer.startRenegotiation());
   ASSERT_TRUE(runUntil([&] { return peer.waitsForClientFlight(); }, 3000, [&] { peer.readSome(); }))
      << SSL_state_string_long(peer.ssl()) << " "
      << log.all();
   runUntil([] { return false; }, 200);
   conn = ourConnection();
   ASSERT_NE(conn, nullptr);
   ASSERT_FALSE(conn->hasPendingSends());
   ASSERT_LT(peer.unread() + unsentBytes(conn->getSocket()), derSize(bulky.cert.get())) << log.all();

   // The server only reads now and writes nothing before our whole flight
   // is in: our read must go on when the socket is writable again.
   ASSERT_TRUE(runUntil([&] { return peer.renegotiated(); }, 5000, [&] { peer.readSome(); }))
      << "renegotiation stalled\n"
      << log.all();
   ASSERT_NE(peer.clientCertificate(), nullptr);
   EXPECT_EQ(X509_cmp(peer.clientCertificate(), bulky.cert.get()), 0);

   // The renegotiated session carries SIP our way.
   ASSERT_TRUE(peer.writeAll(sipText("SIP/2.0 200 OK", "reneg")));
   std::unique_ptr<SipMessage> answer;
   ASSERT_TRUE(runUntil([&] { return (answer = takeMessage()) != nullptr; }, 3000, [&] { peer.readSome(); }))
      << log.all();
   EXPECT_TRUE(answer->isResponse());
   EXPECT_EQ(answer->header(h_CallId).value(), Data("reneg"));
   expectQuietPoll();
}

} // namespace
