#pragma once
// Told once, when the DUM has finished shutting down (every dialog set is
// gone) and may be deleted.
//
// Threads: called on the DUM thread, inside DialogUsageManager::process.

namespace resip
{

class DumShutdownHandler
{
public:
   virtual ~DumShutdownHandler() = default;
   virtual void onDumCanBeDeleted() = 0;
};

} // namespace resip
