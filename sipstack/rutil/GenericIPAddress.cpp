/*
 * Converts raw socket addresses and tuples into one union-based value, compares such values and
 * prints them. The family field decides which union member is read, so it has to be set before
 * anything else is used.
 */
#include "sipstack/rutil/GenericIPAddress.h"

#include <arpa/inet.h>

#include <ostream>

#include "sipstack/rutil/Tuple.h"

namespace resip
{

GenericIPAddress::GenericIPAddress(const sockaddr& addr) : GenericIPAddress()
{
   if (addr.sa_family == AF_INET)
   {
      std::memcpy(&v4Address, &addr, sizeof(v4Address));
   }
   else if (addr.sa_family == AF_INET6)
   {
      // A sockaddr_in6 is larger than a plain sockaddr, so addr must really refer to a full
      // structure of the family it names, or the copy reads past it.
      std::memcpy(&v6Address, &addr, sizeof(v6Address));
   }
}

GenericIPAddress::GenericIPAddress(const Tuple& tuple) : GenericIPAddress(tuple.getSockaddr())
{
}

bool
GenericIPAddress::operator==(const GenericIPAddress& other) const
{
   if (address.sa_family != other.address.sa_family)
   {
      return false;
   }
   if (isVersion6())
   {
      // Flow info and scope id take no part in equality.
      return v6Address.sin6_port == other.v6Address.sin6_port &&
             std::memcmp(&v6Address.sin6_addr, &other.v6Address.sin6_addr, sizeof(in6_addr)) == 0;
   }
   return v4Address.sin_port == other.v4Address.sin_port &&
          v4Address.sin_addr.s_addr == other.v4Address.sin_addr.s_addr;
}

std::ostream&
operator<<(std::ostream& os, const GenericIPAddress& addr)
{
   char buf[INET6_ADDRSTRLEN] = {0};
   if (addr.isVersion6())
   {
      ::inet_ntop(AF_INET6, &addr.v6Address.sin6_addr, buf, sizeof(buf));
      return os << '[' << buf << "]:" << addr.port();
   }
   ::inet_ntop(AF_INET, &addr.v4Address.sin_addr, buf, sizeof(buf));
   return os << buf << ':' << addr.port();
}

} // namespace resip
