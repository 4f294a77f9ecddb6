#pragma once

#include "sipstack/rutil/BaseException.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/UInt32Category.h"
#include "stackext/Log.h"

namespace resip
{

// Reads a number header that may be absent or unreadable; false (logged
// when unreadable) leaves `out` as it was.
template <class Tag>
bool readNumber(const SipMessage& msg, const Tag& tag, UInt32& out)
{
   if (!msg.exists(tag))
   {
      return false;
   }
   try
   {
      out = msg.header(tag).value();
      return true;
   }
   catch (const BaseException& e)
   {
      InfoLog(<< "Unreadable header in " << msg.brief() << ": " << e.what());
      return false;
   }
}

} // namespace resip
