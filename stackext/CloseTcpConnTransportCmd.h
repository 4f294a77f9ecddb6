#pragma once
// Completion of a request to close every stream connection of one
// transport: posted once the connections are closed. Threads: see
// TransportCompletionCmd.

#include "stackext/TransportCompletionCmd.h"

namespace resip
{

class CloseTcpConnTransportCmd : public TransportCompletionCmd
{
public:
   using TransportCompletionCmd::TransportCompletionCmd;
};

} // namespace resip
