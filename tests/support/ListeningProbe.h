#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>

namespace tovrin::test
{

enum class PeerTransport
{
   Udp,
   Tcp
};

// True when the process `pid` (or one of its direct children) holds a socket
// bound to 127.0.0.1:port: a UDP socket, or a TCP socket in the listening
// state. Read from /proc, so it sends nothing to the peer.
bool listensOnLoopback(pid_t pid, PeerTransport transport, std::uint16_t port);

// Polls listensOnLoopback until it holds or the deadline passes.
bool waitListening(pid_t pid, PeerTransport transport, std::uint16_t port,
                   std::chrono::milliseconds deadline);

} // namespace tovrin::test
