/*
 * Posts the completion itself, as a pointer, to the transaction user's fifo.
 */
#include "stackext/CloseTcpConnTransportCmd.h"

#include "sipstack/stack/TransactionUser.h"

namespace resip
{

CloseTcpConnTransportCmd::~CloseTcpConnTransportCmd() = default;

void CloseTcpConnTransportCmd::postToDum()
{
   mDum.post(this);
}

} // namespace resip
