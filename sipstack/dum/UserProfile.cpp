/*
 * Keeps the per-account settings in plain vectors and values beside the inherited Profile.
 * Credentials are searched linearly by exact realm, and their order matters because the first one
 * doubles as the fallback. The extra headers and Contact parameters share one helper that turns a
 * map into ordered pairs.
 */
#include "sipstack/dum/UserProfile.h"

namespace resip
{

namespace
{

// Existing pairs stay in front. Setting the same map twice without a clear in between lists each
// name twice.
void appendInKeyOrder(UserProfile::NameValueList& list,
                      const std::map<std::string, std::string>& entries)
{
   // std::map iterates in byte-wise ascending key order.
   for (const auto& [name, value] : entries)
   {
      list.emplace_back(Data(name), Data(value));
   }
}

} // namespace

UserProfile::DigestCredential::DigestCredential(const Data& realm_, const Data& user_,
                                                const Data& password_, bool isPasswordA1Hash_)
   : realm(realm_), user(user_), password(password_), isPasswordA1Hash(isPasswordA1Hash_)
{
}

bool UserProfile::DigestCredential::operator==(const DigestCredential& other) const
{
   return realm == other.realm && user == other.user && password == other.password &&
          isPasswordA1Hash == other.isPasswordA1Hash;
}

UserProfile::UserProfile() = default;

UserProfile::UserProfile(SharedPtr<Profile> baseProfile) : Profile(std::move(baseProfile))
{
}

UserProfile::~UserProfile() = default;

// Uses new directly because the copy constructor is protected, out of reach of a make_shared
// helper.
SharedPtr<UserProfile> UserProfile::clone() const
{
   // Slices a derived profile down to its UserProfile part on purpose.
   return SharedPtr<UserProfile>(new UserProfile(*this));
}

void UserProfile::setDigestCredential(const Data& realm, const Data& user, const Data& password,
                                      bool isPasswordA1Hash)
{
   for (DigestCredential& c : mDigestCredentials)
   {
      if (c.realm == realm)
      {
         // Overwriting in place keeps the position, so updating the first credential leaves it the
         // fallback for unknown realms.
         c = DigestCredential(realm, user, password, isPasswordA1Hash);
         return;
      }
   }
   mDigestCredentials.emplace_back(realm, user, password, isPasswordA1Hash);
}

// The reference points into the vector: adding or clearing credentials may invalidate it, so copy
// what must outlive that.
const UserProfile::DigestCredential& UserProfile::getDigestCredential(const Data& realm) const
{
   // Static, so the returned reference stays valid after the call.
   static const DigestCredential empty;
   if (mDigestCredentials.empty())
   {
      return empty;
   }
   for (const DigestCredential& c : mDigestCredentials)
   {
      if (c.realm == realm)
      {
         return c;
      }
   }
   // With credentials for realms a and b, a request for c gets a's. Use hasDigestCredential() to
   // tell an exact match from this fallback.
   return mDigestCredentials.front();
}

bool UserProfile::hasDigestCredential(const Data& realm) const
{
   for (const DigestCredential& c : mDigestCredentials)
   {
      if (c.realm == realm)
      {
         return true;
      }
   }
   return false;
}

void UserProfile::clearDigestCredentials() { mDigestCredentials.clear(); }

void UserProfile::setInstanceId(const Data& instanceId) { mInstanceId = instanceId; }
const Data& UserProfile::getInstanceId() const { return mInstanceId; }
void UserProfile::setRegId(int regId) { mRegId = regId; }
int UserProfile::getRegId() const { return mRegId; }

void UserProfile::setXHeaders(const std::map<std::string, std::string>& headers)
{
   appendInKeyOrder(mXHeaders, headers);
}
void UserProfile::clearXHeaders() { mXHeaders.clear(); }

void UserProfile::setXContactUriParams(const std::map<std::string, std::string>& params)
{
   appendInKeyOrder(mXContactUriParams, params);
}
void UserProfile::clearXContactUriParams() { mXContactUriParams.clear(); }

} // namespace resip
