/*
 * Builds, compares, hashes and prints transport addresses held in a union of socket address
 * structures. The family field decides which union member is valid, and nearly every method
 * branches on it through isV4(). Constructors first delegate to the default one for a zeroed IPv4
 * address, then fill in address, port, type and domain. Equality, order and hash draw on the same
 * fields, so tuples can serve as keys in ordered and hashed containers.
 */
#include "sipstack/rutil/Tuple.h"

#include <arpa/inet.h>

#include <cstring>
#include <ostream>

#include "sipstack/rutil/DnsUtil.h"
#include "stackext/Log.h"

namespace resip
{

namespace
{
// Indexed by the TransportType value, so the order must follow the enum. Entry 0 is also the
// answer for values out of range.
const Data kTransportNames[MAX_TRANSPORT] = {"UNKNOWN_TRANSPORT", "TLS", "TCP", "UDP", "SCTP",
                                             "DCCP", "DTLS", "WS", "WSS"};
const Data kV4("V4");
const Data kV6("V6");

// The bytes that identify the address, for comparing and hashing.
const unsigned char* addressBytes(const sockaddr_in& v4, const sockaddr_in6& v6, bool isV4,
                                  std::size_t& size)
{
   // The size becomes 4 for IPv4 and 16 for IPv6. The pointer refers into the caller's structure
   // and lives only as long as that does.
   if (isV4)
   {
      size = sizeof(v4.sin_addr);
      return reinterpret_cast<const unsigned char*>(&v4.sin_addr);
   }
   size = sizeof(v6.sin6_addr);
   return reinterpret_cast<const unsigned char*>(&v6.sin6_addr);
}
} // namespace

const Data&
toData(TransportType type)
{
   const int i = static_cast<int>(type);
   return (i > 0 && i < MAX_TRANSPORT) ? kTransportNames[i] : kTransportNames[0];
}

TransportType
toTransportType(const Data& name)
{
   // Starts at 1: the text "UNKNOWN_TRANSPORT" matches nothing and reaches the same result below.
   for (int i = 1; i < MAX_TRANSPORT; ++i)
   {
      if (kTransportNames[i].isEqualNoCase(name))
      {
         return static_cast<TransportType>(i);
      }
   }
   return UNKNOWN_TRANSPORT;
}

const Data&
toData(IpVersion version)
{
   return version == V6 ? kV6 : kV4;
}

bool
isReliable(TransportType type)
{
   return type == TCP || type == TLS || type == SCTP || type == WS || type == WSS;
}

bool
isSecure(TransportType type)
{
   return type == TLS || type == DTLS || type == WSS;
}

Tuple::Tuple()
{
   // sockaddr_in6 is the largest union member, so clearing it clears the others too, which gives
   // port 0 and address 0.0.0.0.
   std::memset(&m_anonv6, 0, sizeof(m_anonv6));
   m_anonv4.sin_family = AF_INET;
}

Tuple::Tuple(const Data& printableAddress, int port, TransportType type, const Data& targetDomain)
   : Tuple()
{
   // The address must come before the port: setPort() picks the field by family, and setAddress()
   // clears the whole structure when it reads an IPv6 text.
   setAddress(printableAddress, V4);
   setPort(port);
   mTransportType = type;
   mTargetDomain = targetDomain;
}

Tuple::Tuple(const Data& printableAddress, int port, IpVersion version, TransportType type,
             const Data& targetDomain)
   : Tuple()
{
   setAddress(printableAddress, version);
   setPort(port);
   mTransportType = type;
   mTargetDomain = targetDomain;
}

Tuple::Tuple(const sockaddr& addr, TransportType type, const Data& targetDomain) : Tuple()
{
   // The copy takes the full size of the family's structure. For AF_INET6 that is more than a
   // plain sockaddr holds, so the reference must point into storage of at least sockaddr_in6 size.
   if (addr.sa_family == AF_INET)
   {
      std::memcpy(&m_anonv4, &addr, sizeof(m_anonv4));
   }
   else if (addr.sa_family == AF_INET6)
   {
      std::memcpy(&m_anonv6, &addr, sizeof(m_anonv6));
   }
   else
   {
      WarningLog(<< "Tuple: socket address of family " << addr.sa_family << " taken as 0.0.0.0");
   }
   mTransportType = type;
   mTargetDomain = targetDomain;
}

Tuple::Tuple(const in_addr& addr, int port, TransportType type, const Data& targetDomain) : Tuple()
{
   m_anonv4.sin_addr = addr;
   setPort(port);
   mTransportType = type;
   mTargetDomain = targetDomain;
}

Tuple::Tuple(const in6_addr& addr, int port, TransportType type, const Data& targetDomain)
   : Tuple()
{
   m_anonv6.sin6_family = AF_INET6;
   m_anonv6.sin6_addr = addr;
   setPort(port);
   mTransportType = type;
   mTargetDomain = targetDomain;
}

Tuple::Tuple(const GenericIPAddress& addr, TransportType type) : Tuple(addr.address, type)
{
}

void
Tuple::setAddress(const Data& text, IpVersion fallback)
{
   if (text.empty())
   {
      // Nothing to do for V4, as the default constructor has already set 0.0.0.0.
      if (fallback == V6)
      {
         m_anonv6.sin6_family = AF_INET6;
         m_anonv6.sin6_addr = in6addr_any;
      }
      return;
   }
   if (DnsUtil::inet_pton(text, m_anonv4.sin_addr))
   {
      m_anonv4.sin_family = AF_INET;
      return;
   }
   in6_addr v6;
   // "[::1]" is accepted as well as "::1".
   Data bare = text;
   // "[::1]" has 5 characters, so the 3 from index 1 are kept, "::1". The size test leaves "[]" as
   // it is.
   if (bare.size() > 2 && bare[0] == '[' && bare[bare.size() - 1] == ']')
   {
      bare = bare.substr(1, bare.size() - 2);
   }
   if (DnsUtil::inet_pton(bare, v6))
   {
      std::memset(&m_anonv6, 0, sizeof(m_anonv6));
      m_anonv6.sin6_family = AF_INET6;
      m_anonv6.sin6_addr = v6;
      return;
   }
   WarningLog(<< "Tuple: not an IP address: " << text << ", using 0.0.0.0");
}

int
Tuple::getPort() const
{
   return ntohs(isV4() ? m_anonv4.sin_port : m_anonv6.sin6_port);
}

void
Tuple::setPort(int port)
{
   // An out-of-range port is logged and stored as 0 instead of being cut to 16 bits, where 70000
   // would turn into 4464.
   if (port < 0 || port > 65535)
   {
      WarningLog(<< "Tuple: port " << port << " out of range, using 0");
      port = 0;
   }
   const auto p = htons(static_cast<uint16_t>(port));
   if (isV4())
   {
      m_anonv4.sin_port = p;
   }
   else
   {
      m_anonv6.sin6_port = p;
   }
}

Data
Tuple::presentationFormat() const
{
   return isV4() ? DnsUtil::inet_ntop(m_anonv4.sin_addr) : DnsUtil::inet_ntop(m_anonv6.sin6_addr);
}

socklen_t
Tuple::length() const
{
   return isV4() ? static_cast<socklen_t>(sizeof(sockaddr_in))
                 : static_cast<socklen_t>(sizeof(sockaddr_in6));
}

GenericIPAddress
Tuple::toGenericIPAddress() const
{
   return GenericIPAddress(mSockaddr);
}

bool
Tuple::isLoopback() const
{
   if (isV4())
   {
      return (ntohl(m_anonv4.sin_addr.s_addr) >> 24) == 127;
   }
   const in6_addr& a = m_anonv6.sin6_addr;
   if (IN6_IS_ADDR_LOOPBACK(&a))
   {
      return true;
   }
   // A mapped address ::ffff:a.b.c.d keeps its IPv4 octets in bytes 12 to 15, so byte 12 is the
   // first octet.
   return IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127;
}

bool
Tuple::isAnyInterface() const
{
   if (isV4())
   {
      return m_anonv4.sin_addr.s_addr == htonl(INADDR_ANY);
   }
   return IN6_IS_ADDR_UNSPECIFIED(&m_anonv6.sin6_addr);
}

bool
Tuple::isPrivateAddress() const
{
   if (isV4())
   {
      const uint32_t a = ntohl(m_anonv4.sin_addr.s_addr);
      // The /12 test keeps the first octet and the upper half of the second: 172.16 and 172.31
      // both give 0xac1, while 172.32 gives 0xac2 and fails.
      return (a >> 24) == 10 || (a >> 20) == ((172u << 4) | 1u) || (a >> 16) == ((192u << 8) | 168u);
   }
   // The mask ignores the lowest bit, so first bytes 0xfc and 0xfd both match, which is fc00::/7.
   return (m_anonv6.sin6_addr.s6_addr[0] & 0xfe) == 0xfc;
}

bool
Tuple::isEqualWithoutPort(const Tuple& other) const
{
   // Once the families agree both sizes are equal, so n alone can bound the memcmp. An IPv4-mapped
   // IPv6 address never equals its plain IPv4 form.
   if (mSockaddr.sa_family != other.mSockaddr.sa_family)
   {
      return false;
   }
   std::size_t n = 0;
   std::size_t m = 0;
   const unsigned char* a = addressBytes(m_anonv4, m_anonv6, isV4(), n);
   const unsigned char* b = addressBytes(other.m_anonv4, other.m_anonv6, other.isV4(), m);
   return std::memcmp(a, b, n) == 0;
}

bool
Tuple::operator==(const Tuple& other) const
{
   return isEqualWithoutPort(other) && getPort() == other.getPort() &&
          mTransportType == other.mTransportType;
}

bool
Tuple::operator<(const Tuple& other) const
{
   // V4 before V6, then address bytes, port and transport type.
   if (isV4() != other.isV4())
   {
      return isV4();
   }
   std::size_t n = 0;
   std::size_t m = 0;
   const unsigned char* a = addressBytes(m_anonv4, m_anonv6, isV4(), n);
   const unsigned char* b = addressBytes(other.m_anonv4, other.m_anonv6, other.isV4(), m);
   if (const int c = std::memcmp(a, b, n); c != 0)
   {
      return c < 0;
   }
   if (getPort() != other.getPort())
   {
      return getPort() < other.getPort();
   }
   return mTransportType < other.mTransportType;
}

// Must cover no field that operator== ignores, or equal tuples could land in different buckets.
std::size_t
Tuple::hash() const
{
   std::size_t n = 0;
   const unsigned char* a = addressBytes(m_anonv4, m_anonv6, isV4(), n);
   // FNV-1a over the address bytes, then port, type and family.
   std::size_t h = static_cast<std::size_t>(14695981039346656037ull);
   auto mix = [&h](unsigned char byte) {
      h ^= byte;
      h *= static_cast<std::size_t>(1099511628211ull);
   };
   for (std::size_t i = 0; i < n; ++i)
   {
      mix(a[i]);
   }
   const int port = getPort();
   // The port goes in as two bytes, high one first: 5060 is 0x13c4, so 0x13 and then 0xc4.
   mix(static_cast<unsigned char>(port >> 8));
   mix(static_cast<unsigned char>(port & 0xff));
   mix(static_cast<unsigned char>(mTransportType));
   mix(static_cast<unsigned char>(isV4() ? 4 : 6));
   return h;
}

std::ostream&
operator<<(std::ostream& os, const Tuple& tuple)
{
   os << "[ " << toData(tuple.ipVersion()) << ' ';
   if (tuple.isV4())
   {
      os << tuple.presentationFormat();
   }
   else
   {
      // Brackets keep the colons of an IPv6 address apart from the one before the port.
      os << '[' << tuple.presentationFormat() << ']';
   }
   return os << ':' << tuple.getPort() << ' ' << toData(tuple.getType()) << " key=" << tuple.mTransportKey
             << " flow=" << tuple.mFlowKey << " ]";
}

} // namespace resip
