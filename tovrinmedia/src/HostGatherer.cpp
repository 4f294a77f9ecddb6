/*
 * Finds local network addresses, binds UDP sockets to them and formats the matching ICE host
 * candidates. Interfaces come from the system or from a scripted text, and both sources fill the
 * same structure, so bindUdp and hostFoundation handle either kind. Binding supplies the port that
 * a candidate line needs, so it comes before candidateText.
 */
#include "tovrinmedia/src/HostGatherer.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sstream>

namespace tovrinmedia {

// Returns one entry per address, so an interface with both IPv4 and IPv6 appears more than once.
// If the system query fails the result is empty, the same as for a host with no usable address.
std::vector<LocalInterface> hostInterfaces(bool includeLoopback) {
  std::vector<LocalInterface> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    // getifaddrs can report an interface without an address, so the pointer is tested before its
    // family is read.
    if (!i->ifa_addr || !(i->ifa_flags & IFF_UP)) continue;
    bool loop = (i->ifa_flags & IFF_LOOPBACK) != 0;
    if (loop && !includeLoopback) continue;
    int family = i->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    char text[INET6_ADDRSTRLEN] = {};
    LocalInterface itf;
    itf.name = i->ifa_name;
    itf.index = static_cast<int>(if_nametoindex(i->ifa_name));
    if (family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
    } else {
      auto* a6 = reinterpret_cast<sockaddr_in6*>(i->ifa_addr);
      // Binding a link-local IPv6 address needs a scope id, which bindUdp does not set, so these
      // are left out.
      if (IN6_IS_ADDR_LINKLOCAL(&a6->sin6_addr)) continue;
      inet_ntop(AF_INET6, &a6->sin6_addr, text, sizeof text);
      itf.ipv6 = true;
    }
    itf.address = text;
    out.push_back(itf);
  }
  freeifaddrs(list);
  return out;
}

// Reads a name and an address per line and ignores further words. The lines "a x", "b" and "c y:z"
// give a with index 1 and c with index 2: the incomplete line uses up no index, and the colon
// marks c as IPv6.
std::vector<LocalInterface> scriptedInterfaces(const std::string& text) {
  std::vector<LocalInterface> out;
  std::istringstream in(text);
  std::string line;
  int index = 1;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    LocalInterface itf;
    if (!(words >> itf.name >> itf.address)) continue;
    itf.ipv6 = itf.address.find(':') != std::string::npos;
    itf.index = index++;
    itf.textOnly = true;
    out.push_back(itf);
  }
  return out;
}

bool bindUdp(const LocalInterface& itf, BoundUdpSocket& out, std::string& error) {
  // A scripted address need not exist on this host, so its socket is bound to IPv4 loopback even
  // when the text is IPv6; the scripted address stays in out.interface.
  bool v6 = itf.ipv6 && !itf.textOnly;
  int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  sockaddr_storage ss{};
  socklen_t len;
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    inet_pton(AF_INET6, itf.address.c_str(), &a->sin6_addr);
    len = sizeof(sockaddr_in6);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = AF_INET;
    inet_pton(AF_INET, itf.textOnly ? "127.0.0.1" : itf.address.c_str(), &a->sin_addr);
    len = sizeof(sockaddr_in);
  }
  // The port was left at zero, so the system picks a free one and getsockname reads it back into
  // the same structure.
  if (bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
    // The message is built before close, which could overwrite errno. On failure out is left
    // unchanged.
    error = std::string("bind ") + itf.address + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  out.fd = fd;
  out.interface = itf;
  out.port = v6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port)
                : ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  return true;
}

void closeSocket(BoundUdpSocket& s) {
  if (s.fd >= 0) ::close(s.fd);
  // Resetting the descriptor makes a second call harmless; otherwise it could close an unrelated
  // file that had reused the number.
  s.fd = -1;
}

// Packs three fields so that a higher local preference outranks the component. Component 1 with
// preference 65535 gives 2113929216 + 16776960 + 255 = 2130706431, and component 2 gives one less.
// Components must be 1 to 256, and the preference is cut to 16 bits.
unsigned hostPriority(int component, int localPreference) {
  return (126u << 24) + (static_cast<unsigned>(localPreference & 0xffff) << 8) + static_cast<unsigned>(256 - component);
}

// Depends on the address alone, so sockets on one address share a foundation whatever their port.
// The modulo keeps the value within 32 bits.
std::string hostFoundation(const LocalInterface& itf) {
  return std::to_string(static_cast<unsigned>(std::hash<std::string>{}("host udp " + itf.address) % 4000000000u));
}

// Field order and single spaces are part of the candidate syntax. The result has no "a=" prefix
// and no line ending, so a caller writing SDP must add them.
std::string candidateText(const std::string& foundation, int component, unsigned priority, const std::string& address,
                          int port, const std::string& ufrag, int networkId) {
  std::ostringstream s;
  s << "candidate:" << foundation << ' ' << component << " udp " << priority << ' ' << address << ' ' << port
    << " typ host generation 0 ufrag " << ufrag << " network-id " << networkId;
  return s.str();
}

}  // namespace tovrinmedia
