#pragma once
// Common shape of the completions of stack-thread work on one transport
// (removal, closing its stream connections): the stack thread posts the
// command into the fifo of the transaction user that asked (the DUM) once
// the work is done. The user agent's subclasses override executeCommand.
//
// Threads: built on the DUM thread, owned by the stack's request message on
// the stack thread until posted, then by the DUM's fifo; executeCommand runs
// on the DUM thread.

#include "sipstack/rutil/Tuple.h"
#include "sipstack/dum/DumCommand.h"

namespace resip
{

class TransactionUser;

class TransportCompletionCmd : public DumCommand
{
public:
   TransportCompletionCmd(TransactionUser& dum, TransportKey transportKey)
      : mDum(dum), mTransportKey(transportKey)
   {
   }
   ~TransportCompletionCmd() override;

   Message* clone() const override { return nullptr; }
   EncodeStream& encode(EncodeStream& str) const override { return str; }
   EncodeStream& encodeBrief(EncodeStream& str) const override { return str; }
   void executeCommand() override {}

   // Hands the command to the DUM's fifo; the fifo owns it afterwards.
   void postToDum();

   TransactionUser& getDum() const noexcept { return mDum; }
   TransportKey getTransportKey() const noexcept { return mTransportKey; }

protected:
   TransactionUser& mDum;
   TransportKey mTransportKey;
};

} // namespace resip
