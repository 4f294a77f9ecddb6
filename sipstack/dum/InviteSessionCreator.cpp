#include "sipstack/dum/InviteSessionCreator.h"

#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/MasterProfile.h"
#include "sipstack/dum/UserProfile.h"
#include "sipstack/stack/Contents.h"
#include "sipstack/stack/SipMessage.h"

namespace resip
{

InviteSessionCreator::InviteSessionCreator(DialogUsageManager& dum, const NameAddr& target,
                                           const SharedPtr<UserProfile>& userProfile,
                                           const Contents* initialOffer)
   : BaseCreator(dum, userProfile)
{
   makeInitialRequest(target, INVITE);
   advertiseReliableProvisionals();
   if (initialOffer != nullptr)
   {
      mLastRequest->setContents(initialOffer);
      mHadOffer = true;
   }
}

void InviteSessionCreator::advertiseReliableProvisionals()
{
   // Any mode but Never acknowledges reliable provisionals, so the peer
   // must learn we can: 100rel joins the master profile's option tags.
   // Never puts it in Require; a peer that insists on it gets no PRACK.
   if (!mUserProfile || mUserProfile->getUacReliableProvisionalMode() == Profile::Never ||
       !mUserProfile->isAdvertisedCapability(Headers::Supported) || !mDum.getMasterProfile())
   {
      return;
   }
   const MasterProfile& master = *mDum.getMasterProfile();
   mLastRequest->remove(h_Supporteds);
   bool listed = false;
   for (const Token& tag : master.getSupportedOptionTags())
   {
      listed = listed || tag.value() == "100rel";
      mLastRequest->header(h_Supporteds).push_back(tag);
   }
   if (!listed)
   {
      mLastRequest->header(h_Supporteds).push_back(Token("100rel"));
   }
}

} // namespace resip
