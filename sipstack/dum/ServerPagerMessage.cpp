/*
 * Passes a stored request to the pager message handler through deliverToHandler, which the base
 * class's dispatch calls.
 */
#include "sipstack/dum/ServerPagerMessage.h"

#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/ServerPagerMessageHandler.h"

namespace resip
{

ServerPagerMessage::ServerPagerMessage(DialogUsageManager& dum, DialogSet& dialogSet,
                                       const SipMessage& request)
   : ServerNonDialogRequest(dum, dialogSet, request, "ServerPagerMessage")
{
}

ServerPagerMessage::~ServerPagerMessage() = default;

bool ServerPagerMessage::deliverToHandler(const SipMessage& msg)
{
   ServerPagerMessageHandler* handler = mDum.getServerPagerMessageHandler();
   // The false return makes dispatch refuse the request with 405, which ends the usage.
   if (handler == nullptr)
   {
      return false;
   }
   handler->onMessageArrived(getHandle(), msg);
   return true;
}

} // namespace resip
