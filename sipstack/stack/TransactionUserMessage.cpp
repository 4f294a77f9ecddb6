/*
 * Prints only the kind of message, not the TU pointer; anything but RequestShutdown prints as
 * TransactionUserRemoved.
 */
#include "sipstack/stack/TransactionUserMessage.h"

namespace resip
{

EncodeStream& TransactionUserMessage::encode(EncodeStream& str) const
{
   return str << "TransactionUserMessage: "
              << (mType == RequestShutdown ? "RequestShutdown" : "TransactionUserRemoved");
}

} // namespace resip
