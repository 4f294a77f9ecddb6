#pragma once
// Host candidates: the local interfaces, one real UDP socket per media line and
// component, and the candidate text.
// Thread ownership: the signalling thread of the connection that owns the sockets.

#include <string>
#include <vector>

namespace tovrinmedia {

struct LocalInterface {
  std::string name;
  std::string address;  // numeric, IPv6 without brackets
  bool ipv6 = false;
  int index = 0;        // network id
  bool textOnly = false;  // address is not ours: bind to loopback instead
};

// Up interfaces from getifaddrs; loopback only when asked; IPv6 link-local never.
std::vector<LocalInterface> hostInterfaces(bool includeLoopback);
// "name address" per line; addresses are taken as text only.
std::vector<LocalInterface> scriptedInterfaces(const std::string& text);

struct BoundUdpSocket {
  int fd = -1;
  int lineIndex = 0;
  int component = 1;
  LocalInterface interface;
  int port = 0;
};

// Binds a UDP socket on the interface's address (loopback for text-only ones), port chosen by the system.
bool bindUdp(const LocalInterface& itf, BoundUdpSocket& out, std::string& error);
void closeSocket(BoundUdpSocket& s);

// RFC 8445 host priority with the interface's local preference.
unsigned hostPriority(int component, int localPreference);
std::string hostFoundation(const LocalInterface& itf);
std::string candidateText(const std::string& foundation, int component, unsigned priority, const std::string& address,
                          int port, const std::string& ufrag, int networkId);

}  // namespace tovrinmedia
