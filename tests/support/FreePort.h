#pragma once

#include <cstdint>

namespace tovrin::test
{

// A port on 127.0.0.1 that is free for both UDP and TCP at the moment of the
// call. Picked at random below the kernel's ephemeral range so that parallel
// test programs and their outgoing connections rarely collide. Answers 0 when
// no free port was found.
std::uint16_t freeLoopbackPort();

// The first of `count` consecutive ports, each free for UDP and TCP on
// 127.0.0.1 (peers that bind a port and its neighbours, such as SIPp's media
// ports). Answers 0 when none was found.
std::uint16_t freeLoopbackPortBlock(unsigned count);

} // namespace tovrin::test
