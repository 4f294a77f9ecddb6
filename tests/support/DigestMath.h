#pragma once
// Digest arithmetic for raw test peers that answer a challenge themselves.
// The hashing is done with OpenSSL, apart from our SIP stack, so a test of
// a peer shows what the peer does and nothing of ours.
//
// Threads: plain functions; any thread.

#include <string>

namespace tovrin::test
{

// The lower-case hex MD5 of text.
std::string md5Hex(const std::string& text);

// The value of one parameter of a challenge, quotes removed; empty when
// the parameter is missing.
std::string challengeParam(const std::string& challenge, const std::string& name);

} // namespace tovrin::test
