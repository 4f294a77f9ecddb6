#pragma once
// Request to close every stream connection of the transport that its
// completion command names, carried through the state-machine fifo to the
// stack thread. It owns the command until releaseCommand() posts it; a
// request destroyed before its step deletes the command.
//
// Threads: built on the DUM thread; after the fifo hand-over the stack
// thread's.

#include <memory>

#include "sipstack/rutil/Tuple.h"
#include "sipstack/stack/TransactionMessage.h"
#include "stackext/CloseTcpConnTransportCmd.h"

namespace resip
{

class TransactionController;

class CloseTcpConnTransport : public TransactionMessage
{
public:
   CloseTcpConnTransport(TransactionController& controller, CloseTcpConnTransportCmd* command);
   ~CloseTcpConnTransport() override;

   // The command's key; 0 once the command is gone.
   TransportKey getTransportKey() const noexcept
   {
      return mCommand ? mCommand->getTransportKey() : 0;
   }
   TransactionController& getController() const noexcept { return mController; }
   // Takes the command out and posts it to its DUM's fifo.
   void releaseCommand();

   const Data& getTransactionId() const override { return Data::Empty; }
   bool isClientTransaction() const override { return true; }
   Message* clone() const override { return nullptr; }
   // "CloseTcpConnTransport: "
   EncodeStream& encode(EncodeStream& str) const override;
   EncodeStream& encodeBrief(EncodeStream& str) const override { return encode(str); }

private:
   TransactionController& mController;
   std::unique_ptr<CloseTcpConnTransportCmd> mCommand;
};

} // namespace resip
