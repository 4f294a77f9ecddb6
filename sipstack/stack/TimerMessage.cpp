/*
 * Formats an armed transaction timer as one readable line, for example in logs.
 */
#include "sipstack/stack/TimerMessage.h"

namespace resip
{

EncodeStream& TimerMessage::encode(EncodeStream& str) const
{
   str << "TimerMessage: tid=" << mKey << ' ' << TransactionTimer::name(mType) << ' ' << mDuration
       << "ms";
   return str;
}

} // namespace resip
