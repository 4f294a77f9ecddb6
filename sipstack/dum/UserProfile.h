#pragma once
// An account's profile: the settings of Profile (inherited from its base,
// normally the master profile) plus what belongs to one identity only:
// digest credentials, the instance id and reg-id of the Contact, and the
// system's per-account extras: headers added to each REGISTER, parameters
// added to the registered Contact URI, and the audio and video codec
// letters.
//
// Threads: as Profile; written on the creating thread before the profile is
// handed to the user agent, afterwards only on the DUM thread.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sipstack/dum/Profile.h"

namespace resip
{

class UserProfile : public Profile
{
public:
   struct DigestCredential
   {
      DigestCredential() = default;
      DigestCredential(const Data& realm, const Data& user, const Data& password,
                       bool isPasswordA1Hash = false);

      Data realm;
      Data user;
      // The plain password, or the hex A1 when isPasswordA1Hash.
      Data password;
      bool isPasswordA1Hash = false;

      bool operator==(const DigestCredential& other) const;
   };

   // (name, value) pairs, in the order they were added.
   using NameValueList = std::vector<std::pair<Data, Data>>;

   UserProfile();
   explicit UserProfile(SharedPtr<Profile> baseProfile);
   ~UserProfile() override;

   // A plain UserProfile with every setting and addition of this one (a copy
   // made through a derived profile is a UserProfile too) and the same base.
   // Nothing mutable is shared with this profile.
   virtual SharedPtr<UserProfile> clone() const;

   // Replaces the credential of realm, or adds one.
   virtual void setDigestCredential(const Data& realm, const Data& user, const Data& password,
                                    bool isPasswordA1Hash = false);
   // The credential for realm; for an unknown realm the first one added;
   // an empty credential when there is none at all.
   virtual const DigestCredential& getDigestCredential(const Data& realm) const;
   virtual bool hasDigestCredential(const Data& realm) const;
   virtual void clearDigestCredentials();
   const std::vector<DigestCredential>& getDigestCredentials() const noexcept
   {
      return mDigestCredentials;
   }

   // "+sip.instance" on the registered Contact (RFC 5626), e.g.
   // "<urn:uuid:...>"; empty = none, and the Contact gets "rinstance".
   virtual void setInstanceId(const Data& instanceId);
   virtual const Data& getInstanceId() const;
   // "reg-id" next to the instance id; 0 = none.
   virtual void setRegId(int regId);
   virtual int getRegId() const;

   // Appends one pair per map entry in key order; the list is not cleared.
   void setXHeaders(const std::map<std::string, std::string>& headers);
   void clearXHeaders();
   const NameValueList& getXHeaders() const noexcept { return mXHeaders; }

   void setXContactUriParams(const std::map<std::string, std::string>& params);
   void clearXContactUriParams();
   const NameValueList& getXContactUriParams() const noexcept { return mXContactUriParams; }

   // One letter per codec the account allows; empty = no restriction.
   void setAudioCodecIds(const std::string& letters) { mAudioCodecIds = letters; }
   const std::string& getAudioCodecIds() const noexcept { return mAudioCodecIds; }
   void setVideoCodecIds(const std::string& letters) { mVideoCodecIds = letters; }
   const std::string& getVideoCodecIds() const noexcept { return mVideoCodecIds; }

protected:
   UserProfile(const UserProfile&) = default;
   UserProfile& operator=(const UserProfile&) = default;

private:
   std::vector<DigestCredential> mDigestCredentials;
   Data mInstanceId;
   int mRegId = 0;
   NameValueList mXHeaders;
   NameValueList mXContactUriParams;
   std::string mAudioCodecIds;
   std::string mVideoCodecIds;
};

} // namespace resip
