#pragma once
// Builds the INVITE that starts a dialog set of ours, with the initial
// offer as its body when there is one. The invite sessions are dialog
// usages: the dialog set makes them from the answers, not this creator.
//
// Threads: the DUM thread only.

#include "sipstack/dum/BaseCreator.h"

namespace resip
{

class Contents;

class InviteSessionCreator : public BaseCreator
{
public:
   InviteSessionCreator(DialogUsageManager& dum, const NameAddr& target,
                        const SharedPtr<UserProfile>& userProfile, const Contents* initialOffer);
   bool hadInitialOffer() const noexcept { return mHadOffer; }

private:
   void advertiseReliableProvisionals();

   bool mHadOffer = false;
};

} // namespace resip
