/*
 * Carries a connection-closing request whose transport key lives in the command, so the key must
 * be read before releaseCommand().
 */
#include "stackext/CloseTcpConnTransport.h"

namespace resip
{

CloseTcpConnTransport::CloseTcpConnTransport(TransactionController& controller,
                                             CloseTcpConnTransportCmd* command)
   : mController(controller), mCommand(command)
{
}

CloseTcpConnTransport::~CloseTcpConnTransport() = default;

void CloseTcpConnTransport::releaseCommand()
{
   if (mCommand)
   {
      // Ownership ends before posting; a second call finds null.
      mCommand.release()->postToDum();
   }
}

EncodeStream& CloseTcpConnTransport::encode(EncodeStream& str) const
{
   return str << "CloseTcpConnTransport: ";
}

} // namespace resip
