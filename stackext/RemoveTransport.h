#pragma once
// Request to take one transport out of the stack, carried through the
// state-machine fifo to the stack thread. It owns its completion command
// until releaseCommand() posts it; a request destroyed before its step
// (the stack shutting down) deletes the command.
//
// Threads: built on the DUM thread; after the fifo hand-over the stack
// thread's.

#include <memory>

#include "sipstack/rutil/Tuple.h"
#include "sipstack/stack/TransactionMessage.h"
#include "stackext/RemoveTransportCmd.h"

namespace resip
{

class RemoveTransport : public TransactionMessage
{
public:
   // command may be null (nothing to tell anyone).
   RemoveTransport(TransportKey key, RemoveTransportCmd* command);
   ~RemoveTransport() override;

   TransportKey getTransportKey() const noexcept { return mKey; }
   // Takes the command out and posts it to its DUM's fifo.
   void releaseCommand();

   const Data& getTransactionId() const override { return Data::Empty; }
   bool isClientTransaction() const override { return true; }
   Message* clone() const override { return nullptr; }
   // "RemoveTransport: key=" + key
   EncodeStream& encode(EncodeStream& str) const override;
   EncodeStream& encodeBrief(EncodeStream& str) const override { return encode(str); }

private:
   TransportKey mKey;
   std::unique_ptr<RemoveTransportCmd> mCommand;
};

} // namespace resip
