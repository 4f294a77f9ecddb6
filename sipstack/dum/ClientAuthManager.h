#pragma once
// Answers digest challenges (401 / 407) to the requests our usages send,
// with the credentials of the request's user profile, and pre-authorises
// later requests of the same dialog set with the challenge it last answered.
//
// One answer per challenge: a second challenge for the same realm and nonce
// after we answered it means the credential is wrong, and the failure goes
// to the usage. A challenge with stale=true, or a new nonce, may be answered
// again. Passwords and A1 hashes never reach the log.
//
// Threads: the DUM thread only (DialogUsageManager owns it and calls it from
// process).

#include <memory>

namespace resip
{

class DialogSetId;
class SipMessage;
class UserProfile;

class ClientAuthManager
{
public:
   ClientAuthManager();
   virtual ~ClientAuthManager();

   ClientAuthManager(const ClientAuthManager&) = delete;
   ClientAuthManager& operator=(const ClientAuthManager&) = delete;

   // response is a 401 or 407 to origRequest. True when origRequest now
   // carries a credential for each challenge we can answer and should be
   // sent again (the caller gives it a new CSeq and branch); false when the
   // failure belongs to the usage.
   virtual bool handle(UserProfile& profile, SipMessage& origRequest, const SipMessage& response);
   // Adds the credentials of the dialog set's last answered challenges to a
   // new request of that dialog set (next nonce count); nothing when there
   // is none.
   virtual void addAuthentication(SipMessage& request);
   // Forgets the dialog set's challenges.
   virtual void dialogSetDestroyed(const DialogSetId& id);

private:
   struct Cache;
   std::unique_ptr<Cache> mCache;
};

} // namespace resip
