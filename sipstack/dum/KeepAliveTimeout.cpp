/*
 * Writes the timer message for logs as its flow and id; the brief form is identical.
 */
#include "sipstack/dum/KeepAliveTimeout.h"

namespace resip
{

KeepAliveTimeout::~KeepAliveTimeout() = default;

EncodeStream&
KeepAliveTimeout::encode(EncodeStream& str) const
{
   return str << "KeepAliveTimeout " << mFlow << " id=" << mId;
}

EncodeStream&
KeepAliveTimeout::encodeBrief(EncodeStream& str) const
{
   return encode(str);
}

} // namespace resip
