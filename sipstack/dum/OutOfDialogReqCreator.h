#pragma once
// The first request of an out-of-dialog exchange (OPTIONS, NOTIFY, INFO,
// ...); its final answer creates the ClientOutOfDialogReq.
//
// Threads: the DUM thread only.

#include "sipstack/dum/BaseCreator.h"

namespace resip
{

class OutOfDialogReqCreator : public BaseCreator
{
public:
   OutOfDialogReqCreator(DialogUsageManager& dum, MethodTypes method, const NameAddr& target,
                         const SharedPtr<UserProfile>& userProfile);

   NonDialogUsage* makeUsage(DialogUsageManager& dum, DialogSet& dialogSet,
                             const SipMessage& response) override;
};

} // namespace resip
