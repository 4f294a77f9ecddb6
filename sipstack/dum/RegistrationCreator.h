#pragma once
// Builds the first REGISTER of a client registration: the address of
// record in To and From, the registrar's domain as Request-URI, the
// registration time as Expires, our Contact tagged so the registrar (and
// later we ourselves) can tell this registration's binding from others, and
// the account's extra headers.
//
// Threads: the DUM thread only.

#include "sipstack/dum/BaseCreator.h"
#include "sipstack/rutil/Data.h"

namespace resip
{

class NameAddr;

class RegistrationCreator : public BaseCreator
{
public:
   // target: the address of record to register.
   RegistrationCreator(DialogUsageManager& dum, const NameAddr& target,
                       const SharedPtr<UserProfile>& userProfile, UInt32 registrationTime);

   // The ClientRegistration the first final answer creates.
   NonDialogUsage* makeUsage(DialogUsageManager& dum, DialogSet& dialogSet,
                             const SipMessage& response) override;

   // Tags a Contact we register: "+sip.instance" (and "reg-id") from the
   // profile, otherwise a random "rinstance" URI parameter; then the
   // profile's extra Contact-URI parameters in list order, the later of two
   // equal names winning.
   static void tagContact(NameAddr& contact, const UserProfile& profile);
};

} // namespace resip
