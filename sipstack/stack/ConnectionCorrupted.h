#pragma once
// Notice that a UDP transport keeps failing to receive with one error code:
// the user agent takes it as a sign that the network changed under the
// transport and rebuilds it.
//
// Threads: built on the stack thread by a transport; then owned by whoever
// takes it from the fifo. Clones go to the transaction users' fifos.

#include "sipstack/rutil/Tuple.h"
#include "sipstack/stack/TransactionMessage.h"

namespace resip
{

class ConnectionCorrupted : public TransactionMessage
{
public:
   explicit ConnectionCorrupted(TransportKey key) : mKey(key) {}

   TransportKey getKey() const noexcept { return mKey; }

   const Data& getTransactionId() const override { return Data::Empty; }
   bool isClientTransaction() const override { return false; }
   Message* clone() const override { return new ConnectionCorrupted(mKey); }
   // "ConnectionCorrupted key:" followed by the key.
   EncodeStream& encode(EncodeStream& str) const override;
   EncodeStream& encodeBrief(EncodeStream& str) const override { return encode(str); }

private:
   TransportKey mKey;
};

} // namespace resip
