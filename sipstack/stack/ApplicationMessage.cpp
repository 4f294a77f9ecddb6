/*
 * Prints a fixed name; encode() forwards to encodeBrief(), so overriding the brief changes both
 * outputs.
 */
#include "sipstack/stack/ApplicationMessage.h"

namespace resip
{

ApplicationMessage::~ApplicationMessage() = default;

EncodeStream& ApplicationMessage::encode(EncodeStream& str) const
{
   return encodeBrief(str);
}

EncodeStream& ApplicationMessage::encodeBrief(EncodeStream& str) const
{
   return str << "ApplicationMessage";
}

} // namespace resip
