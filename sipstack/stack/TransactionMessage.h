#pragma once
// A message that belongs to one SIP transaction: SIP messages and the stack
// notices about a transaction or a connection.
//
// Threads: as Message.

#include "sipstack/rutil/Data.h"
#include "sipstack/stack/Message.h"

namespace resip
{

class TransactionMessage : public Message
{
public:
   virtual const Data& getTransactionId() const = 0;
   // True for a message of a client transaction (our requests and the
   // responses to them).
   virtual bool isClientTransaction() const = 0;
};

} // namespace resip
