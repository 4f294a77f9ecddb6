/*
 * Supplies the default reactions for callbacks an application need not override; each acts through
 * the handle only if isValid holds, so nothing happens for a subscription already gone.
 */
#include "sipstack/dum/ClientSubscriptionHandler.h"

#include "sipstack/dum/ClientSubscription.h"

namespace resip
{

ClientSubscriptionHandler::~ClientSubscriptionHandler() = default;

void ClientSubscriptionHandler::onNotifyNotReceived(ClientSubscriptionHandle h)
{
   if (h.isValid())
   {
      h->end();
   }
}

void ClientSubscriptionHandler::onRefreshRejected(ClientSubscriptionHandle h, const SipMessage&)
{
   if (h.isValid())
   {
      h->end();
   }
}

void ClientSubscriptionHandler::onFlowTerminated(ClientSubscriptionHandle h)
{
   if (h.isValid())
   {
      h->reSubscribe();
   }
}

} // namespace resip
