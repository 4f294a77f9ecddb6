/*
 * Builds the completion with an empty message and posts it to its transaction user.
 */
#include "stackext/DetermineSrcInterfaceCmd.h"

#include "sipstack/stack/TransactionUser.h"

namespace resip
{

DetermineSrcInterfaceCmd::DetermineSrcInterfaceCmd(TransactionUser& dum,
                                                   const SharedPtr<UserProfile>& profile)
   : mDum(dum), mMessage(std::make_shared<SipMessage>()), mProfile(profile)
{
}

DetermineSrcInterfaceCmd::~DetermineSrcInterfaceCmd() = default;

void DetermineSrcInterfaceCmd::postToDum()
{
   // Passes on the raw pointer, so the holder must have released ownership first.
   mDum.post(this);
}

} // namespace resip
