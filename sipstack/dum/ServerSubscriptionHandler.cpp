/*
 * Supplies the default behaviour for callbacks an application may leave alone: the notices do
 * nothing, onError writes a log line, and a subscription made by a REFER is turned down.
 */
#include "sipstack/dum/ServerSubscriptionHandler.h"

#include "sipstack/dum/ServerSubscription.h"
#include "sipstack/stack/SipMessage.h"
#include "stackext/Log.h"

namespace resip
{

ServerSubscriptionHandler::~ServerSubscriptionHandler() = default;

void ServerSubscriptionHandler::onNewSubscriptionFromRefer(ServerSubscriptionHandle h,
                                                           const SipMessage&)
{
   // A handler that does not take REFERs refuses them rather than leaving
   // the REFER unanswered.
   if (h.isValid())
   {
      // reject only builds the answer; the REFER stays unanswered until send passes it on, so both
      // calls are needed.
      h->send(h->reject(403));
   }
}

void ServerSubscriptionHandler::onRefresh(ServerSubscriptionHandle, const SipMessage&) {}

void ServerSubscriptionHandler::onReadyToSend(ServerSubscriptionHandle, SipMessage&) {}

void ServerSubscriptionHandler::onNotifyRejected(ServerSubscriptionHandle, const SipMessage&) {}

void ServerSubscriptionHandler::onError(ServerSubscriptionHandle, const SipMessage& msg)
{
   InfoLog(<< "ServerSubscription error: " << msg.brief());
}

// Leaving notify untouched lets the final NOTIFY go out as the subscription built it; an override
// may still change it here.
void ServerSubscriptionHandler::onExpiredByClient(ServerSubscriptionHandle, const SipMessage&,
                                                  SipMessage&)
{
}

void ServerSubscriptionHandler::onExpired(ServerSubscriptionHandle, SipMessage&) {}

} // namespace resip
