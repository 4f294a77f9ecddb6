#pragma once
// The steps every peer runner takes to bring its program up: checking it
// can start at all, and waiting for its sockets.

#include "tests/support/ChildProcess.h"
#include "tests/support/ListeningProbe.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace tovrin::test
{

// Why program cannot be started with dir as its folder ("... is not
// installed", "cannot make a temp folder"); empty when it can.
std::string whyPeerCannotStart(const char* program, const TempDir& dir);

// Polls until the program listens on 127.0.0.1:port on every transport
// given. False at the deadline, or at once when the program ended: one that
// could not bind exits, and waiting out the deadline then only slows the
// test (the caller tells the two apart by process.running()).
// Thread: the thread that owns process.
bool waitListeningWhileRunning(ChildProcess& process, std::initializer_list<PeerTransport> transports,
                               std::uint16_t port, std::chrono::milliseconds deadline);

} // namespace tovrin::test
