#pragma once
// Notice that a stream connection has closed or failed. It names the flow:
// the peer's tuple with the transport key and the connection's flow key, so
// that the stack can close the key's routing sockets and the transaction
// users can forget the flow.
//
// Threads: built on the stack thread by a transport; then owned by whoever
// takes it from the fifo.

#include "sipstack/rutil/Tuple.h"
#include "sipstack/stack/TransactionMessage.h"

namespace resip
{

class ConnectionTerminated : public TransactionMessage
{
public:
   explicit ConnectionTerminated(const Tuple& flow) : mFlow(flow) {}

   const Tuple& getFlow() const noexcept { return mFlow; }
   TransportKey getTransportKey() const noexcept { return mFlow.mTransportKey; }
   FlowKey getFlowKey() const noexcept { return mFlow.mFlowKey; }

   const Data& getTransactionId() const override { return Data::Empty; }
   bool isClientTransaction() const override { return false; }
   Message* clone() const override { return new ConnectionTerminated(*this); }
   // "ConnectionTerminated [ V4 ... key=K flow=F ]"
   EncodeStream& encode(EncodeStream& str) const override;
   EncodeStream& encodeBrief(EncodeStream& str) const override { return encode(str); }

private:
   Tuple mFlow;
};

} // namespace resip
