#pragma once
// One MESSAGE from the wire, given to the ServerPagerMessageHandler. The
// handler answers it (accept or reject, then send); the usage goes away
// once it has answered.
//
// Threads: the DUM thread only.

#include "sipstack/dum/ServerNonDialogRequest.h"

namespace resip
{

class ServerPagerMessage : public ServerNonDialogRequest
{
public:
   ServerPagerMessage(DialogUsageManager& dum, DialogSet& dialogSet, const SipMessage& request);

   ServerPagerMessageHandle getHandle() const
   {
      return ServerPagerMessageHandle(getHandleManager(), getId());
   }

protected:
   ~ServerPagerMessage() override;

   bool deliverToHandler(const SipMessage& msg) override;
};

} // namespace resip
