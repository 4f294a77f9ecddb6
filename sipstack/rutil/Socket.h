#pragma once
// Socket helpers shared by transports, DNS and the poll interruptor. Errors
// are compared by their symbolic errno names only (EAGAIN/EWOULDBLOCK,
// EADDRINUSE, EINPROGRESS, ...), never by number.
//
// Threads: free functions without state; any thread, for a socket it owns.

#include <cerrno>

#include "sipstack/rutil/Data.h"

namespace resip
{

using Socket = int;
constexpr Socket INVALID_SOCKET = -1;

// Nothing to set up on the platforms we build for; kept so start-up code
// reads the same everywhere. initNetwork always succeeds.
bool initNetwork();
void cleanupNetwork();

// False (with errno set and a log line) when the flags cannot be changed.
bool makeSocketNonBlocking(Socket fd);
bool makeSocketBlocking(Socket fd);
bool setCloseOnExec(Socket fd);

// SO_REUSEADDR and, where the system has it, SO_REUSEPORT. An outgoing
// stream socket bound to a listening port needs both, on both sockets.
bool setReuseAddrPort(Socket fd);

// close(); INVALID_SOCKET is ignored. Returns close()'s result.
int closeSocket(Socket fd);

int getErrno();
// The system's text for an errno value, e.g. "Connection refused".
Data errorText(int err);

inline bool isWouldBlock(int err)
{
   return err == EAGAIN || err == EWOULDBLOCK;
}

} // namespace resip
