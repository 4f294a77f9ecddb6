#pragma once
// An IPv4 or IPv6 socket address (address and port), e.g. one entry of the
// stack's name-server list.
//
// Threads: a value type; each copy belongs to the thread that holds it.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <iosfwd>

namespace resip
{

class Tuple;

class GenericIPAddress
{
public:
   // The IPv4 any address, port 0.
   GenericIPAddress()
   {
      std::memset(&v6Address, 0, sizeof(v6Address));
      v4Address.sin_family = AF_INET;
   }
   explicit GenericIPAddress(const sockaddr_in& v4) : GenericIPAddress() { v4Address = v4; }
   explicit GenericIPAddress(const sockaddr_in6& v6) : GenericIPAddress() { v6Address = v6; }
   // A family other than AF_INET / AF_INET6 gives the default address.
   explicit GenericIPAddress(const sockaddr& addr);
   // The tuple's address and port (defined with Tuple).
   explicit GenericIPAddress(const Tuple& tuple);

   bool isVersion4() const { return address.sa_family == AF_INET; }
   bool isVersion6() const { return address.sa_family == AF_INET6; }
   // The length that goes with address for connect() and friends.
   socklen_t length() const
   {
      return isVersion6() ? static_cast<socklen_t>(sizeof(sockaddr_in6))
                          : static_cast<socklen_t>(sizeof(sockaddr_in));
   }
   int port() const { return ntohs(isVersion6() ? v6Address.sin6_port : v4Address.sin_port); }

   // Same family, address and port.
   bool operator==(const GenericIPAddress& other) const;
   bool operator!=(const GenericIPAddress& other) const { return !(*this == other); }

   union
   {
      sockaddr address;
      sockaddr_in v4Address;
      sockaddr_in6 v6Address;
   };
};

// "127.0.0.1:53" or "[::1]:53".
std::ostream& operator<<(std::ostream& os, const GenericIPAddress& addr);

} // namespace resip
