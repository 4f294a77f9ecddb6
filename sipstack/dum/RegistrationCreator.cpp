/*
 * Builds a REGISTER in the constructor, in an order that matters: makeInitialRequest fills
 * mLastRequest, the Request-URI is then cut down to the domain, and the Contact is tagged last,
 * once it exists. tagContact is static and works only on the Contact and profile it is given.
 * makeUsage passes the finished request on to the ClientRegistration.
 */
#include "sipstack/dum/RegistrationCreator.h"

#include "sipstack/dum/ClientRegistration.h"
#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/MasterProfile.h"
#include "sipstack/dum/UserProfile.h"
#include "sipstack/rutil/Random.h"
#include "sipstack/stack/ExtensionParameter.h"
#include "sipstack/stack/NameAddr.h"
#include "sipstack/stack/RequestLine.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/Token.h"
#include "stackext/Log.h"

namespace resip
{

RegistrationCreator::RegistrationCreator(DialogUsageManager& dum, const NameAddr& target,
                                         const SharedPtr<UserProfile>& userProfile,
                                         UInt32 registrationTime)
   : BaseCreator(dum, userProfile)
{
   // To and From name the address of record; a registrar is addressed by
   // its domain alone.
   NameAddr aor(target);
   aor.remove(p_tag);
   makeInitialRequest(aor, aor, REGISTER);
   SipMessage& request = *mLastRequest;
   Uri& requestUri = request.header(h_RequestLine).uri();
   requestUri.user() = Data::Empty;
   requestUri.password() = Data::Empty;
   request.header(h_Expires).value() = registrationTime;

   if (mUserProfile && !request.header(h_Contacts).empty())
   {
      NameAddr& contact = request.header(h_Contacts).front();
      tagContact(contact, *mUserProfile);
      const SharedPtr<MasterProfile>& master = mDum.getMasterProfile();
      if (mUserProfile->getMethodsParamEnabled() && master)
      {
         contact.param(ExtensionParameter("methods")) =
            Data("\"") + master->getAllowedMethodsData() + "\"";
      }
      // The same two conditions make tagContact write reg-id, so the option tags and the parameter
      // appear together. With an instance id and reg-id 1 both are sent; with reg-id 0 neither is.
      if (!mUserProfile->getInstanceId().empty() && mUserProfile->getRegId() != 0)
      {
         // A registration with a reg-id asks for outbound flows, which needs
         // the registrar's Path support as well.
         request.header(h_Supporteds).push_back(Token("outbound"));
         request.header(h_Supporteds).push_back(Token("path"));
      }
      for (const auto& [name, value] : mUserProfile->getXHeaders())
      {
         request.addHeaderValue(name, value);
      }
   }
   DebugLog(<< "RegistrationCreator::RegistrationCreator: " << request);
}

NonDialogUsage* RegistrationCreator::makeUsage(DialogUsageManager& dum, DialogSet& dialogSet,
                                               const SipMessage&)
{
   return new ClientRegistration(dum, dialogSet, mLastRequest);
}

void RegistrationCreator::tagContact(NameAddr& contact, const UserProfile& profile)
{
   // An instance id already identifies the binding, so the random parameter is used only without
   // one. A reg-id without an instance id is ignored.
   if (!profile.getInstanceId().empty())
   {
      contact.param(p_instance) = profile.getInstanceId();
      if (profile.getRegId() != 0)
      {
         contact.param(p_regid) = static_cast<UInt32>(profile.getRegId());
      }
   }
   else if (!contact.uri().exists(p_rinstance))
   {
      // An rinstance already in the URI is kept, so tagging the same Contact twice does not change
      // which binding it names.
      contact.uri().param(p_rinstance) = Random::getRandomHex(8);
   }
   for (const auto& [name, value] : profile.getXContactUriParams())
   {
      contact.uri().param(ExtensionParameter(name)) = value;
   }
}

} // namespace resip
