#include "sipstack/dum/ClientAuthManager.h"

namespace resip
{

struct ClientAuthManager::Cache
{
};

ClientAuthManager::ClientAuthManager() : mCache(std::make_unique<Cache>()) {}

ClientAuthManager::~ClientAuthManager() = default;

bool
ClientAuthManager::handle(UserProfile&, SipMessage&, const SipMessage&)
{
   return false;
}

void
ClientAuthManager::addAuthentication(SipMessage&)
{
}

void
ClientAuthManager::dialogSetDestroyed(const DialogSetId&)
{
}

} // namespace resip
