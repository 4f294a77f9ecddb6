/*
 * Carries the key itself, so it stays readable after the command is released.
 */
#include "stackext/RemoveTransport.h"

namespace resip
{

RemoveTransport::RemoveTransport(TransportKey key, RemoveTransportCmd* command)
   : mKey(key), mCommand(command)
{
}

RemoveTransport::~RemoveTransport() = default;

void RemoveTransport::releaseCommand()
{
   if (mCommand)
   {
      // Releasing first leaves null, so a second call posts nothing.
      mCommand.release()->postToDum();
   }
}

EncodeStream& RemoveTransport::encode(EncodeStream& str) const
{
   return str << "RemoveTransport: key=" << mKey;
}

} // namespace resip
