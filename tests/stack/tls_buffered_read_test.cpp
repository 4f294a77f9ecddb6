// A TLS peer whose records leave decrypted bytes inside the session when a
// read pass runs out of turns: those bytes are read at once, not left
// waiting for a socket event that never comes because the socket is empty.

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "sipstack/stack/BaseSecurity.h"
#include "sipstack/stack/HeaderTypes.h"
#include "sipstack/stack/TlsConnection.h"
#include "sipstack/stack/TlsTransport.h"
#include "tests/stack/tls_test_certs.h"
#include "tests/stack/tls_test_support.h"
#include "tests/stack/transport_harness.h"

using namespace resip;
using namespace transport_test;

TEST(TlsBufferedRead, RecordTailInsideTheSessionIsReadWithoutAnotherSocketEvent)
{
   const char* domain = "server.example.com";
   tlstest::Identity id = tlstest::makeIdentity({domain, {tlstest::dns(domain)}, false});
   BaseSecurity sec;
   ASSERT_TRUE(sec.addDomainCertPEM(Data(domain), Data(id.certPem())));
   ASSERT_TRUE(sec.addDomainPrivateKeyPEM(Data(domain), Data(id.keyPem())));

   Harness h;
   TlsTransport& server = h.add<TlsTransport>(1, 0, V4, Data("127.0.0.1"), sec, Data(domain));
   // Room for the whole message in the socket, so that one read pass sees it all.
   server.setRcvBufLen(1 << 20);

   // One 8 kB record, then 16 kB records: a read pass of full 8 kB reads
   // ends half-way through a 16 kB record, with its second half decrypted.
   const std::size_t total = 8192 + 8 * 16384;
   const std::string head = request("MESSAGE", "TLS", "127.0.0.1:5099;branch=z9hG4bKtail", "tail", "");
   // The body's length has 6 digits where the empty one had 1.
   const std::size_t bodyLen = total - head.size() - 5;
   const std::string msg =
      request("MESSAGE", "TLS", "127.0.0.1:5099;branch=z9hG4bKtail", "tail", std::string(bodyLen, 'b'));
   ASSERT_EQ(msg.size(), total);

   std::atomic<bool> handshakeDone{false};
   std::atomic<bool> goWrite{false};
   std::atomic<bool> written{false};
   std::atomic<bool> finish{false};
   const int port = server.port();
   std::thread peer([&] {
      SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
      SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      Tuple to("127.0.0.1", port, V4, TCP);
      if (::connect(fd, &to.getSockaddr(), to.length()) == 0)
      {
         SSL* ssl = SSL_new(ctx);
         SSL_set_fd(ssl, fd);
         if (SSL_connect(ssl) == 1)
         {
            handshakeDone = true;
            while (!goWrite && !finish)
            {
               std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            std::size_t pos = 0;
            for (std::size_t chunk = 8192; pos < total; chunk = 16384)
            {
               SSL_write(ssl, msg.data() + pos, static_cast<int>(chunk));
               pos += chunk;
            }
            written = true;
            while (!finish)
            {
               std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
         }
         SSL_free(ssl);
      }
      ::close(fd);
      SSL_CTX_free(ctx);
   });

   const bool up = h.runUntil([&] {
      auto conns = server.getConnectionManager().lruOrder();
      return handshakeDone && conns.size() == 1 && conns.front()->isHandshakeComplete();
   });
   EXPECT_TRUE(up);
   if (up)
   {
      // Everything lands in the socket before the server reads any of it.
      goWrite = true;
      while (!written)
      {
         std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_TRUE(h.runUntil([&] { return h.sipFor(1).size() == 1; }, 1000))
         << "the message's tail waits inside the session";
   }
   finish = true;
   peer.join();
   if (!h.sipFor(1).empty())
   {
      EXPECT_EQ(h.sipFor(1).front()->header(h_CallId).value(), Data("tail"));
   }
}
