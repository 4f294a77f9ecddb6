#pragma once
// Makes the application's dialog set for every request from the wire that
// starts a new dialog set. The DUM owns what it returns.
//
// Threads: called on the DUM thread.

namespace resip
{

class AppDialogSet;
class DialogUsageManager;
class SipMessage;

class AppDialogSetFactory
{
public:
   virtual ~AppDialogSetFactory() = default;
   // Default: a plain AppDialogSet.
   virtual AppDialogSet* createAppDialogSet(DialogUsageManager& dum, const SipMessage& request);
};

} // namespace resip
