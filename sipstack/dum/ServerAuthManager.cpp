#include "sipstack/dum/ServerAuthManager.h"

#include "sipstack/dum/UserAuthInfo.h"

namespace resip
{

ServerAuthManager::ServerAuthManager(DialogUsageManager& dum, TargetCommand::Target& target,
                                     bool challengeThirdParties, const Data& staticRealm)
   : mDum(dum), mTarget(target), mChallengeThirdParties(challengeThirdParties),
     mStaticRealm(staticRealm)
{
}

ServerAuthManager::~ServerAuthManager() = default;

ServerAuthManager::Result
ServerAuthManager::handle(SipMessage&)
{
   return Skipped;
}

std::unique_ptr<SipMessage>
ServerAuthManager::handleUserAuthInfo(UserAuthInfo&)
{
   return nullptr;
}

bool ServerAuthManager::useAuthInt() const { return false; }
bool ServerAuthManager::proxyAuthenticationMode() const { return false; }
ServerAuthManager::AsyncBool ServerAuthManager::requiresChallenge(const SipMessage&) { return True; }
bool ServerAuthManager::authorizedForThisIdentity(const Data&, const Data&, Uri&) { return true; }
const Data& ServerAuthManager::getChallengeRealm(const SipMessage&) { return mStaticRealm; }
bool ServerAuthManager::isMyRealm(const Data&) { return true; }
int ServerAuthManager::nonceExpirySeconds() const { return 3600; }

} // namespace resip
