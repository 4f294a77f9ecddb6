/*
 * Posts this object itself, so whoever held it must release it beforehand.
 */
#include "stackext/TransportCompletionCmd.h"

#include "sipstack/stack/TransactionUser.h"

namespace resip
{

TransportCompletionCmd::~TransportCompletionCmd() = default;

void
TransportCompletionCmd::postToDum()
{
   mDum.post(this);
}

} // namespace resip
