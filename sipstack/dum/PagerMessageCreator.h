#pragma once
// The MESSAGE request of a pager usage (without Contact: a MESSAGE creates
// no dialog). The usage itself exists from makePagerMessage on, so the
// creator makes none.
//
// Threads: the DUM thread only.

#include "sipstack/dum/BaseCreator.h"

namespace resip
{

class PagerMessageCreator : public BaseCreator
{
public:
   PagerMessageCreator(DialogUsageManager& dum, const NameAddr& target,
                       const SharedPtr<UserProfile>& userProfile);
};

} // namespace resip
