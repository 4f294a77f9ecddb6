/*
 * Builds and prints the message that carries the result of a credential lookup; the constructors
 * differ in whether the mode is derived from the A1 or given by the caller.
 */
#include "sipstack/dum/UserAuthInfo.h"

namespace resip
{

namespace
{
const char* modeName(UserAuthInfo::InfoMode mode)
{
   switch (mode)
   {
   case UserAuthInfo::UserUnknown:
      return "UserUnknown";
   case UserAuthInfo::RetrievedA1:
      return "RetrievedA1";
   case UserAuthInfo::Stale:
      return "Stale";
   case UserAuthInfo::DigestAccepted:
      return "DigestAccepted";
   case UserAuthInfo::DigestNotAccepted:
      return "DigestNotAccepted";
   case UserAuthInfo::Error:
      return "Error";
   }
   // Reached only by a value outside the enum. The switch has no default case, so a compiler can
   // warn when a new enumerator is left out.
   return "?";
}
} // namespace

UserAuthInfo::UserAuthInfo(const Data& user, const Data& realm, const Data& a1,
                           const Data& transactionId)
   : mUser(user),
     mRealm(realm),
     mA1(a1),
     mTransactionId(transactionId),
     mMode(a1.empty() ? UserUnknown : RetrievedA1)
{
}

// mA1 stays empty here whatever the mode is, so RetrievedA1 passed this way comes without a hash.
UserAuthInfo::UserAuthInfo(const Data& user, const Data& realm, InfoMode mode,
                           const Data& transactionId)
   : mUser(user), mRealm(realm), mTransactionId(transactionId), mMode(mode)
{
}

UserAuthInfo::~UserAuthInfo() = default;

EncodeStream&
UserAuthInfo::encode(EncodeStream& str) const
{
   return encodeBrief(str);
}

EncodeStream&
UserAuthInfo::encodeBrief(EncodeStream& str) const
{
   // The A1 is a password equivalent: it never goes into a log line.
   return str << "UserAuthInfo " << mUser << "@" << mRealm << " " << modeName(mMode)
              << " tid=" << mTransactionId;
}

} // namespace resip
