#pragma once
// The final answers to the MESSAGE requests a ClientPagerMessage sends.
//
// Threads: called on the DUM thread, inside DialogUsageManager::process.

#include <memory>

#include "sipstack/dum/Handles.h"

namespace resip
{

class Contents;
class SipMessage;

class ClientPagerMessageHandler
{
public:
   virtual ~ClientPagerMessageHandler() = default;
   virtual void onSuccess(ClientPagerMessageHandle h, const SipMessage& status) = 0;
   // contents: the body that was not delivered.
   virtual void onFailure(ClientPagerMessageHandle h, const SipMessage& status,
                          std::unique_ptr<Contents> contents) = 0;
};

} // namespace resip
