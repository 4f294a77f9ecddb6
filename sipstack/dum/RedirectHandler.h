#pragma once
// What the application is told while a request is being redirected.
//
// Threads: called on the DUM thread, inside DialogUsageManager::process.

#include "sipstack/dum/Handles.h"

namespace resip
{

class SipMessage;

class RedirectHandler
{
public:
   virtual ~RedirectHandler();
   // The first 3xx of a dialog set.
   virtual void onRedirectReceived(AppDialogSetHandle appDialogSet, const SipMessage& response) = 0;
   // Before each new attempt, with the request as it will go out (new
   // Request-URI); false stops the redirection.
   virtual bool onTryingNextTarget(AppDialogSetHandle appDialogSet, const SipMessage& request) = 0;
};

} // namespace resip
