#pragma once
// Registration traffic between a TU and the stack thread: a TU asks to be
// taken out of the stack (RequestShutdown travels through the state-machine
// fifo), and the stack answers in the TU's fifo once it is out
// (TransactionUserRemoved); nothing reaches the TU after that answer.
//
// Threads: built by the asking thread; then owned by the fifo's reader.

#include "sipstack/stack/TransactionMessage.h"

namespace resip
{

class TransactionUser;

class TransactionUserMessage : public TransactionMessage
{
public:
   enum Type
   {
      RequestShutdown,
      TransactionUserRemoved
   };

   TransactionUserMessage(Type type, TransactionUser* tu) : mType(type), mTu(tu) {}

   Type type() const noexcept { return mType; }
   TransactionUser* getTransactionUser() const noexcept { return mTu; }

   const Data& getTransactionId() const override { return Data::Empty; }
   bool isClientTransaction() const override { return false; }
   Message* clone() const override { return new TransactionUserMessage(*this); }
   // "TransactionUserMessage: RequestShutdown" / "... TransactionUserRemoved"
   EncodeStream& encode(EncodeStream& str) const override;
   EncodeStream& encodeBrief(EncodeStream& str) const override { return encode(str); }

private:
   Type mType;
   TransactionUser* mTu;
};

} // namespace resip
