#pragma once
// Progress of a dialog set we started, before any dialog exists: a 100
// Trying, and a provisional answer that creates no dialog (no To tag).
// Defaults do nothing.
//
// Threads: called on the DUM thread, inside DialogUsageManager::process.

#include "sipstack/dum/Handles.h"

namespace resip
{

class SipMessage;

class DialogSetHandler
{
public:
   virtual ~DialogSetHandler() = default;
   virtual void onTrying(AppDialogSetHandle, const SipMessage& msg) {}
   virtual void onNonDialogCreatingProvisional(AppDialogSetHandle, const SipMessage& msg) {}
};

} // namespace resip
