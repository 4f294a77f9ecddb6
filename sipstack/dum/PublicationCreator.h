#pragma once
// Builds the first PUBLISH of a publication: the presentity (target) as
// Request-URI and To, the profile's default From (the target when the
// profile has none), the event package in Event, the asked expiry in
// Expires and the document as body. A PUBLISH makes no dialog, so it has no
// Contact.
//
// Threads: the DUM thread only.

#include "sipstack/dum/BaseCreator.h"
#include "sipstack/rutil/Data.h"

namespace resip
{

class Contents;
class NameAddr;

class PublicationCreator : public BaseCreator
{
public:
   PublicationCreator(DialogUsageManager& dum, const NameAddr& target,
                      const SharedPtr<UserProfile>& userProfile, const Contents& body,
                      const Data& eventType, UInt32 expiresSeconds);

   // The ClientPublication the first final answer creates.
   NonDialogUsage* makeUsage(DialogUsageManager& dum, DialogSet& dialogSet,
                             const SipMessage& response) override;
};

} // namespace resip
