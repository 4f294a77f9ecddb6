/*
 * Exchanges SIP text over a plain UDP or TCP loopback socket and builds bodiless answers out of a
 * request's own headers. connectTo or listenOn comes first; a TCP server accepts its connection
 * only in the first send or receive, and mFd stays -1 until then. UDP datagrams are returned as
 * they come, while TCP bytes gather in mStream until takeStreamMessage can cut a whole message off
 * its front. On UDP, receive also notes the sender, and send then answers to that address.
 */
#include "tests/support/RawSipPeer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace tovrin::test
{
namespace
{

sockaddr_in loopback(std::uint16_t port)
{
   sockaddr_in a{};
   a.sin_family = AF_INET;
   a.sin_port = htons(port);
   a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
   return a;
}

// Never negative, because poll takes a negative timeout as waiting forever.
int remainingMs(std::chrono::steady_clock::time_point until)
{
   const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
   return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

RawSipPeer::RawSipPeer(PeerTransport transport) : mTransport(transport) {}

RawSipPeer::~RawSipPeer()
{
   if (mFd >= 0) ::close(mFd);
   if (mListenFd >= 0) ::close(mListenFd);
}

bool RawSipPeer::connectTo(std::uint16_t port)
{
   mFd = ::socket(AF_INET, (mTransport == PeerTransport::Udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
   if (mFd < 0) return false;
   // Bound to loopback first so the source address is 127.0.0.1 too.
   const auto local = loopback(0);
   const auto remote = loopback(port);
   // On UDP, connect sends nothing: it fixes the destination for send and makes the kernel drop
   // datagrams from other addresses.
   return ::bind(mFd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == 0 &&
          ::connect(mFd, reinterpret_cast<const sockaddr*>(&remote), sizeof(remote)) == 0;
}

bool RawSipPeer::listenOn(std::uint16_t port)
{
   const auto a = loopback(port);
   if (mTransport == PeerTransport::Udp)
   {
      mFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      return mFd >= 0 && ::bind(mFd, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0;
   }
   mListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
   if (mListenFd < 0) return false;
   // Lets bind succeed while old connections on this port are still in TIME_WAIT.
   const int on = 1;
   ::setsockopt(mListenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
   return ::bind(mListenFd, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0 && ::listen(mListenFd, 4) == 0;
}

std::uint16_t RawSipPeer::localPort() const
{
   sockaddr_in a{};
   socklen_t len = sizeof(a);
   // An accepted connection has the same local port as its listener, so either descriptor gives
   // the answer.
   const int fd = mFd >= 0 ? mFd : mListenFd;
   if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
   return ntohs(a.sin_port);
}

bool RawSipPeer::acceptOne(std::chrono::milliseconds deadline)
{
   if (mListenFd < 0) return false;
   pollfd p{mListenFd, POLLIN, 0};
   // On a timeout mFd stays -1, so the next send or receive tries to accept again.
   if (::poll(&p, 1, static_cast<int>(deadline.count())) <= 0) return false;
   mFd = ::accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC);
   return mFd >= 0;
}

bool RawSipPeer::send(const std::string& text)
{
   if (mFd < 0 && !acceptOne(std::chrono::milliseconds(3000))) return false;
   ssize_t n;
   if (mTransport == PeerTransport::Udp && mHaveFrom)
   {
      n = ::sendto(mFd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&mFrom), sizeof(mFrom));
   }
   else
   {
      // MSG_NOSIGNAL turns a connection closed by the other side into a failed send instead of a
      // SIGPIPE that would end the test process.
      n = ::send(mFd, text.data(), text.size(), MSG_NOSIGNAL);
   }
   return n == static_cast<ssize_t>(text.size());
}

std::string RawSipPeer::takeStreamMessage()
{
   const auto end = mStream.find("\r\n\r\n");
   if (end == std::string::npos) return {};
   // Keeps the CRLF of the last header line but not the blank line.
   const std::string head = mStream.substr(0, end + 2);
   std::string length = sipHeader(head, "Content-Length");
   if (length.empty()) length = sipHeader(head, "l");
   // With the blank line found at 100 and a length of 20, the message takes 124 bytes. Without a
   // length header strtoul gives 0, and the message ends at the blank line.
   const std::size_t total = end + 4 + static_cast<std::size_t>(std::strtoul(length.c_str(), nullptr, 10));
   // The body is still incomplete; the bytes stay in mStream for the next read.
   if (mStream.size() < total) return {};
   std::string message = mStream.substr(0, total);
   mStream.erase(0, total);
   return message;
}

std::string RawSipPeer::receive(std::chrono::milliseconds deadline)
{
   const auto until = std::chrono::steady_clock::now() + deadline;
   if (mFd < 0 && !acceptOne(deadline)) return {};
   if (mTransport == PeerTransport::Tcp)
   {
      // An earlier read may have brought several messages at once; waiting on the socket first
      // could time out with one already here.
      if (auto ready = takeStreamMessage(); !ready.empty()) return ready;
   }
   while (remainingMs(until) > 0)
   {
      pollfd p{mFd, POLLIN, 0};
      // A timeout or an interrupted poll goes back to the loop's time check.
      if (::poll(&p, 1, remainingMs(until)) <= 0) continue;
      char buffer[65536];
      socklen_t len = sizeof(mFrom);
      const ssize_t n = ::recvfrom(mFd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&mFrom), &len);
      // On TCP, 0 means the other side closed; the wait ends early with an empty result.
      if (n <= 0) break;
      if (mTransport == PeerTransport::Udp)
      {
         mHaveFrom = true;
         return std::string(buffer, static_cast<std::size_t>(n));
      }
      mStream.append(buffer, static_cast<std::size_t>(n));
      if (auto ready = takeStreamMessage(); !ready.empty()) return ready;
   }
   return {};
}

std::string sipHeader(const std::string& message, const std::string& name)
{
   // The leading CRLF ties the name to the start of a line, so text inside another value does not
   // match.
   const auto at = message.find("\r\n" + name + ":");
   if (at == std::string::npos) return {};
   // The 3 covers the CRLF and the colon. An empty value yields an empty string, just like a
   // missing header.
   const auto start = message.find_first_not_of(' ', at + name.size() + 3);
   if (start == std::string::npos) return {};
   return message.substr(start, message.find("\r\n", start) - start);
}

std::string sipResponseTo(const std::string& request, int code, const std::string& reason,
                          const std::string& toTag)
{
   std::string answer = "SIP/2.0 " + std::to_string(code) + " " + reason + "\r\n";
   const std::string head = request.substr(0, request.find("\r\n\r\n") + 2);
   std::size_t at = 0;
   while ((at = head.find("\r\nVia: ", at)) != std::string::npos)
   {
      const auto end = head.find("\r\n", at + 2);
      answer += head.substr(at + 2, end - at - 2) + "\r\n";
      // The CRLF that ends this Via also begins the next line, so the search resumes on it;
      // starting past it would miss a Via that follows directly.
      at = end;
   }
   std::string to = sipHeader(head, "To");
   // A request inside a dialog already carries our tag, which must come back unchanged.
   if (to.find(";tag=") == std::string::npos && !toTag.empty())
   {
      to += ";tag=" + toTag;
   }
   answer += "From: " + sipHeader(head, "From") + "\r\n" + "To: " + to + "\r\n" + "Call-ID: " +
             sipHeader(head, "Call-ID") + "\r\n" + "CSeq: " + sipHeader(head, "CSeq") + "\r\n" +
             "Content-Length: 0\r\n\r\n";
   return answer;
}

} // namespace tovrin::test
