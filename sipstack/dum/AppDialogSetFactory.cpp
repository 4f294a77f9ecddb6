/*
 * Supplies a new plain AppDialogSet, whatever the request, unless a subclass overrides it.
 */
#include "sipstack/dum/AppDialogSetFactory.h"

#include "sipstack/dum/AppDialogSet.h"

namespace resip
{

AppDialogSet* AppDialogSetFactory::createAppDialogSet(DialogUsageManager& dum, const SipMessage&)
{
   return new AppDialogSet(dum);
}

} // namespace resip
