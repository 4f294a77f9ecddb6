#pragma once
// The process-wide switch of the TLS peer checks: the verification of the
// peer's certificate chain and, for connections opened as a client, the
// check that the server's certificate names the domain asked for. On unless
// the application turns it off.
//
// Threads: written once while the module initialises, before the SIP stack
// thread starts; only read afterwards (stack thread). Atomic so that a late
// write is still well defined.

#include <atomic>

namespace resip
{

extern std::atomic<bool> tlsVerifyPeer;

} // namespace resip
