#pragma once
// SIP settings with inheritance: every setting a profile does not set itself
// is read from its base profile (an account's profile falls back to the
// master profile), and from the built-in default when there is no base.
// unsetX() makes a setting inherit again; reset() does that for all of them.
//
// Profiles are shared (SharedPtr) between the module, the user agent, dialog
// sets and usages; nobody copies one behind its owner's back.
//
// Threads: written on the creating thread before the profile is handed to
// the user agent, afterwards read and written on the DUM thread only. No
// lock. A base profile must not be changed while another thread reads a
// profile built on it.

#include <optional>
#include <set>

#include "sipstack/rutil/Data.h"
#include "sipstack/rutil/SharedPtr.h"
#include "sipstack/stack/Headers.h"
#include "sipstack/stack/NameAddr.h"
#include "sipstack/stack/Uri.h"

namespace resip
{

class Profile
{
public:
   // How a UAC deals with reliable provisional responses (100rel).
   enum ReliableProvisionalMode : int
   {
      Never = 0,
      // 100rel in Supported, and PRACK only for "essential" provisionals.
      SupportedEssential = 1,
      // 100rel in Supported; every reliable provisional is acknowledged with
      // PRACK; 100rel never goes into Require.
      Supported = 2,
      // 100rel in Require.
      Required = 3
   };

   Profile();
   // Falls back to base for every setting it does not set.
   explicit Profile(SharedPtr<Profile> baseProfile);
   virtual ~Profile();

   // Copies every setting and shares the same base.
   Profile(const Profile&) = default;
   Profile& operator=(const Profile&) = default;

   // Refuses (false, logged) a base that would make the chain loop back to
   // this profile. nullptr removes the base.
   bool setBaseProfile(SharedPtr<Profile> baseProfile);
   const SharedPtr<Profile>& getBaseProfile() const noexcept { return mBaseProfile; }

   // Every setting inherits again (the system's transport key and flags too).
   virtual void reset();

   // Seconds; 0 means the profile does not register. Default 3600.
   virtual void setDefaultRegistrationTime(UInt32 secs);
   virtual UInt32 getDefaultRegistrationTime() const;
   virtual void unsetDefaultRegistrationTime();

   // Seconds before a failed registration is tried again; 0 = no retry.
   // Default 0.
   virtual void setDefaultRegistrationRetryTime(int secs);
   virtual int getDefaultRegistrationRetryTime() const;
   virtual void unsetDefaultRegistrationRetryTime();

   // The address of record: From of our requests, the AOR registered.
   virtual void setDefaultFrom(const NameAddr& from);
   virtual const NameAddr& getDefaultFrom() const;
   virtual bool hasDefaultFrom() const;
   virtual void unsetDefaultFrom();

   // Host and port that replace those of our Contact (the address a server
   // saw us at).
   virtual void setOverrideHostAndPort(const Uri& hostPort);
   virtual bool hasOverrideHostAndPort() const;
   virtual const Uri& getOverrideHostAndPort() const;
   virtual void unsetOverrideHostAndPort();

   // Requests leave through the transport bound to this port; 0 = any.
   virtual void setFixedTransportPort(int port);
   virtual int getFixedTransportPort() const;
   virtual void unsetFixedTransportPort();

   // Outbound proxy: a preloaded Route on dialog-creating and out-of-dialog
   // requests, or on every request when forced.
   virtual void setOutboundProxy(const Uri& uri);
   virtual bool hasOutboundProxy() const;
   virtual const Uri& getOutboundProxy() const;
   virtual void unsetOutboundProxy();

   virtual void setForceOutboundProxyOnAllRequestsEnabled(bool enabled);
   virtual bool getForceOutboundProxyOnAllRequestsEnabled() const;
   virtual void unsetForceOutboundProxyOnAllRequestsEnabled();

   // User-Agent header text; none by default.
   virtual void setUserAgent(const Data& userAgent);
   virtual bool hasUserAgent() const;
   virtual const Data& getUserAgent() const;
   virtual void unsetUserAgent();

   // Seconds between keep-alives on a flow; 0 = none. Defaults 30 and 180.
   virtual void setKeepAliveTimeForDatagram(int secs);
   virtual int getKeepAliveTimeForDatagram() const;
   virtual void unsetKeepAliveTimeForDatagram();
   virtual void setKeepAliveTimeForStream(int secs);
   virtual int getKeepAliveTimeForStream() const;
   virtual void unsetKeepAliveTimeForStream();

