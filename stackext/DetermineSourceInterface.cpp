/*
 * Works as a small state machine stepped by process(). The first step builds a probe REGISTER and
 * starts the DNS lookup; handle() then puts this same object back into the controller's fifo, and
 * later steps try the resolved targets one by one. Whether mDnsResult is set tells the first step
 * from the later ones, and whether mCommand is still held tells if an answer is still owed.
 */
#include "stackext/DetermineSourceInterface.h"

#include "sipstack/stack/DnsInterface.h"
#include "sipstack/stack/RequestLine.h"
#include "sipstack/stack/TransactionController.h"
#include "sipstack/stack/Transport.h"
#include "sipstack/stack/TransportSelector.h"
#include "stackext/Log.h"

namespace resip
{

DetermineSourceInterface::DetermineSourceInterface(TransactionController& controller,
                                                   DetermineSrcInterfaceCmd* command)
   : mController(controller), mCommand(command)
{
}

// The result goes first: it must not call back into a half-destroyed
// handler.
DetermineSourceInterface::~DetermineSourceInterface()
{
   mDnsResult.reset();
}

EncodeStream& DetermineSourceInterface::encode(EncodeStream& str) const
{
   return str << "DetermineSourceInterface: ";
}

// The argument goes unused because process() reads mDnsResult. After a false return the object
// must stay alive, since this call queues it again.
void DetermineSourceInterface::handle(DnsResult*)
{
   mController.addToStateMacFifo(this);
}

void DetermineSourceInterface::rewriteRequest(const Uri&)
{
}

bool DetermineSourceInterface::process(TransportSelector& selector)
{
   DebugLog(<< "process " << static_cast<const void*>(mDnsResult.get()));
   if (!mDnsResult)
   {
      if (!mCommand || !mCommand->getUserProfile())
      {
         ErrLog(<< "DetermineSourceInterface: no profile to look up");
         return true;
      }
      if (!selector.dns())
      {
         ErrLog(<< "DetermineSourceInterface: the stack has no resolver");
         return true;
      }
      const UserProfile& profile = *mCommand->getUserProfile();
      mProbe = std::make_unique<SipMessage>();
      mProbe->header(h_RequestLine) = RequestLine(REGISTER, "SIP/2.0");
      mProbe->header(h_RequestLine).uri() =
         profile.hasOutboundProxy() ? profile.getOutboundProxy() : profile.getDefaultFrom().uri();
      mProbe->header(h_Vias).push_back(Via());
      mDnsResult = selector.dns()->createDnsResult(this);
      selector.dns()->lookup(mDnsResult.get(), mProbe->header(h_RequestLine).uri());
      return false;
   }
   if (mDnsResult->available() == DnsResult::Pending)
   {
      return false;
   }
   const TransportKey key = mCommand ? mCommand->getUserProfile()->getTransportKey() : 0;
   while (mCommand && mDnsResult->available() == DnsResult::Available)
   {
      try
      {
         const Tuple target = mDnsResult->next();
         InfoLog(<< "determine src for target: " << target);
         // If this throws, the command is still in mCommand and the loop goes on. When target 1
         // throws and target 2 routes, the command carries the source for target 2.
         const Tuple source = selector.determineSourceInterface(*mProbe, target, key);
         std::unique_ptr<DetermineSrcInterfaceCmd> command = std::move(mCommand);
         command->setSourceInterface(source.presentationFormat());
         command.release()->postToDum();
         WarningLog(<< "Success: " << source);
         break;
      }
      catch (const BaseException& e)
      {
         ErrLog(<< "Failed to determine src interface");
         DebugLog(<< e);
      }
   }
   if (mCommand && mDnsResult->available() == DnsResult::Pending)
   {
      // More targets are being looked up; their answer brings us back.
      return false;
   }
   // Reached after a success or once the targets run out; in the latter case mCommand is still
   // held and dies with this object, unposted.
   return true;
}

} // namespace resip
