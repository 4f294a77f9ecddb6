/*
 * Gives usages their shared defaults, including an invalid dialog handle and deletion by
 * themselves.
 */
#include "sipstack/dum/BaseUsage.h"

#include "sipstack/dum/DialogUsageManager.h"

namespace resip
{

BaseUsage::BaseUsage(DialogUsageManager& dum) : Handled(dum), mDum(dum) {}

BaseUsage::~BaseUsage() = default;

EncodeStream& BaseUsage::dump(EncodeStream& str) const { return str << "usage " << getId(); }

AppDialogHandle BaseUsage::getAppDialog() { return AppDialogHandle::NotValid(); }

// Requires a heap-allocated usage; nothing may touch the object afterwards.
void BaseUsage::destroy() { delete this; }

} // namespace resip
