/*
 * Supplies what the concrete transports share: creating and binding sockets, stamping received
 * messages with their source, and reporting failures. Everything handed up goes through one
 * batching buffer, which keeps messages and notices in order and is flushed by process() and by
 * the destructor. A derived transport creates a socket, binds it and then reads the real port from
 * the local tuple; the transport key must be set before traffic, because stamps and notices carry
 * it.
 */
#include "sipstack/stack/Transport.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>

#include <cstring>

#include "sipstack/rutil/DnsUtil.h"
#include "sipstack/stack/ConnectionCorrupted.h"
#include "sipstack/stack/HeaderTypes.h"
#include "sipstack/stack/ParamTag.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/TransportFailure.h"
#include "sipstack/stack/Via.h"
#include "stackext/Log.h"

namespace resip
{

namespace
{
Data
tupleText(const Tuple& t)
{
   std::ostringstream os;
   os << t;
   return Data(os.str());
}

// Batches up to this many messages per hand-over; the rest of a poll pass
// is flushed at its end.
constexpr std::size_t kStateMachineBatch = 16;

// The sent-by host names the address the request came from: the same
// IP address in any of its spellings. A name never does.
bool
sentByIsSource(const Data& sentHost, const Tuple& source)
{
   Data host = sentHost;
   // An IPv6 sent-by is written in brackets, which are stripped before the address test: "[::1]"
   // has size 5, so substr(1, 3) leaves "::1".
   if (host.size() >= 2 && host[0] == '[' && host[host.size() - 1] == ']')
   {
      host = host.substr(1, host.size() - 2);
   }
   if (!DnsUtil::isIpAddress(host))
   {
      return false;
   }
   // Port 0 is only a filler, since the comparison ignores ports; version and type are copied from
   // the source so that only the address can differ.
   return Tuple(host, 0, source.ipVersion(), source.getType()).isEqualWithoutPort(source);
}
} // namespace

Transport::Transport(AbstractFifo<TransactionMessage>& rxFifo, TransportType type, int portNum,
                     IpVersion version, const Data& interfaceObj, const Data& tlsDomain,
                     AfterSocketCreationFuncPtr socketFunc, unsigned int transportFlags)
   : mTuple(interfaceObj.empty() ? anyAddress(version) : interfaceObj, portNum, version, type),
     mInterface(interfaceObj),
     mTlsDomain(tlsDomain),
     mSocketFunc(socketFunc),
     mTransportFlags(transportFlags),
     mStateMachineFifo(rxFifo, kStateMachineBatch)
{
   if (!interfaceObj.empty() && (!DnsUtil::isIpAddress(interfaceObj) || mTuple.ipVersion() != version))
   {
      throw Exception("Interface address " + interfaceObj + " is not of IP version " +
                         toData(version),
                      __FILE__, __LINE__);
   }
}

Transport::~Transport()
{
   // Hands over a batch that is still partly filled, which is why the receiving fifo must outlive
   // the transport.
   mStateMachineFifo.flush();
}

void
Transport::process()
{
   // A derived class that overrides this must still flush, or a batch below 16 messages, say 5,
   // could wait for later traffic.
   mStateMachineFifo.flush();
}

void
Transport::setKey(TransportKey key)
{
   // The key is held twice and both copies must agree: stamps and notices read mKey, while users
   // of getTuple() read the one in the tuple.
   mKey = key;
   mTuple.setTransportKey(key);
}

void
Transport::setRcvBufLen(int)
{
}

void
Transport::connectionCorrupted()
{
   mStateMachineFifo.add(new ConnectionCorrupted(mKey));
}

void
Transport::error(int e)
{
   // The level follows how expected the error is: would-block is debug, network and peer
   // conditions are info, anything else is an error.
   switch (e)
   {
      case EAGAIN:
#if EWOULDBLOCK != EAGAIN
      case EWOULDBLOCK:
#endif
         DebugLog(<< "Transport would block");
         break;
      case ECONNREFUSED:
      case ECONNRESET:
      case EHOSTUNREACH:
      case ENETUNREACH:
      case ENETDOWN:
      case EHOSTDOWN:
      case ETIMEDOUT:
      case EADDRNOTAVAIL:
      case EADDRINUSE:
      case EPIPE:
         InfoLog(<< "Transport error " << e << ": " << errorText(e));
         break;
      default:
         ErrLog(<< "Transport error " << e << ": " << errorText(e));
         break;
   }
}

Socket
Transport::createSocket(int type)
{
   Socket fd = ::socket(ipVersion() == V4 ? AF_INET : AF_INET6, type, 0);
   if (fd == INVALID_SOCKET)
   {
      return fd;
   }
   setCloseOnExec(fd);
   if (ipVersion() == V6)
   {
      // An IPv6 transport is only IPv6; IPv4 has its own transport.
      const int on = 1;
      ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
   }
   return fd;
}

void
Transport::bindSocket(Socket fd)
{
   if (::bind(fd, &mTuple.getSockaddr(), mTuple.length()) != 0)
   {
      // errno is saved first because the logging in error() may overwrite it before the exception
      // text is built.
      const int e = errno;
      error(e);
      throw Exception("Can't bind to " + tupleText(mTuple) + ": " + errorText(e), __FILE__,
                      __LINE__);
   }
   if (mTuple.getPort() == 0)
   {
      // With port 0 the system has just picked a port, so it is read back into a copy and only the
      // port is taken over. If getsockname fails, port() keeps returning 0.
      Tuple bound = mTuple;
      socklen_t len = sizeof(sockaddr_in6);
      if (::getsockname(fd, &bound.getMutableSockaddr(), &len) == 0)
      {
         mTuple.setPort(bound.getPort());
      }
   }
}

void
Transport::runSocketFunc(Socket fd) const
{
   if (mSocketFunc)
   {
      mSocketFunc(fd, mTuple.getType(), __FILE__, __LINE__);
   }
}

bool
Transport::stampReceived(SipMessage& msg, const Tuple& source) const
{
   Tuple src = source;
   // The source gets this transport's type and key before it is stored, so the message records
   // which transport it arrived on.
   src.setType(mTuple.getType());
   src.setTransportKey(mKey);
   msg.setSource(src);
   msg.setFromExternal();
   // Responses are done once the source is set; the Via changes below apply to requests only.
   if (!msg.isRequest())
   {
      return true;
   }
   try
   {
      if (msg.header(h_Vias).empty())
      {
         InfoLog(<< "Dropping request without Via from " << src);
         return false;
      }
      Via& top = msg.header(h_Vias).front();
      const Data address = src.presentationFormat();
      // RFC 3581: with rport, received is always added along with the port.
      const bool rport = top.exists(p_rport);
      // A request from port 5062 with rport gets both received and rport=5062. Without rport,
      // received is added only when sent-by is a host name or a different address.
      if (rport || !sentByIsSource(top.sentHost(), src))
      {
         top.param(p_received) = address;
      }
      if (rport)
      {
         top.param(p_rport).setPort(src.getPort());
      }
   }
   catch (const BaseException& e)
   {
      // Reading the Via can throw on malformed input; catching it here costs one request instead
      // of unwinding into the receive loop.
      InfoLog(<< "Dropping request with a bad Via from " << src << ": " << e.getMessage());
      return false;
   }
   return true;
}

void
Transport::fail(const Data& transactionId, int reason, int errorCode)
{
   // Without a transaction id no transaction could be matched to the failure, so nothing is
   // posted.
   if (transactionId.empty())
   {
      return;
   }
   mStateMachineFifo.add(new TransportFailure(
      transactionId, static_cast<TransportFailure::FailureReason>(reason), errorCode));
}

void
Transport::sendKeepAlive(const Tuple& flow, bool)
{
   // A datagram peer has nothing to answer with: no pong is awaited.
   DebugLog(<< "Keep-alive to " << flow << " on " << mTuple);
   send(std::make_unique<SendData>(flow, Data("\r\n")));
}

} // namespace resip
