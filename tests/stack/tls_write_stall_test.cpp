// A TLS server whose handshake cannot write its whole flight at once (tiny
// send buffer, a certificate far larger than the socket buffers) while the
// peer sends nothing more: the handshake must go on when the socket becomes
// writable, not wait for a read event that never comes, and must not keep
// the poll busy once it is done.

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

// Every socket of the server transport (the accepted ones too) gets the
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

// A certificate of tens of kilobytes: many names.
Identity bulkyIdentity(const Identity& root)
{
   std::vector<AltName> names{dns(kServerDomain)};
   for (int i = 0; i < 1500; ++i)
   {
      names.push_back(dns("filler-" + std::to_string(i) + ".bulk.example.com"));
   }
   return makeIdentity({kServerDomain, names, false, &root});
}

int derSize(X509* cert)
{
   return i2d_X509(cert, nullptr);
}

class TlsWriteStallTest : public ::testing::Test
{
protected:
   TlsWriteStallTest()
      : root(makeIdentity({"Stall Root CA", {}, true})), serverId(bulkyIdentity(root)),
        grp(FdPollGrp::create())
   {
      EXPECT_TRUE(security.addRootCertPEM(Data(root.certPem())));
      EXPECT_TRUE(security.addDomainCertPEM(Data(kServerDomain), Data(serverId.certPem())));
      EXPECT_TRUE(security.addDomainPrivateKeyPEM(Data(kServerDomain), Data(serverId.keyPem())));
      server = std::make_unique<TlsTransport>(fifo, 0, V4, Data("127.0.0.1"), security, Data(kServerDomain),
                                              SecurityTypes::SSLv23, &tinySendBuffer);
      server->setKey(1);
      server->setPollGrp(grp.get());
   }
   ~TlsWriteStallTest() override
   {
      server.reset();
      while (TransactionMessage* raw = fifo.getNext(0))
      {
         delete raw;
      }
   }

   // Runs the server's poll loop (and `also` each turn) until done() or
   // the time is up.
   bool runUntil(const std::function<bool()>& done, int ms, const std::function<void()>& also = [] {})
   {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      while (std::chrono::steady_clock::now() < deadline)
      {
         also();
         grp->waitAndProcess(10);
         server->process();
         if (done())
         {
            return true;
         }
      }
      return false;
   }

   TlsConnection* serverConnection() const
   {
      std::vector<Connection*> all = server->getConnectionManager().lruOrder();
      return all.size() == 1 ? dynamic_cast<TlsConnection*>(all.front()) : nullptr;
   }

   LogCapture log;
   Identity root;
   Identity serverId;
   BaseSecurity security;
   std::unique_ptr<FdPollGrp> grp;
   Fifo<TransactionMessage> fifo;
   std::unique_ptr<TlsTransport> server;
};

TEST_F(TlsWriteStallTest, HandshakeGoesOnWhenTheSocketTakesBytesAgain)
{
   VerifySwitch verify(true);
   StingyClient client(server->port());
   ASSERT_TRUE(client.connected());
   ASSERT_EQ(client.step(), 0); // the client hello is out

   // The server reads the hello and writes until the socket takes no more;
   // the client reads nothing yet.
   ASSERT_TRUE(runUntil([&] { return serverConnection() != nullptr && client.unread() > 0; }, 2000));
   runUntil([] { return false; }, 200);
   TlsConnection* conn = serverConnection();
   ASSERT_NE(conn, nullptr);
   ASSERT_EQ(conn->getState(), TlsConnection::Handshaking);
   int stuck = 0;
   ::ioctl(conn->getSocket(), SIOCOUTQ, &stuck);
   // Far less than the certificate alone is buffered on either side: the
   // server's handshake had to stop writing.
   ASSERT_LT(client.unread() + stuck, derSize(serverId.cert.get())) << log.all();

   // From now on the client only reads until the server's flight is in; it
   // gives the server no read event before its handshake is done.
   int clientState = 0;
   ASSERT_TRUE(runUntil([&] { return clientState != 0; }, 5000, [&] {
      if (clientState == 0)
      {
         clientState = client.step();
      }
   })) << "server handshake stalled\n"
       << log.all();
   ASSERT_EQ(clientState, 1) << log.all();
   ASSERT_NE(client.peerCertificate(), nullptr);
   EXPECT_EQ(X509_cmp(client.peerCertificate(), serverId.cert.get()), 0);

   // The session is up on both sides and carries SIP.
   const std::string request = "OPTIONS sip:server.example.com SIP/2.0\r\n"
                               "Via: SIP/2.0/TLS 127.0.0.1:5061;branch=z9hG4bK-stall\r\n"
                               "Max-Forwards: 70\r\n"
                               "To: <sip:server.example.com>\r\n"
                               "From: <sip:client.example.com>;tag=77\r\n"
                               "Call-ID: stall\r\n"
                               "CSeq: 1 OPTIONS\r\n"
                               "Content-Length: 0\r\n\r\n";
   ASSERT_EQ(client.writeSome(request), static_cast<int>(request.size()));
   std::unique_ptr<SipMessage> received;
   ASSERT_TRUE(runUntil(
      [&] {
         while (TransactionMessage* raw = fifo.getNext(0))
         {
            std::unique_ptr<TransactionMessage> msg(raw);
            if (dynamic_cast<SipMessage*>(msg.get()) != nullptr)
            {
               received.reset(static_cast<SipMessage*>(msg.release()));
            }
         }
         return received != nullptr;
      },
      3000))
      << log.all();
   EXPECT_EQ(received->header(h_CallId).value(), Data("stall"));
   conn = serverConnection();
   ASSERT_NE(conn, nullptr);
   EXPECT_EQ(conn->getState(), TlsConnection::Up);
   EXPECT_TRUE(log.contains("TLS handshake done for peer")) << log.all();

   // Idle now: no writability interest is left to keep the poll busy.
   EXPECT_FALSE(conn->wantsWrite());
   for (int i = 0; i < 3; ++i)
   {
      EXPECT_FALSE(grp->waitAndProcess(30)) << "poll woke with nothing to do";
   }
}

} // namespace
