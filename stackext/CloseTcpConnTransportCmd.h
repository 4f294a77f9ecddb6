#pragma once
// Completion of a request to close every stream connection of one
// transport: the stack thread posts it into the fifo of the transaction
// user that asked (the DUM) once the connections are closed. The user
// agent's subclass overrides executeCommand.
//
// Threads: built on the DUM thread, owned by the stack's close message on
// the stack thread, then by the DUM's fifo; executed on the DUM thread.

#include "sipstack/rutil/Tuple.h"
#include "sipstack/stack/ApplicationMessage.h"

namespace resip
{

class TransactionUser;

class CloseTcpConnTransportCmd : public ApplicationMessage
{
public:
   CloseTcpConnTransportCmd(TransactionUser& dum, TransportKey transportKey)
      : mDum(dum), mTransportKey(transportKey)
   {
   }
   ~CloseTcpConnTransportCmd() override;

   Message* clone() const override { return nullptr; }
   EncodeStream& encode(EncodeStream& str) const override { return str; }
   EncodeStream& encodeBrief(EncodeStream& str) const override { return str; }
   virtual void executeCommand() {}

   // Hands the command to the DUM's fifo; the fifo owns it afterwards.
   void postToDum();

   TransactionUser& getDum() const noexcept { return mDum; }
   TransportKey getTransportKey() const noexcept { return mTransportKey; }

protected:
   TransactionUser& mDum;
   TransportKey mTransportKey;
};

} // namespace resip
