/*
 * Default reactions for a handler that overrides neither callback: a lost flow triggers a refresh
 * through a still valid handle, and automatic refreshes are approved.
 */
#include "sipstack/dum/ClientRegistrationHandler.h"

#include "sipstack/dum/ClientRegistration.h"

namespace resip
{

ClientRegistrationHandler::~ClientRegistrationHandler() = default;

void
ClientRegistrationHandler::onFlowTerminated(ClientRegistrationHandle h)
{
   if (h.isValid())
   {
      h->requestRefresh();
   }
}

bool
ClientRegistrationHandler::onRefreshRequired(ClientRegistrationHandle, const SipMessage&)
{
   return true;
}

} // namespace resip
