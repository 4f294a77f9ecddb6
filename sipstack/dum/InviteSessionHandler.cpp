/*
 * The default endings: a missing ACK or an expired session calls end(), provided the handle is
 * still valid.
 */
#include "sipstack/dum/InviteSessionHandler.h"

#include "sipstack/dum/InviteSession.h"

namespace resip
{

void InviteSessionHandler::onAckNotReceived(InviteSessionHandle h)
{
   if (h.isValid())
   {
      h->end();
   }
}

void InviteSessionHandler::onSessionExpired(InviteSessionHandle h)
{
   if (h.isValid())
   {
      h->end();
   }
}

} // namespace resip
