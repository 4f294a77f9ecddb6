#pragma once
// Sends MESSAGE requests to one target, one at a time: page() queues a
// body, the next goes out when the previous one is finally answered. Each
// answer goes to the ClientPagerMessageHandler. The usage lives until
// end().
//
// Threads: the DUM thread only.

#include <deque>
#include <memory>

#include "sipstack/dum/NonDialogUsage.h"

namespace resip
{

class Contents;

class ClientPagerMessage : public NonDialogUsage
{
public:
   ClientPagerMessage(DialogUsageManager& dum, DialogSet& dialogSet);

   ClientPagerMessageHandle getHandle() const
   {
      return ClientPagerMessageHandle(getHandleManager(), getId());
   }

   // The request the next page goes out with; headers added here are sent
   // with every page.
   SipMessage& getMessageRequest();

   // Sends contents now, or after the MESSAGE in flight is answered. Null
   // contents are refused with an error line.
   void page(std::unique_ptr<Contents> contents);
   // Pages waiting behind the one in flight.
   std::size_t msgQueued() const noexcept { return mQueue.size(); }

   void dispatch(const SipMessage& msg) override;
   void dispatch(const DumTimeout& timeout) override;
   // Goes away now; queued pages are dropped (the answer to one in flight
   // is not reported).
   void end() override;

protected:
   ~ClientPagerMessage() override;

private:
   void sendNext();

   SharedPtr<SipMessage> mRequest;
   std::deque<std::unique_ptr<Contents>> mQueue;
   bool mInFlight = false;
   bool mFirst = true;
};

} // namespace resip
