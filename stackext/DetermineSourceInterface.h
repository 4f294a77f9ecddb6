#pragma once
// The stack's side of a source-interface lookup: resolves the account's
// server (its outbound proxy, else its default From URI) like a REGISTER
// would be, asks the transport selector which local address routes to each
// target in turn and posts the completion with the first one found. It
// goes through the state-machine fifo once to start and once more for
// every DNS answer; process() says when it is done. Deleting it deletes its
// DNS result (so no late answer reaches it) and, unless it was released,
// the command.
//
// Threads: built on the DUM thread; after the fifo hand-over the stack
// thread's, which alone runs process() and the DNS callbacks.

#include <memory>

#include "sipstack/stack/DnsHandler.h"
#include "sipstack/stack/DnsResult.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/TransactionMessage.h"
#include "stackext/DetermineSrcInterfaceCmd.h"

namespace resip
{

class TransactionController;
class TransportSelector;

class DetermineSourceInterface : public TransactionMessage, public DnsHandler
{
public:
   // command may be null (nothing to tell anyone).
   DetermineSourceInterface(TransactionController& controller, DetermineSrcInterfaceCmd* command);
   ~DetermineSourceInterface() override;

   // One step; true when done (the caller then deletes this message).
   bool process(TransportSelector& selector);

   const Data& getTransactionId() const override { return Data::Empty; }
   bool isClientTransaction() const override { return true; }
   Message* clone() const override { return nullptr; }
   // "DetermineSourceInterface: "
   EncodeStream& encode(EncodeStream& str) const override;
   EncodeStream& encodeBrief(EncodeStream& str) const override { return encode(str); }

   // DnsHandler
   void handle(DnsResult* result) override;
   void rewriteRequest(const Uri& uri) override;

private:
   TransactionController& mController;
   std::unique_ptr<DetermineSrcInterfaceCmd> mCommand;
   std::unique_ptr<SipMessage> mProbe;
   std::unique_ptr<DnsResult> mDnsResult;
};

} // namespace resip
