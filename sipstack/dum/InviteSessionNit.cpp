#include "sipstack/dum/InviteSession.h"

#include "sipstack/dum/Dialog.h"
#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/stack/SipMessage.h"
#include "stackext/Log.h"

namespace resip
{

void InviteSession::dispatchNitRequest(const SipMessage& request)
{
   SipMessage answer;
   mDialog.makeResponse(answer, request, 405);
   mDum.sendResponse(answer);
}

void InviteSession::dispatchNitResponse(const SipMessage& response)
{
   DebugLog(<< "InviteSession " << mDialog.getId() << ": unexpected " << response.brief());
}

} // namespace resip
