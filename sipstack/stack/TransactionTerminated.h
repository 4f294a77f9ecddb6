#pragma once
// Notice to a TU that one of the transactions it used has ended (left the
// transaction map), for TUs that keep state per transaction. The stack
// builds it from TransactionSink::transactionTerminated when a TU asks for
// such notices.
//
// Threads: built on the stack thread; then owned by the TU's fifo reader.

#include "sipstack/rutil/Data.h"
#include "sipstack/stack/MethodTypes.h"
#include "sipstack/stack/TransactionMessage.h"

namespace resip
{

class TransactionTerminated : public TransactionMessage
{
public:
   TransactionTerminated(const Data& transactionKey, bool isClient, MethodTypes method)
      : mKey(transactionKey), mIsClient(isClient), mMethod(method)
   {
   }

   MethodTypes getMethod() const noexcept { return mMethod; }
   const Data& getTransactionId() const override { return mKey; }
   bool isClientTransaction() const override { return mIsClient; }
   Message* clone() const override { return new TransactionTerminated(*this); }
   // "TransactionTerminated: tid=K client|server METHOD"
   EncodeStream& encode(EncodeStream& str) const override;
   EncodeStream& encodeBrief(EncodeStream& str) const override { return encode(str); }

private:
   Data mKey;
   bool mIsClient;
   MethodTypes mMethod;
};

} // namespace resip
