#include "sipstack/dum/BaseCreator.h"

#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/UserProfile.h"
#include "sipstack/stack/Helper.h"
#include "sipstack/stack/NameAddr.h"
#include "sipstack/stack/SipMessage.h"

namespace resip
{

BaseCreator::BaseCreator(DialogUsageManager& dum, const SharedPtr<UserProfile>& userProfile)
   : mDum(dum), mUserProfile(userProfile)
{
}

BaseCreator::~BaseCreator() = default;

NonDialogUsage* BaseCreator::makeUsage(DialogUsageManager&, DialogSet&, const SipMessage&)
{
   return nullptr;
}

void BaseCreator::makeInitialRequest(const NameAddr& target, MethodTypes method)
{
   makeInitialRequest(target, mUserProfile ? mUserProfile->getDefaultFrom() : NameAddr(), method);
}

void BaseCreator::makeInitialRequest(const NameAddr& target, const NameAddr& from,
                                     MethodTypes method)
{
   NameAddr fromWithTag(from);
   // A From the profile holds may carry a tag from an earlier use; every
   // dialog set needs its own.
   fromWithTag.param(p_tag) = Helper::computeTag(Helper::tagSize);

   // The host stays empty so the transport that sends fills in its own
   // address and port.
   NameAddr contact;
   contact.uri().scheme() = from.uri().scheme().empty() ? Data("sip") : from.uri().scheme();
   contact.uri().user() = from.uri().user();

   std::unique_ptr<SipMessage> request = Helper::makeRequest(target, fromWithTag, contact, method);
   Via& via = request->header(h_Vias).front();
   via.param(p_rport);
   mLastRequest = SharedPtr<SipMessage>(request.release());
}

} // namespace resip
