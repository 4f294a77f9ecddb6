// Stream peers that never read what we write: the write queue of their
// connection stays bounded. Sends beyond the bound fail for their
// transaction instead of piling up, and a flood of keep-alive pings from a
// peer that never reads the pongs does not grow the queue by one pong each.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "sipstack/stack/TcpTransport.h"
#include "sipstack/stack/TransportFailure.h"
#include "tests/stack/transport_harness.h"

using namespace resip;
using namespace transport_test;

namespace
{

// A listening socket that never accepts and never reads: connections to it
// complete in the kernel's backlog and then take no more than its buffers.
class DeafListener
{
public:
   DeafListener()
   {
      mFd = ::socket(AF_INET, SOCK_STREAM, 0);
      int small = 4096;
      ::setsockopt(mFd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
      Tuple at("127.0.0.1", 0, V4, TCP);
      EXPECT_EQ(::bind(mFd, &at.getSockaddr(), at.length()), 0);
      EXPECT_EQ(::listen(mFd, 4), 0);
      mPort = localPort(mFd);
   }
   ~DeafListener() { ::close(mFd); }
   int port() const { return mPort; }

private:
   int mFd = -1;
   int mPort = 0;
};

TEST(TcpWriteQueue, PeerThatNeverReadsGetsABoundedQueueAndFailures)
{
   LogCapture log(2);
   Harness h;
   TcpTransport& a = h.add<TcpTransport>(3, 0, V4, "127.0.0.1");
   DeafListener deaf;
   const Tuple to("127.0.0.1", deaf.port(), V4, TCP);

   const std::string body(512 * 1024, 'b');
   const int sends = 64; // 32 MB, several times the bound
   std::size_t peak = 0;
   for (int i = 0; i < sends; ++i)
   {
      const std::string id = "deaf" + std::to_string(i);
      a.send(std::make_unique<SendData>(
         to, Data(request("MESSAGE", "TCP", "127.0.0.1:5090;branch=z9hG4bK" + id, id, body)), Data(id)));
      h.step(1);
      ASSERT_EQ(a.getConnectionManager().size(), 1u);
      peak = std::max(peak, a.getConnectionManager().lruOrder().front()->queuedBytes());
   }

   EXPECT_LE(peak, ConnectionBase::kMaxQueuedSendBytes);
   auto failures = h.all<TransportFailure>();
   ASSERT_FALSE(failures.empty()) << "sends to a peer that never reads pile up without bound";
   EXPECT_LT(failures.size(), static_cast<std::size_t>(sends));
   for (TransportFailure* f : failures)
   {
      EXPECT_EQ(f->getFailureReason(), TransportFailure::Failure);
   }
   EXPECT_TRUE(log.contains("Write queue to "));
}

TEST(TcpWriteQueue, PingFloodFromAPeerThatNeverReadsSharesOnePong)
{
   Harness h;
   TcpTransport& b = h.add<TcpTransport>(4, 0, V4, "127.0.0.1");
   RawStream peer(b.getTuple());
   int small = 4096;
   ::setsockopt(peer.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));

   std::string pings;
   for (int i = 0; i < 1000; ++i)
   {
      pings += "\r\n\r\n";
   }
   ASSERT_TRUE(h.runUntil([&] { return b.getConnectionManager().size() == 1; }));
   // Our side of the connection takes little, so unwritten pongs show.
   ::setsockopt(b.getConnectionManager().lruOrder().front()->getSocket(), SOL_SOCKET, SO_SNDBUF, &small,
                sizeof(small));
   std::size_t peak = 0;
   for (int round = 0; round < 200; ++round)
   {
      ASSERT_TRUE(peer.send(pings));
      h.step(1);
      for (const Connection* c : b.getConnectionManager().lruOrder())
      {
         peak = std::max(peak, c->pendingSendCount());
      }
   }
   h.runFor(50);
   ASSERT_EQ(b.getConnectionManager().size(), 1u);
   EXPECT_LE(peak, 2u) << "each unanswered ping queued a pong of its own";
}

} // namespace
