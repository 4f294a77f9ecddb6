#pragma once
// Completion of a transport removal: the stack thread posts it into the
// fifo of the transaction user that asked (the DUM) once the transport has
// left the transport selector. The user agent's subclass overrides
// executeCommand.
//
// Threads: built on the DUM thread, owned by the stack's removal message on
// the stack thread, then by the DUM's fifo; executed on the DUM thread.

#include "sipstack/rutil/Tuple.h"
#include "sipstack/stack/ApplicationMessage.h"

namespace resip
{

class TransactionUser;

class RemoveTransportCmd : public ApplicationMessage
{
public:
   RemoveTransportCmd(TransactionUser& dum, TransportKey transportKey)
      : mDum(dum), mTransportKey(transportKey)
   {
   }
   ~RemoveTransportCmd() override;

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
