#pragma once

#include "tests/support/ListeningProbe.h"

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace tovrin::test
{

// A bare loopback socket that sends and receives SIP text, standing in for
// the far end of a peer in harness tests: no SIP stack involved, so a fault
// of the stack cannot hide or fake a peer's behaviour.
// Thread: owned by the test thread that made it.
class RawSipPeer
{
public:
   explicit RawSipPeer(PeerTransport transport);
   ~RawSipPeer();
   RawSipPeer(const RawSipPeer&) = delete;
   RawSipPeer& operator=(const RawSipPeer&) = delete;

   // Client side: a socket connected to 127.0.0.1:port.
   bool connectTo(std::uint16_t port);
   // Server side: bound to 127.0.0.1:port (TCP: accepts one connection on
   // first use). Datagrams are answered to where the last one came from.
   bool listenOn(std::uint16_t port);

   std::uint16_t localPort() const;
   bool send(const std::string& text);
   // One whole message (a datagram, or on TCP one message framed by its
   // Content-Length); empty when none came within the deadline.
   std::string receive(std::chrono::milliseconds deadline);

private:
   bool acceptOne(std::chrono::milliseconds deadline);
   std::string takeStreamMessage();

   PeerTransport mTransport;
   int mFd = -1;
   int mListenFd = -1;
   sockaddr_in mFrom{};
   bool mHaveFrom = false;
   std::string mStream;
};

// The value of the first header `name` (exact case, no compact form), or
// empty.
std::string sipHeader(const std::string& message, const std::string& name);

// An answer to `request` with every Via in order, From, To (with toTag
// added when the To has none), Call-ID and CSeq, and no body.
std::string sipResponseTo(const std::string& request, int code, const std::string& reason,
                          const std::string& toTag = "rawpeer");

} // namespace tovrin::test
