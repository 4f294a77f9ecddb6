#pragma once

#include <exception>

#include "stackext/Log.h"

namespace resip
{

// Runs one application handler callback for a usage. A callback that throws
// is logged and the usage carries on, so a faulty handler cannot stall the
// usage's own work. Returns false when the callback threw.
// Called on the DUM thread only, like the usages that use it.
template <class Callback>
bool callHandler(const char* usage, const char* what, Callback&& callback)
{
   try
   {
      callback();
      return true;
   }
   catch (const std::exception& e)
   {
      ErrLog(<< usage << ": " << what << " threw: " << e.what());
   }
   catch (...)
   {
      ErrLog(<< usage << ": " << what << " threw an unknown exception");
   }
   return false;
}

} // namespace resip
