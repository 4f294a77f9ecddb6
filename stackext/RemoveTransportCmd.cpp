/*
 * Hands the finished removal's completion to its transaction user as a pointer.
 */
#include "stackext/RemoveTransportCmd.h"

#include "sipstack/stack/TransactionUser.h"

namespace resip
{

RemoveTransportCmd::~RemoveTransportCmd() = default;

void RemoveTransportCmd::postToDum()
{
   mDum.post(this);
}

} // namespace resip
