#pragma once
// The stream every header, parameter and message encodes itself into.
// Threads: a plain alias; a stream belongs to the thread that writes it.

#include <ostream>

namespace resip
{

using EncodeStream = std::ostream;

} // namespace resip
