/*
 * Chooses a transport for each outgoing message, completes the message's headers and hands the
 * encoded bytes over. mByKey owns the live transports; the five other transport maps hold bare
 * pointers into it, so adding and removing must update them together. transmit() runs the sending
 * path: choose, align the target with the choice, fill in headers, encode.
 * determineSourceInterface() is a separate path that asks the kernel for a local address and
 * remembers the answer by key. A removed transport leaves the maps at once but lives on in
 * mDeferredDelete until process() destroys it.
 */
#include "sipstack/stack/TransportSelector.h"

#include <cerrno>
#include <cstring>

#include <netinet/in.h>
#include <sys/socket.h>

#include "sipstack/rutil/DnsUtil.h"
#include "sipstack/stack/DnsInterface.h"
#include "sipstack/stack/SipMessage.h"
#include "stackext/Log.h"

namespace resip
{

namespace
{

// Takes the brackets off an IPv6 literal, so "[::1]" with 5 characters becomes "::1" with 3. The
// size test comes first because size() - 1 would wrap around on an empty host.
Data bareHost(const Data& host)
{
   if (host.size() >= 2 && host.c_str()[0] == '[' && host.c_str()[host.size() - 1] == ']')
   {
      return Data(host.c_str() + 1, host.size() - 2);
   }
   return host;
}

} // namespace

TransportSelector::TransportSelector(DnsInterface* dns, FdPollGrp* pollGrp)
   : mDns(dns), mPollGrp(pollGrp)
{
}

TransportSelector::~TransportSelector()
{
   for (auto* table : {&mRoutingSockets4, &mRoutingSockets6})
   {
      for (auto& [key, fd] : *table)
      {
         if (fd != INVALID_SOCKET)
         {
            closeSocket(fd);
         }
         DebugLog(<< "Closing TransportSelector::mSocket[" << key << "]");
      }
      table->clear();
   }
   // The transports are still alive here: the members that own them are destroyed after this body.
   // They leave the poll group first, as the selector does not own it.
   for (auto& [key, t] : mByKey)
   {
      t->setPollGrp(nullptr);
   }
   for (auto& t : mDeferredDelete)
   {
      t->setPollGrp(nullptr);
   }
}

void TransportSelector::setPollGrp(FdPollGrp* pollGrp)
{
   mPollGrp = pollGrp;
   // Transports in mDeferredDelete are left out because removeTransport() has already detached
   // them.
   for (auto& [key, t] : mByKey)
   {
      t->setPollGrp(pollGrp);
   }
}

bool TransportSelector::addTransport(std::unique_ptr<Transport> transport)
{
   if (!transport)
   {
      return false;
   }
   const TransportKey key = transport->getKey();
   // Tested before any table is touched, so a refusal has nothing to undo.
   if (mByKey.count(key))
   {
      ErrLog(<< "TransportSelector: transport key " << key << " is in use; transport "
             << transport->getTuple() << " refused");
      return false;
   }
   Transport* t = transport.get();
   // An extra index for secure transports: each of them also goes into one of the two tables
   // below. The domain is part of the key, so transports that share an address but serve different
   // domains keep separate entries.
   if (t->transport() == TLS || t->transport() == DTLS || t->transport() == WSS)
   {
      mTlsTransports[TlsKey(t->getTuple(), t->tlsDomain())] = t;
   }
   // No interface name means bound to every interface, so type, version and port identify the
   // transport. Otherwise the full address does.
   if (t->interfaceName().empty())
   {
      mAnyInterfaceTransports[AnyInterfaceKey(t->transport(), t->ipVersion(), t->port())] = t;
   }
   else
   {
      mExactTransports[t->getTuple()] = t;
   }
   if (mDns)
   {
      mDns->addTransportType(t->transport(), t->ipVersion());
   }
   if (mPollGrp)
   {
      t->setPollGrp(mPollGrp);
   }
   mByKey.emplace(key, std::move(transport));
   rebuildAnyPortTables();
   DebugLog(<< "TransportSelector added transport " << t->getTuple());
   return true;
}

// Matches on the pointer and not on a key, so whatever entries lead to this transport go. erase()
// returns the following iterator, which keeps each loop valid. Call it while the object still
// exists, and rebuild the any-port tables afterwards, since they are not cleaned here.
void TransportSelector::eraseFromLookupTables(Transport* transport)
{
   for (auto it = mTlsTransports.begin(); it != mTlsTransports.end();)
   {
      it = it->second == transport ? mTlsTransports.erase(it) : std::next(it);
   }
   for (auto it = mExactTransports.begin(); it != mExactTransports.end();)
   {
      it = it->second == transport ? mExactTransports.erase(it) : std::next(it);
   }
   for (auto it = mAnyInterfaceTransports.begin(); it != mAnyInterfaceTransports.end();)
   {
      it = it->second == transport ? mAnyInterfaceTransports.erase(it) : std::next(it);
   }
}

// Derives the defaults used when no port is asked for. emplace() keeps the first entry, so the
// lowest in map order wins: with UDP over IPv4 on ports 5060 and 5070 of all interfaces, 5060 is
// the default, and once it is removed the next rebuild promotes 5070.
void TransportSelector::rebuildAnyPortTables()
{
   mAnyPortTransports.clear();
   mAnyPortAnyInterfaceTransports.clear();
   for (const auto& [k, t] : mExactTransports)
   {
      mAnyPortTransports.emplace(AnyPortKey(t->transport(), t->ipVersion()), t);
   }
   for (const auto& [k, t] : mAnyInterfaceTransports)
   {
      mAnyPortAnyInterfaceTransports.emplace(AnyPortKey(t->transport(), t->ipVersion()), t);
   }
}

void TransportSelector::removeTransport(TransportKey key)
{
   InfoLog(<< "TransportSelector removeTransport key=" << key);
   auto it = mByKey.find(key);
   if (it != mByKey.end())
   {
      // Ownership moves to a local first, so the key is no longer found while the transport shuts
      // down, yet the object stays valid for the steps below.
      std::unique_ptr<Transport> transport = std::move(it->second);
      mByKey.erase(it);
      transport->shutdown();
      eraseFromLookupTables(transport.get());
      rebuildAnyPortTables();
      if (mDns)
      {
         mDns->removeTransportType(transport->transport(), transport->ipVersion());
      }
      // Its poll callback may be on the stack right now; the stack's next
      // process() deletes it.
      transport->setPollGrp(nullptr);
      mDeferredDelete.push_back(std::move(transport));
   }
   // Outside the if on purpose of the key alone: routing sockets and cached sources are dropped
   // even when no transport has this key.
   closeRoutingSockets(key);
}

void TransportSelector::closeRoutingSockets(TransportKey key)
{
   for (auto* table : {&mRoutingSockets4, &mRoutingSockets6})
   {
      // Key 0 holds what was looked up without a transport key, and it is dropped along with any
      // other key. The next lookup creates a new socket. When key is itself 0, the break below
      // spares a second pass.
      for (TransportKey k : {key, 0u})
      {
         mSourceCache.erase(k);
         auto it = table->find(k);
         if (it != table->end())
         {
            if (it->second != INVALID_SOCKET)
            {
               closeSocket(it->second);
               DebugLog(<< "Delete routing socket key:" << k);
            }
            table->erase(it);
         }
         if (key == 0)
         {
            break;
         }
      }
   }
}

void TransportSelector::closeTcpConnection(TransportKey key)
{
   if (Transport* t = findTransportByKey(key))
   {
      t->closeConnections();
   }
}

void TransportSelector::sendKeepAlive(const Tuple& flow, bool expectPong)
{
   Transport* t = flow.mTransportKey != 0 ? findTransportByKey(flow.mTransportKey)
                                          : findTransport(flow.getType(), flow.ipVersion());
   // A flow that names a transport by key gets no fallback to another one, unlike in
   // chooseTransport(). A transport whose type differs from the flow's is refused too, unless the
   // flow's type is unknown.
   if (!t || (flow.getType() != UNKNOWN_TRANSPORT && t->transport() != flow.getType()))
   {
      DebugLog(<< "No transport for keep-alive to " << flow);
      return;
   }
   t->sendKeepAlive(flow, expectPong);
}

Transport* TransportSelector::findTransportByKey(TransportKey key) const
{
   auto it = mByKey.find(key);
   return it == mByKey.end() ? nullptr : it->second.get();
}

Transport* TransportSelector::findTransport(TransportType type, IpVersion version, int fixedPort,
                                            const Data& tlsDomain) const
{
   // A fixed port is binding: a transport on all interfaces is preferred, then one on a single
   // interface, and without either the answer is null, not a transport on another port.
   if (fixedPort != 0)
   {
      auto any = mAnyInterfaceTransports.find(AnyInterfaceKey(type, version, fixedPort));
      if (any != mAnyInterfaceTransports.end())
      {
         return any->second;
      }
      for (const auto& [k, t] : mExactTransports)
      {
         if (t->transport() == type && t->ipVersion() == version && t->port() == fixedPort)
         {
            return t;
         }
      }
      return nullptr;
   }
   // The domain is a preference only. If no secure transport serves it, the search goes on to the
   // default for the type and version.
   if (!tlsDomain.empty() && isSecure(type))
   {
      for (const auto& [k, t] : mTlsTransports)
      {
         if (t->transport() == type && t->ipVersion() == version && k.second == tlsDomain)
         {
            return t;
         }
      }
   }
   auto any = mAnyPortAnyInterfaceTransports.find(AnyPortKey(type, version));
   if (any != mAnyPortAnyInterfaceTransports.end())
   {
      return any->second;
   }
   auto exact = mAnyPortTransports.find(AnyPortKey(type, version));
   return exact == mAnyPortTransports.end() ? nullptr : exact->second;
}

bool TransportSelector::hasDataToSend() const
{
   for (const auto& [k, t] : mByKey)
   {
      if (t->hasDataToSend())
      {
         return true;
      }
   }
   return false;
}

// The result refers into request, so it is valid only while the request lives and its Route
// headers stay unchanged.
const Uri& TransportSelector::targetUri(const SipMessage& request)
{
   if (request.exists(h_Routes) && !request.header(h_Routes).empty())
   {
      return request.header(h_Routes).front().uri();
   }
   return request.header(h_RequestLine).uri();
}

bool TransportSelector::resolveTarget(const SipMessage& request, Tuple& target)
{
   const Uri* uri = &targetUri(request);
   Data host = bareHost(uri->host());
   // maddr takes precedence over the URI's host as the place to send to.
   if (uri->exists(p_maddr))
   {
      host = bareHost(uri->param(p_maddr));
   }
   if (isEqualNoCase(host, "localhost"))
   {
      host = "127.0.0.1";
   }
   if (!DnsUtil::isIpAddress(host))
   {
      return false;
   }
   const bool sips = isEqualNoCase(uri->scheme(), "sips");
   // Without a transport parameter the scheme decides, and without a port the type does: a bare
   // sips URI gives TLS on 5061, a bare sip URI UDP on 5060. On each false return target is left
   // untouched.
   TransportType type = sips ? TLS : UDP;
   if (uri->exists(p_transport))
   {
      type = toTransportType(uri->param(p_transport));
      if (type == UNKNOWN_TRANSPORT)
      {
         return false;
      }
   }
   const int port = uri->port() != 0 ? uri->port() : (isSecure(type) ? 5061 : 5060);
   target = Tuple(host, port, type);
   return true;
}

// Tries the caller's key, then the target's own, and only then searches by type, version, port and
// domain. A key that matches settles it without looking at fixedPort; a key whose transport has
// gone does not fail the send but leads to the search.
Transport* TransportSelector::chooseTransport(const Tuple& target, TransportKey key,
                                              int fixedPort) const
{
   if (key == 0)
   {
      key = target.getTransportKey();
   }
   if (key != 0)
   {
      if (Transport* t = findTransportByKey(key))
      {
         return t;
      }
   }
   return findTransport(target.getType(), target.ipVersion(), fixedPort, target.getTargetDomain());
}

Data TransportSelector::sourceAddressFor(const Transport& transport, const Tuple& target) const
{
   if (!transport.interfaceName().empty())
   {
      return transport.interfaceName();
   }
   // A transport on all interfaces has no single address to offer. For a loopback target the
   // target's own address serves as the source, since the general local address need not be a
   // loopback one.
   if (target.isLoopback())
   {
      return target.presentationFormat();
   }
   return DnsUtil::getLocalIpAddress(transport.ipVersion());
}

void TransportSelector::fillInHeaders(SipMessage& msg, const Transport& transport,
                                      const Tuple& target) const
{
   const Data source = sourceAddressFor(transport, target);
   // Only a request gets its top Via completed; the Vias of a response came with the request it
   // answers.
   if (msg.isRequest() && msg.exists(h_Vias) && !msg.header(h_Vias).empty())
   {
      Via& via = msg.header(h_Vias).front();
      if (via.sentHost().empty())
      {
         via.sentHost() = source;
         // The port is filled in only along with the host. A sent-by host already set with port 0
         // keeps that port.
         if (via.sentPort() == 0)
         {
            via.sentPort() = transport.port();
         }
      }
      via.transport() = toData(transport.transport());
      // An rport without a value asks the receiver to reply to the port the request came from (RFC
      // 3581).
      if (!via.exists(p_rport))
      {
         via.param(p_rport);
      }
   }
   if (msg.exists(h_Contacts))
   {
      for (NameAddr& contact : msg.header(h_Contacts))
      {
         // The "*" contact has no URI to complete, and a host that is already set is kept together
         // with its port.
         if (contact.isAllContacts() || !contact.uri().host().empty())
         {
            continue;
         }
         contact.uri().host() = source;
         contact.uri().port() = transport.port();
         // UDP is the default for a sip URI, so only other transports are named.
         if (transport.transport() != UDP && !contact.uri().exists(p_transport))
         {
            Data name = toData(transport.transport());
            contact.uri().param(p_transport) = name.lowercase();
         }
      }
   }
}

bool TransportSelector::transmit(SipMessage& msg, Tuple& target, const Data& transactionId,
                                 TransportKey key, int fixedPort, bool isRetransmission)
{
   Transport* transport = chooseTransport(target, key, fixedPort);
   if (!transport || transport->isShuttingDown())
   {
      InfoLog(<< "No transport for " << target << " key=" << key << " port=" << fixedPort);
      return false;
   }
   // Example: a target with transport key 3 and flow key 17 that ends up on transport 5 leaves
   // with key 5 and flow 0. A target with key 0 only takes on the new key. This has to precede
   // setDestination() and send(), which both use the target.
   if (target.getTransportKey() != transport->getKey())
   {
      // A flow belongs to the transport that made it.
      if (target.getTransportKey() != 0)
      {
         target.setFlowKey(0);
      }
      target.setTransportKey(transport->getKey());
   }
   target.setType(transport->transport());
   // A retransmission must repeat what was sent before, so its Via and Contact are left alone.
   if (!isRetransmission)
   {
      fillInHeaders(msg, *transport, target);
   }
   msg.setDestination(target);
   StackLog(<< "Transmitting to " << target << ": " << msg.brief());
   // True means that the transport has accepted the bytes for sending, not that they have left.
   transport->send(std::make_unique<SendData>(target, Data::from(msg), transactionId));
   return true;
}

Tuple TransportSelector::determineSourceInterface(const SipMessage& probe, const Tuple& target,
                                                  TransportKey key)
{
   if (key == 0)
   {
      key = target.getTransportKey();
   }
   const IpVersion version = target.ipVersion();
   auto& table = routingSockets(version);
   auto it = table.find(key);
   if (it == table.end() || it->second == INVALID_SOCKET)
   {
      const Socket fd = ::socket(version == V4 ? AF_INET : AF_INET6, SOCK_DGRAM, IPPROTO_UDP);
      if (fd == INVALID_SOCKET)
      {
         const int e = getErrno();
         Transport::error(e);
         ErrLog(<< "Can't create routing socket key:" << key << " : " << std::strerror(e));
         throw Transport::Exception("Can't create routing socket", __FILE__, __LINE__);
      }
      // insert_or_assign() because the key may already be present with INVALID_SOCKET, which a
      // plain insert would keep.
      it = table.insert_or_assign(key, fd).first;
      if (version == V4)
      {
         DebugLog(<< "Created routing socket4 key:" << key);
      }
      else
      {
         DebugLog(<< "Created routing socket6 key:" << key);
      }
   }
   const Socket fd = it->second;

   // Connecting a UDP socket sends nothing; it makes the kernel choose a route and with it a local
   // address, which getsockname() then reads. A UDP socket therefore serves for targets of every
   // transport type.
   if (::connect(fd, &target.getSockaddr(), target.length()) != 0)
   {
      const int e = getErrno();
      Transport::error(e);
      ErrLog(<< "Unable to route to " << target << "/" << key << " : [" << e << "] "
             << std::strerror(e));
      Transport* transport = findTransportByKey(key);
      auto cached = mSourceCache.find(key);
      // The cached source is the last one found for this key, perhaps for a different target.
      // Other transport types, and a TLS one with no entry yet, get the exception.
      if (transport && transport->transport() == TLS && cached != mSourceCache.end())
      {
         WarningLog(<< "Use cached source for TLS transport ->" << cached->second);
         return cached->second;
      }
      throw Transport::Exception("Connect - can't find source address for Via", __FILE__,
                                 __LINE__);
   }

   Tuple source(target);
   socklen_t len = sizeof(sockaddr_in6);
   if (::getsockname(fd, &source.getMutableSockaddr(), &len) != 0)
   {
      const int e = getErrno();
      ErrLog(<< "Can't determine name of socket " << target << "/" << key << ":"
             << std::strerror(e));
      throw Transport::Exception("Can't find source address for Via", __FILE__, __LINE__);
   }
   // Built anew from the bare address, so that other details copied from target do not stay in the
   // result.
   source = Tuple(source.getSockaddr(), target.getType());

   // The kernel may leave the address unspecified; the first local address then stands in. If
   // there is none either, the unspecified address is returned.
   if (source.isAnyInterface())
   {
      if (version == V4)
      {
         InfoLog(<< "Connected UDP failed to determine source address, use first address instaed.");
      }
      const Data first = DnsUtil::getLocalIpAddress(version);
      if (!first.empty())
      {
         source = Tuple(first, 0, version, target.getType());
      }
   }

   // Connecting to AF_UNSPEC dissolves the association, so the socket can be reused for the next
   // target. Some systems report one of the two errors excepted below even though it worked.
   sockaddr_storage unspec{};
   unspec.ss_family = AF_UNSPEC;
   if (::connect(fd, reinterpret_cast<const sockaddr*>(&unspec), sizeof(unspec)) != 0)
   {
      const int e = getErrno();
      if (e != EAFNOSUPPORT && e != EADDRNOTAVAIL)
      {
         ErrLog(<< "Can't disconnect socket :  " << std::strerror(e));
         throw Transport::Exception("Can't disconnect socket", __FILE__, __LINE__);
      }
   }

   int sentPort = 0;
   Data sentBy;
   if (probe.exists(h_Vias) && !probe.header(h_Vias).empty())
   {
      const Via& via = probe.header(h_Vias).front();
      sentPort = via.sentPort();
      sentBy = via.sentHost();
   }
   // The port read from the socket is just the routing socket's own, so it is replaced by the one
   // in the top Via, or 0 without a Via.
   source.setPort(sentPort);
   source.setTransportKey(key);
   mSourceCache[key] = source;
   StackLog(<< "Looked up source for destination: " << target << " -> " << source
            << " sent-by=" << sentBy << " sent-port=" << sentPort);
   return source;
}

void TransportSelector::process()
{
   for (auto& [k, t] : mByKey)
   {
      t->process();
   }
   // The flush must come before clear(), which destroys these transports.
   for (auto& t : mDeferredDelete)
   {
      t->flushStateMacFifo();
   }
   mDeferredDelete.clear();
}

} // namespace resip
