/*
 * Builds a PUBLISH in the constructor and leaves it in mLastRequest; makeUsage later hands that
 * same message to the new ClientPublication, so the usage starts from the request as it was built
 * here.
 */
#include "sipstack/dum/PublicationCreator.h"

#include "sipstack/dum/ClientPublication.h"
#include "sipstack/dum/UserProfile.h"
#include "sipstack/stack/Contents.h"
#include "sipstack/stack/NameAddr.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/Token.h"
#include "sipstack/stack/UInt32Category.h"
#include "stackext/Log.h"

namespace resip
{

PublicationCreator::PublicationCreator(DialogUsageManager& dum, const NameAddr& target,
                                       const SharedPtr<UserProfile>& userProfile,
                                       const Contents& body, const Data& eventType,
                                       UInt32 expiresSeconds)
   : BaseCreator(dum, userProfile)
{
   NameAddr presentity(target);
   // A To tag would place the request inside an existing dialog. It goes before the copy is used,
   // because the same copy also serves as From when the profile has none.
   presentity.remove(p_tag);
   const NameAddr from =
      mUserProfile && mUserProfile->hasDefaultFrom() ? mUserProfile->getDefaultFrom() : presentity;
   makeInitialRequest(presentity, from, PUBLISH);
   SipMessage& request = *mLastRequest;
   // Nothing is ever sent back to a publisher outside the transaction.
   request.remove(h_Contacts);
   request.header(h_Event).value() = eventType;
   request.header(h_Expires).value() = expiresSeconds;
   request.setContents(&body);
   DebugLog(<< "PublicationCreator::PublicationCreator: " << request);
}

NonDialogUsage* PublicationCreator::makeUsage(DialogUsageManager& dum, DialogSet& dialogSet,
                                              const SipMessage&)
{
   // The response is not needed: the usage is built from the request alone.
   return new ClientPublication(dum, dialogSet, mLastRequest);
}

} // namespace resip
