#pragma once
// One MESSAGE from the wire, given to the ServerPagerMessageHandler. The
// handler answers it (accept or reject, then send); the usage goes away
// once it has answered.
//
// Threads: the DUM thread only.

#include "sipstack/dum/NonDialogUsage.h"
#include "sipstack/stack/SipMessage.h"

namespace resip
{

class ServerPagerMessage : public NonDialogUsage
{
public:
   ServerPagerMessage(DialogUsageManager& dum, DialogSet& dialogSet, const SipMessage& request);

   ServerPagerMessageHandle getHandle() const
   {
      return ServerPagerMessageHandle(getHandleManager(), getId());
   }
   const SipMessage& getRequest() const noexcept { return mRequest; }

   SharedPtr<SipMessage> accept(int statusCode = 200);
   SharedPtr<SipMessage> reject(int statusCode);
   void send(SharedPtr<SipMessage> response);

   void dispatch(const SipMessage& msg) override;
   void dispatch(const DumTimeout& timeout) override;
   // Without an answer yet, answers 500 first.
   void end() override;

protected:
   ~ServerPagerMessage() override;

private:
   SipMessage mRequest;
   bool mAnswered = false;
};

} // namespace resip
