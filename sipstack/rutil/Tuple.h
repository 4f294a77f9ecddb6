#pragma once
// A transport address: IP address and port, transport type, the key of the
// transport it belongs to, the flow key of a stream connection and the
// target domain (for TLS name checks). Every message from the wire carries
// its source tuple.
//
// Threads: a value type; each copy belongs to the thread that holds it.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <functional>
#include <iosfwd>

#include "sipstack/rutil/Data.h"
#include "sipstack/rutil/GenericIPAddress.h"

namespace resip
{

enum TransportType
{
   UNKNOWN_TRANSPORT = 0,
   TLS = 1,
   TCP = 2,
   UDP = 3,
   SCTP = 4,
   DCCP = 5,
   DTLS = 6,
   WS = 7,
   WSS = 8,
   MAX_TRANSPORT = 9
};

enum IpVersion
{
   V4 = 0,
   V6 = 1
};

// "UDP", "TCP", "TLS", "SCTP", "DCCP", "DTLS", "WS", "WSS"; anything else "UNKNOWN_TRANSPORT".
const Data& toData(TransportType type);
// The same names, any case; unknown text gives UNKNOWN_TRANSPORT.
TransportType toTransportType(const Data& name);
// "V4" / "V6".
const Data& toData(IpVersion version);
// Stream transports (TCP, TLS, SCTP, WS, WSS) deliver reliably.
bool isReliable(TransportType type);
// TLS, DTLS and WSS.
bool isSecure(TransportType type);

using TransportKey = unsigned int;
using FlowKey = UInt64;

class Tuple
{
public:
   // IPv4 any address, port 0, unknown transport, keys 0.
   Tuple();
   // Empty text gives the any address of the version (V4 in the first form).
   // Text that is no IP address is logged and gives the V4 any address.
   Tuple(const Data& printableAddress, int port, TransportType type,
         const Data& targetDomain = Data::Empty);
   Tuple(const Data& printableAddress, int port, IpVersion version, TransportType type,
         const Data& targetDomain = Data::Empty);
   // Address and port from a socket address; other families give the V4 any address.
   Tuple(const sockaddr& addr, TransportType type, const Data& targetDomain = Data::Empty);
   Tuple(const in_addr& addr, int port, TransportType type, const Data& targetDomain = Data::Empty);
   Tuple(const in6_addr& addr, int port, TransportType type, const Data& targetDomain = Data::Empty);
   explicit Tuple(const GenericIPAddress& addr, TransportType type = UNKNOWN_TRANSPORT);

   bool isV4() const { return mSockaddr.sa_family == AF_INET; }
   IpVersion ipVersion() const { return isV4() ? V4 : V6; }

   int getPort() const;
   void setPort(int port);

   TransportType getType() const { return mTransportType; }
   void setType(TransportType type) { mTransportType = type; }

   TransportKey getTransportKey() const { return mTransportKey; }
   void setTransportKey(TransportKey key) { mTransportKey = key; }
   FlowKey getFlowKey() const { return mFlowKey; }
   void setFlowKey(FlowKey key) { mFlowKey = key; }

   const Data& getTargetDomain() const { return mTargetDomain; }
   void setTargetDomain(const Data& domain) { mTargetDomain = domain; }

   // Bare address text, no port, no brackets: "10.0.0.1", "::1".
   Data presentationFormat() const;
   static Data inet_ntop(const Tuple& tuple) { return tuple.presentationFormat(); }

   const sockaddr& getSockaddr() const { return mSockaddr; }
   // For recvfrom() and accept(); length() tells how much is valid.
   sockaddr& getMutableSockaddr() { return mSockaddr; }
   socklen_t length() const;
   GenericIPAddress toGenericIPAddress() const;

   // 127.0.0.0/8 or ::1 (also an IPv4-mapped 127.x).
   bool isLoopback() const;
   // 0.0.0.0 or ::.
   bool isAnyInterface() const;
   // 10/8, 172.16/12, 192.168/16, IPv6 unique local fc00::/7.
   bool isPrivateAddress() const;
   // Same family, address bytes only.
   bool isEqualWithoutPort(const Tuple& other) const;

   // Equality and order use family, address, port and transport type only:
   // the transport key, flow key and target domain do not take part, so a
   // reply's source tuple matches the destination it was sent to.
   bool operator==(const Tuple& other) const;
   bool operator!=(const Tuple& other) const { return !(*this == other); }
   bool operator<(const Tuple& other) const;
   // Over the same fields as operator==.
   std::size_t hash() const;

   // Public like the rest of the stack's code expects; the setters above do the same.
   TransportKey mTransportKey = 0;
   FlowKey mFlowKey = 0;

private:
   void setAddress(const Data& text, IpVersion fallback);

   union
   {
      sockaddr mSockaddr;
      sockaddr_in m_anonv4;
      sockaddr_in6 m_anonv6;
   };
   TransportType mTransportType = UNKNOWN_TRANSPORT;
   Data mTargetDomain;
};

// "[ V4 127.0.0.1:5060 UDP key=K flow=F ]", IPv6 as "[ V6 [::1]:5060 TCP key=0 flow=0 ]".
std::ostream& operator<<(std::ostream& os, const Tuple& tuple);

} // namespace resip

template <>
struct std::hash<resip::Tuple>
{
   std::size_t operator()(const resip::Tuple& t) const { return t.hash(); }
};
