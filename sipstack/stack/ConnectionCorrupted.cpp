/*
 * Writes the notice's one-line text form, which encodeBrief() also uses.
 */
#include "sipstack/stack/ConnectionCorrupted.h"

namespace resip
{

EncodeStream&
ConnectionCorrupted::encode(EncodeStream& str) const
{
   return str << "ConnectionCorrupted key:" << mKey;
}

} // namespace resip
