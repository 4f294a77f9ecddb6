/*
 * Writes the notice's text form by streaming the flow's tuple.
 */
#include "sipstack/stack/ConnectionTerminated.h"

namespace resip
{

EncodeStream&
ConnectionTerminated::encode(EncodeStream& str) const
{
   return str << "ConnectionTerminated " << mFlow;
}

} // namespace resip
