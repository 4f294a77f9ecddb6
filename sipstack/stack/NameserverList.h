#pragma once
// The name servers the resolver asks, in order. Each entry keeps its port;
// port 0 stands for the DNS port 53. An empty list means "the servers the
// host is configured with".
//
// Threads: a value type; each copy belongs to the thread that holds it.

#include <vector>

#include "sipstack/rutil/GenericIPAddress.h"

namespace resip
{

using NameserverList = std::vector<GenericIPAddress>;

} // namespace resip
