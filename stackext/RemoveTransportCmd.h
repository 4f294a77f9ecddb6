#pragma once
// Completion of a transport removal: posted once the transport has left the
// transport selector. Threads: see TransportCompletionCmd.

#include "stackext/TransportCompletionCmd.h"

namespace resip
{

class RemoveTransportCmd : public TransportCompletionCmd
{
public:
   using TransportCompletionCmd::TransportCompletionCmd;
};

} // namespace resip
