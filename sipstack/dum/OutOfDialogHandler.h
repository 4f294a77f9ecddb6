#pragma once
// What the application hears of requests outside a dialog (OPTIONS, NOTIFY,
// REFER, INFO, ...): the final answer to one we sent, and one that came in.
// One handler per method (DialogUsageManager::addOutOfDialogHandler).
//
// Threads: called on the DUM thread, inside DialogUsageManager::process.

#include "sipstack/dum/Handles.h"

namespace resip
{

class SipMessage;

class OutOfDialogHandler
{
public:
   virtual ~OutOfDialogHandler() = default;

   // A 2xx to our request.
   virtual void onSuccess(ClientOutOfDialogReqHandle h, const SipMessage& successResponse) = 0;
   // Any other final answer, including the 408/503 the stack makes itself.
   virtual void onFailure(ClientOutOfDialogReqHandle h, const SipMessage& errorResponse) = 0;
   // A request from the wire; answer it through the handle (accept, reject,
   // answerOptions, then send).
   virtual void onReceivedRequest(ServerOutOfDialogReqHandle h, const SipMessage& request) = 0;
};

} // namespace resip
