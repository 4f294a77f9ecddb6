#pragma once
// An incoming MESSAGE outside a dialog. The handler answers it through the
// handle (accept or reject, then send).
//
// Threads: called on the DUM thread, inside DialogUsageManager::process.

#include "sipstack/dum/Handles.h"

namespace resip
{

class SipMessage;

class ServerPagerMessageHandler
{
public:
   virtual ~ServerPagerMessageHandler() = default;
   virtual void onMessageArrived(ServerPagerMessageHandle h, const SipMessage& message) = 0;
};

} // namespace resip
