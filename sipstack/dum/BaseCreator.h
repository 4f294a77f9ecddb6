#pragma once
// Builds the first request of a dialog set we start and keeps it: the
// usages send (and the challenge answers resend) that very object, so
// whoever holds it sees the current CSeq and credentials.
//
// The dialog set asks its creator for the usage an answer to that first
// request creates (makeUsage); each family's creator answers with its own.
//
// Threads: the DUM thread only.

#include "sipstack/rutil/SharedPtr.h"
#include "sipstack/stack/MethodTypes.h"

namespace resip
{

class DialogSet;
class DialogUsageManager;
class NameAddr;
class NonDialogUsage;
class SipMessage;
class UserProfile;

class BaseCreator
{
public:
   BaseCreator(DialogUsageManager& dum, const SharedPtr<UserProfile>& userProfile);
   virtual ~BaseCreator();
   BaseCreator(const BaseCreator&) = delete;
   BaseCreator& operator=(const BaseCreator&) = delete;

   SharedPtr<SipMessage> getLastRequest() const { return mLastRequest; }
   SharedPtr<UserProfile> getUserProfile() const { return mUserProfile; }

   // The usage a final answer to the first request creates, or nullptr
   // when this kind of set makes none (the answer is then dropped). Called
   // once, when the set has no client usage yet.
   virtual NonDialogUsage* makeUsage(DialogUsageManager& dum, DialogSet& dialogSet,
                                     const SipMessage& response);

protected:
   // Request-URI and To = target, From = from with a new tag, a new Call-ID,
   // CSeq 1, a Via with a new branch and rport, Max-Forwards 70, a Contact
   // with From's user whose host the transport fills in when sending.
   void makeInitialRequest(const NameAddr& target, const NameAddr& from, MethodTypes method);
   // The same with the profile's default From.
   void makeInitialRequest(const NameAddr& target, MethodTypes method);

   DialogUsageManager& mDum;
   SharedPtr<SipMessage> mLastRequest;
   SharedPtr<UserProfile> mUserProfile;
};

} // namespace resip