   // Capability headers (Allow, Supported, Accept, ...) put on our requests
   // and on the OPTIONS answer. Default: Allow, Supported, Accept-Encoding,
   // Accept-Language. The set is one setting: adding to an inherited set
   // starts from a copy of the inherited one.
   virtual void addAdvertisedCapability(Headers::Type header);
   virtual bool isAdvertisedCapability(Headers::Type header) const;
   virtual void clearAdvertisedCapabilities();
   virtual void unsetAdvertisedCapabilities();
   virtual const std::set<Headers::Type>& getAdvertisedCapabilities() const;

   // Default Never. A value outside 0..3 is refused and logged.
   virtual void setUacReliableProvisionalMode(ReliableProvisionalMode mode);
   virtual ReliableProvisionalMode getUacReliableProvisionalMode() const;
   virtual void unsetUacReliableProvisionalMode();

   // Seconds an outgoing INVITE may go on with provisional answers and no
   // final one before the application is told and the call is cancelled.
   // Default 180; 0 is refused and logged.
   virtual void setDefaultStaleCallTime(int secs);
   virtual int getDefaultStaleCallTime() const;
   virtual void unsetDefaultStaleCallTime();

   // The shortest session interval (seconds) we accept from a peer's
   // Session-Expires; a shorter one is answered 422 with this as Min-SE.
   // Default 90 (the least the session-timer rules allow between peers);
   // lower values are meant for tests. 0 is refused and logged.
   virtual void setMinSessionExpires(UInt32 secs);
   virtual UInt32 getMinSessionExpires() const;
   virtual void unsetMinSessionExpires();

   // Checks of incoming requests: Content-Type against the supported MIME
   // types, Content-Language against the languages, Accept against the MIME
   // types. All default on.
   virtual void setValidateContentEnabled(bool enabled);
   virtual bool validateContentEnabled() const;
   virtual void unsetValidateContentEnabled();
   virtual void setValidateContentLanguageEnabled(bool enabled);
   virtual bool validateContentLanguageEnabled() const;
   virtual void unsetValidateContentLanguageEnabled();
   virtual void setValidateAcceptEnabled(bool enabled);
   virtual bool validateAcceptEnabled() const;
   virtual void unsetValidateAcceptEnabled();

   // The "methods" parameter on the Contact of a REGISTER. Default off.
   virtual void setMethodsParamEnabled(bool enabled);
   virtual bool getMethodsParamEnabled() const;
   virtual void unsetMethodsParamEnabled();

   // The account's transport (key 0 = none) and what kind it is.
   virtual void setTransportKey(UInt32 key);
   virtual UInt32 getTransportKey() const;
   virtual void unsetTransportKey();
   virtual void setUdpTransport(bool udp);
   virtual bool isUdpTransport() const;
   virtual void unsetUdpTransport();
   virtual void setTlsTransport(bool tls);
   virtual bool isTlsTransport() const;
   virtual void unsetTlsTransport();

private:
   // A setting that is either set here or inherited.
   template <class T, class Getter>
   T inherited(const std::optional<T>& own, Getter getter, const T& fallback) const;
   template <class T, class Getter>
   const T& inheritedRef(const std::optional<T>& own, Getter getter, const T& fallback) const;

   SharedPtr<Profile> mBaseProfile;

   std::optional<UInt32> mDefaultRegistrationTime;
   std::optional<int> mDefaultRegistrationRetryTime;
   std::optional<NameAddr> mDefaultFrom;
   std::optional<Uri> mOverrideHostAndPort;
   std::optional<int> mFixedTransportPort;
   std::optional<Uri> mOutboundProxy;
   std::optional<bool> mForceOutboundProxyOnAllRequests;
   std::optional<Data> mUserAgent;
   std::optional<int> mKeepAliveTimeForDatagram;
   std::optional<int> mKeepAliveTimeForStream;
   std::optional<std::set<Headers::Type>> mAdvertisedCapabilities;
   std::optional<ReliableProvisionalMode> mUacReliableProvisionalMode;
   std::optional<int> mDefaultStaleCallTime;
   std::optional<UInt32> mMinSessionExpires;
   std::optional<bool> mValidateContent;
   std::optional<bool> mValidateContentLanguage;
   std::optional<bool> mValidateAccept;
   std::optional<bool> mMethodsParam;
   std::optional<UInt32> mTransportKey;
   std::optional<bool> mUdpTransport;
   std::optional<bool> mTlsTransport;
};

} // namespace resip
