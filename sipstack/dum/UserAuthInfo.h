#pragma once
// The answer to a ServerAuthManager's credential request: the A1 hash of the
// user in the realm (empty when there is no such user or credential), keyed
// by the transaction id the manager gave with its request. Posted into the
// DUM's fifo, which hands it back to the ServerAuthManager.
//
// Threads: made by whichever thread answers the credential request; after
// the post it belongs to the DUM thread.

#include "sipstack/rutil/Data.h"
#include "sipstack/stack/ApplicationMessage.h"

namespace resip
{

class UserAuthInfo : public ApplicationMessage
{
public:
   enum InfoMode
   {
      UserUnknown,       // no such user, or no credential for it
      RetrievedA1,       // the A1 was found
      Stale,             // the credential was right but its nonce is too old
      DigestAccepted,    // the digest was checked and is right
      DigestNotAccepted, // the digest was checked and is wrong
      Error              // the credential store could not answer
   };

   // The mode is RetrievedA1, or UserUnknown when a1 is empty.
   UserAuthInfo(const Data& user, const Data& realm, const Data& a1, const Data& transactionId);
   UserAuthInfo(const Data& user, const Data& realm, InfoMode mode, const Data& transactionId);
   ~UserAuthInfo() override;

   const Data& getUser() const noexcept { return mUser; }
   const Data& getRealm() const noexcept { return mRealm; }
   const Data& getA1() const noexcept { return mA1; }
   const Data& getTransactionId() const noexcept { return mTransactionId; }
   InfoMode getMode() const noexcept { return mMode; }
   void setMode(InfoMode mode) noexcept { mMode = mode; }

   Message* clone() const override { return new UserAuthInfo(*this); }
   // "UserAuthInfo user@realm mode tid=..." (never the A1).
   EncodeStream& encode(EncodeStream& str) const override;
   EncodeStream& encodeBrief(EncodeStream& str) const override;

private:
   UserAuthInfo(const UserAuthInfo&) = default;

   Data mUser;
   Data mRealm;
   Data mA1;
   Data mTransactionId;
   InfoMode mMode;
};

} // namespace resip
