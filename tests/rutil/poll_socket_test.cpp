/*
 * Exercises the socket helpers on real descriptors: a pipe for switching the blocking mode and
 * loopback UDP sockets for sharing one address. Descriptors opened here are closed through
 * resip::closeSocket, so the close helper is tested along the way. The last test needs no
 * descriptor and looks at the error texts alone.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "sipstack/rutil/Socket.h"

namespace
{

TEST(SocketHelpers, NonBlockingReadSaysWouldBlock)
{
   int fds[2];
   ASSERT_EQ(::pipe(fds), 0);
   ASSERT_TRUE(resip::makeSocketNonBlocking(fds[0]));
   char c;
   // The pipe is empty but its write end is open, so the read fails with -1 instead of returning 0
   // for end of data. In blocking mode this line would hang.
   EXPECT_EQ(::read(fds[0], &c, 1), -1);
   EXPECT_TRUE(resip::isWouldBlock(resip::getErrno()));
   ASSERT_TRUE(resip::makeSocketBlocking(fds[0]));
   EXPECT_TRUE(resip::setCloseOnExec(fds[0]));
   EXPECT_EQ(resip::closeSocket(fds[0]), 0);
   EXPECT_EQ(resip::closeSocket(fds[1]), 0);
   EXPECT_FALSE(resip::makeSocketNonBlocking(fds[0])); // closed: reported, no crash
   EXPECT_EQ(resip::closeSocket(resip::INVALID_SOCKET), 0);
}

TEST(SocketHelpers, ReuseAddrPortLetsTwoSocketsShareALoopbackPort)
{
   ASSERT_TRUE(resip::initNetwork());
   sockaddr_in addr{};
   addr.sin_family = AF_INET;
   addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
   // Port 0 lets the kernel pick a free port. getsockname below writes the chosen one back into
   // addr, so the later binds aim at the same port.
   addr.sin_port = 0;

   const int first = ::socket(AF_INET, SOCK_DGRAM, 0);
   ASSERT_GE(first, 0);
   ASSERT_TRUE(resip::setReuseAddrPort(first));
   ASSERT_EQ(::bind(first, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
   socklen_t len = sizeof(addr);
   ASSERT_EQ(::getsockname(first, reinterpret_cast<sockaddr*>(&addr), &len), 0);

   const int second = ::socket(AF_INET, SOCK_DGRAM, 0);
   ASSERT_GE(second, 0);
   // Sharing needs the option on both sockets and before bind; the plain socket below, which lacks
   // it, gets EADDRINUSE.
   ASSERT_TRUE(resip::setReuseAddrPort(second));
   EXPECT_EQ(::bind(second, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0)
      << resip::errorText(resip::getErrno());

   const int plain = ::socket(AF_INET, SOCK_DGRAM, 0);
   ASSERT_GE(plain, 0);
   EXPECT_EQ(::bind(plain, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), -1);
   EXPECT_EQ(resip::getErrno(), EADDRINUSE);

   resip::closeSocket(plain);
   resip::closeSocket(second);
   resip::closeSocket(first);
   resip::cleanupNetwork();
}

TEST(SocketHelpers, ErrorTextNamesTheError)
{
   EXPECT_EQ(resip::errorText(ECONNREFUSED), ::strerror(ECONNREFUSED));
   EXPECT_FALSE(resip::errorText(99999).empty());
}

} // namespace
