/*
 * Turns a timer type into fixed text; the strings are literals, so callers must not free them.
 */
#include "sipstack/stack/TransactionTimers.h"

namespace resip
{

const char* TransactionTimer::name(Type type)
{
   // Without a default case a compiler can warn about an unnamed new timer; a value outside the
   // enum reaches the last return.
   switch (type)
   {
      case TimerA: return "Timer A";
      case TimerB: return "Timer B";
      case TimerD: return "Timer D";
      case TimerE: return "Timer E";
      case TimerF: return "Timer F";
      case TimerG: return "Timer G";
      case TimerH: return "Timer H";
      case TimerI: return "Timer I";
      case TimerJ: return "Timer J";
      case TimerK: return "Timer K";
      case TimerL: return "Timer L";
      case TimerM: return "Timer M";
      case TimerTrying: return "Timer Trying";
      case TimerCancel: return "Timer Cancel";
   }
   return "Timer ?";
}

} // namespace resip
