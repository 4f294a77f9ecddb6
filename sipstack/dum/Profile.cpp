/*
 * Stores account settings as optional values and resolves each one along a chain of base profiles.
 * A getter returns the profile's own value if set, else asks the base through the same getter, and
 * the profile at the end of the chain supplies the built-in default. Setting a value therefore
 * hides the base's, and unsetting it makes the base's visible again. The lookup recurses from
 * profile to profile, so it depends on setBaseProfile keeping the chain free of loops.
 */
#include "sipstack/dum/Profile.h"

#include "stackext/Log.h"

namespace resip
{

namespace
{

// The empty fallbacks are function-local statics because getters hand them out by reference; a
// temporary would be destroyed before the caller could read it.
const NameAddr& emptyNameAddr()
{
   static const NameAddr empty;
   return empty;
}

const Uri& emptyUri()
{
   static const Uri empty;
   return empty;
}

// Applies just while no profile in the chain has a capability set of its own.
const std::set<Headers::Type>& defaultCapabilities()
{
   static const std::set<Headers::Type> defaults{Headers::Allow, Headers::Supported,
                                                 Headers::AcceptEncoding,
                                                 Headers::AcceptLanguage};
   return defaults;
}

} // namespace

Profile::Profile() = default;

Profile::Profile(SharedPtr<Profile> baseProfile)
{
   setBaseProfile(std::move(baseProfile));
}

Profile::~Profile() = default;

// Walks from the proposed base to the end of its chain, looking for this profile. If A already has
// base B, then B.setBaseProfile(A) visits A, then B, and is refused: the old base stays and the
// result is false. Without this, looking up a value that neither has set would recurse forever. A
// null base is accepted and detaches the profile, leaving its own values and the built-in
// defaults.
bool Profile::setBaseProfile(SharedPtr<Profile> baseProfile)
{
   for (const Profile* p = baseProfile.get(); p != nullptr; p = p->mBaseProfile.get())
   {
      if (p == this)
      {
         WarningLog(<< "Profile::setBaseProfile: refused, the base chain would loop back to this profile");
         return false;
      }
   }
   mBaseProfile = std::move(baseProfile);
   return true;
}

// Presence decides, not the value: an explicit 0 or false counts as set and hides the base. The
// fallback is reached just at a profile without a base. With the datagram keep-alive time unset
// here and 45 in the base the result is 45; unset in both it is 30. Returning by value lets
// callers pass a temporary as fallback.
template <class T, class Getter>
T Profile::inherited(const std::optional<T>& own, Getter getter, const T& fallback) const
{
   if (own)
   {
      return *own;
   }
   if (mBaseProfile)
   {
      return ((*mBaseProfile).*getter)();
   }
   return fallback;
}

// Same lookup as inherited(), but without a copy. The reference points into the profile that holds
// the value, possibly a base, or to the fallback, which must therefore outlive the call. Do not
// keep it across a set, unset or reset of that value, or beyond the life of the profile that holds
// it.
template <class T, class Getter>
const T& Profile::inheritedRef(const std::optional<T>& own, Getter getter, const T& fallback) const
{
   if (own)
   {
      return *own;
   }
   if (mBaseProfile)
   {
      return ((*mBaseProfile).*getter)();
   }
   return fallback;
}

// Clears this profile's own values but keeps mBaseProfile, so the getters then read through to the
// base. A newly added optional setting needs a line here too, or it would survive a reset.
void Profile::reset()
{
   mDefaultRegistrationTime.reset();
   mDefaultRegistrationRetryTime.reset();
   mDefaultFrom.reset();
   mOverrideHostAndPort.reset();
   mFixedTransportPort.reset();
   mOutboundProxy.reset();
   mForceOutboundProxyOnAllRequests.reset();
   mUserAgent.reset();
   mKeepAliveTimeForDatagram.reset();
   mKeepAliveTimeForStream.reset();
   mAdvertisedCapabilities.reset();
   mUacReliableProvisionalMode.reset();
   mDefaultStaleCallTime.reset();
   mMinSessionExpires.reset();
   mValidateContent.reset();
   mValidateContentLanguage.reset();
   mValidateAccept.reset();
   mMethodsParam.reset();
   mTransportKey.reset();
   mUdpTransport.reset();
   mTlsTransport.reset();
}

// Registration ------------------------------------------------------------

void Profile::setDefaultRegistrationTime(UInt32 secs) { mDefaultRegistrationTime = secs; }
UInt32 Profile::getDefaultRegistrationTime() const
{
   // The default is one hour, in seconds.
   return inherited(mDefaultRegistrationTime, &Profile::getDefaultRegistrationTime, UInt32{3600});
}
void Profile::unsetDefaultRegistrationTime() { mDefaultRegistrationTime.reset(); }

void Profile::setDefaultRegistrationRetryTime(int secs) { mDefaultRegistrationRetryTime = secs; }
int Profile::getDefaultRegistrationRetryTime() const
{
   // A result of 0 can mean either that nothing was set or that 0 was set explicitly.
   return inherited(mDefaultRegistrationRetryTime, &Profile::getDefaultRegistrationRetryTime, 0);
}
void Profile::unsetDefaultRegistrationRetryTime() { mDefaultRegistrationRetryTime.reset(); }

// Addresses ---------------------------------------------------------------

void Profile::setDefaultFrom(const NameAddr& from) { mDefaultFrom = from; }
const NameAddr& Profile::getDefaultFrom() const
{
   return inheritedRef(mDefaultFrom, &Profile::getDefaultFrom, emptyNameAddr());
}
bool Profile::hasDefaultFrom() const
{
   // Follows the same chain as the getter. It tells a configured address from the empty one that
   // getDefaultFrom returns when no profile has any.
   return mDefaultFrom.has_value() || (mBaseProfile && mBaseProfile->hasDefaultFrom());
}
void Profile::unsetDefaultFrom() { mDefaultFrom.reset(); }

void Profile::setOverrideHostAndPort(const Uri& hostPort) { mOverrideHostAndPort = hostPort; }
bool Profile::hasOverrideHostAndPort() const
{
   // True if this profile or a base has a value. Unsetting it here can thus still leave true, with
   // the base's value in effect.
   return mOverrideHostAndPort.has_value() ||
          (mBaseProfile && mBaseProfile->hasOverrideHostAndPort());
}
const Uri& Profile::getOverrideHostAndPort() const
{
   return inheritedRef(mOverrideHostAndPort, &Profile::getOverrideHostAndPort, emptyUri());
}
void Profile::unsetOverrideHostAndPort() { mOverrideHostAndPort.reset(); }

void Profile::setFixedTransportPort(int port) { mFixedTransportPort = port; }
int Profile::getFixedTransportPort() const
{
   return inherited(mFixedTransportPort, &Profile::getFixedTransportPort, 0);
}
void Profile::unsetFixedTransportPort() { mFixedTransportPort.reset(); }

void Profile::setOutboundProxy(const Uri& uri) { mOutboundProxy = uri; }
bool Profile::hasOutboundProxy() const
{
   return mOutboundProxy.has_value() || (mBaseProfile && mBaseProfile->hasOutboundProxy());
}
const Uri& Profile::getOutboundProxy() const
{
   // Returns an empty Uri when no proxy is set in the chain, so ask hasOutboundProxy() before
   // using the result.
   return inheritedRef(mOutboundProxy, &Profile::getOutboundProxy, emptyUri());
}
void Profile::unsetOutboundProxy() { mOutboundProxy.reset(); }

void Profile::setForceOutboundProxyOnAllRequestsEnabled(bool enabled)
{
   mForceOutboundProxyOnAllRequests = enabled;
}
bool Profile::getForceOutboundProxyOnAllRequestsEnabled() const
{
   // An account can set false to opt out of a base that says true; unsetting it would bring back
   // the true.
   return inherited(mForceOutboundProxyOnAllRequests,
                    &Profile::getForceOutboundProxyOnAllRequestsEnabled, false);
}
void Profile::unsetForceOutboundProxyOnAllRequestsEnabled()
{
   mForceOutboundProxyOnAllRequests.reset();
}

void Profile::setUserAgent(const Data& userAgent) { mUserAgent = userAgent; }
bool Profile::hasUserAgent() const
{
   return mUserAgent.has_value() || (mBaseProfile && mBaseProfile->hasUserAgent());
}
const Data& Profile::getUserAgent() const
{
   // An explicitly set empty string still counts as set: hasUserAgent() is then true and the
   // base's text stays hidden.
   return inheritedRef(mUserAgent, &Profile::getUserAgent, Data::Empty);
}
void Profile::unsetUserAgent() { mUserAgent.reset(); }

// Keep-alive --------------------------------------------------------------

void Profile::setKeepAliveTimeForDatagram(int secs) { mKeepAliveTimeForDatagram = secs; }
int Profile::getKeepAliveTimeForDatagram() const
{
   // The setter stores its argument unchecked, so zero and negative values come back from here as
   // they were given.
   return inherited(mKeepAliveTimeForDatagram, &Profile::getKeepAliveTimeForDatagram, 30);
}
void Profile::unsetKeepAliveTimeForDatagram() { mKeepAliveTimeForDatagram.reset(); }

void Profile::setKeepAliveTimeForStream(int secs) { mKeepAliveTimeForStream = secs; }
int Profile::getKeepAliveTimeForStream() const
{
   // Kept apart from the datagram time: setting one does not affect the other, and the stream
   // default is six times as long.
   return inherited(mKeepAliveTimeForStream, &Profile::getKeepAliveTimeForStream, 180);
}
void Profile::unsetKeepAliveTimeForStream() { mKeepAliveTimeForStream.reset(); }

// Capabilities ------------------------------------------------------------

void Profile::addAdvertisedCapability(Headers::Type header)
{
   // Refuses the values outside the real header types, so they never enter the set.
   if (header == Headers::UNKNOWN || header >= Headers::MAX_HEADERS)
   {
      WarningLog(<< "Profile::addAdvertisedCapability: ignored header type " << int(header));
      return;
   }
   // The first addition copies the set in effect, so the new header extends the inherited ones
   // instead of replacing them. Adding one header to an untouched profile without a base gives the
   // four defaults plus that header. From then on, changes to the base's set no longer show
   // through here.
   if (!mAdvertisedCapabilities)
   {
      mAdvertisedCapabilities = getAdvertisedCapabilities();
   }
   mAdvertisedCapabilities->insert(header);
}
bool Profile::isAdvertisedCapability(Headers::Type header) const
{
   return getAdvertisedCapabilities().count(header) != 0;
}
// Stores an empty set, which counts as set: nothing is advertised, and neither the base nor the
// defaults apply. A later addAdvertisedCapability starts from this empty set.
void Profile::clearAdvertisedCapabilities() { mAdvertisedCapabilities.emplace(); }
// Unlike clearing, this returns to the base's set or the defaults.
void Profile::unsetAdvertisedCapabilities() { mAdvertisedCapabilities.reset(); }
const std::set<Headers::Type>& Profile::getAdvertisedCapabilities() const
{
   return inheritedRef(mAdvertisedCapabilities, &Profile::getAdvertisedCapabilities,
                       defaultCapabilities());
}

void Profile::setUacReliableProvisionalMode(ReliableProvisionalMode mode)
{
   // The range test relies on Never being the lowest and Required the highest mode of the enum. A
   // refused mode leaves the former setting in place.
   if (mode < Never || mode > Required)
   {
      WarningLog(<< "Profile::setUacReliableProvisionalMode: ignored mode " << int(mode));
      return;
   }
   mUacReliableProvisionalMode = mode;
}
Profile::ReliableProvisionalMode Profile::getUacReliableProvisionalMode() const
{
   return inherited(mUacReliableProvisionalMode, &Profile::getUacReliableProvisionalMode, Never);
}
void Profile::unsetUacReliableProvisionalMode() { mUacReliableProvisionalMode.reset(); }

void Profile::setDefaultStaleCallTime(int secs)
{
   // A refused value does not unset anything: after 60, a call with 0 still leaves 60.
   if (secs <= 0)
   {
      WarningLog(<< "Profile::setDefaultStaleCallTime: ignored " << secs);
      return;
   }
   mDefaultStaleCallTime = secs;
}
int Profile::getDefaultStaleCallTime() const
{
   return inherited(mDefaultStaleCallTime, &Profile::getDefaultStaleCallTime, 180);
}
void Profile::unsetDefaultStaleCallTime() { mDefaultStaleCallTime.reset(); }

void Profile::setMinSessionExpires(UInt32 secs)
{
   // The argument is unsigned, so 0 is the one value to refuse; the earlier setting then stays.
   if (secs == 0)
   {
      WarningLog(<< "Profile::setMinSessionExpires: ignored 0");
      return;
   }
   mMinSessionExpires = secs;
}
UInt32 Profile::getMinSessionExpires() const
{
   // 90 seconds is also the smallest Min-SE that the SIP session timer standard allows, but the
   // setter accepts lower values.
   return inherited(mMinSessionExpires, &Profile::getMinSessionExpires, UInt32(90));
}
void Profile::unsetMinSessionExpires() { mMinSessionExpires.reset(); }

// Validation --------------------------------------------------------------

void Profile::setValidateContentEnabled(bool enabled) { mValidateContent = enabled; }
bool Profile::validateContentEnabled() const
{
   // The three validation switches default to true, so a check is turned off just by an explicit
   // false somewhere in the chain.
   return inherited(mValidateContent, &Profile::validateContentEnabled, true);
}
void Profile::unsetValidateContentEnabled() { mValidateContent.reset(); }

void Profile::setValidateContentLanguageEnabled(bool enabled) { mValidateContentLanguage = enabled; }
bool Profile::validateContentLanguageEnabled() const
{
   return inherited(mValidateContentLanguage, &Profile::validateContentLanguageEnabled, true);
}
void Profile::unsetValidateContentLanguageEnabled() { mValidateContentLanguage.reset(); }

void Profile::setValidateAcceptEnabled(bool enabled) { mValidateAccept = enabled; }
bool Profile::validateAcceptEnabled() const
{
   // Each validation switch is looked up on its own: an account may override this one and still
   // inherit the other two.
   return inherited(mValidateAccept, &Profile::validateAcceptEnabled, true);
}
void Profile::unsetValidateAcceptEnabled() { mValidateAccept.reset(); }

void Profile::setMethodsParamEnabled(bool enabled) { mMethodsParam = enabled; }
bool Profile::getMethodsParamEnabled() const
{
   // Off unless a profile in the chain turns it on, unlike the validation switches above.
   return inherited(mMethodsParam, &Profile::getMethodsParamEnabled, false);
}
void Profile::unsetMethodsParamEnabled() { mMethodsParam.reset(); }

// The account's transport -------------------------------------------------

void Profile::setTransportKey(UInt32 key) { mTransportKey = key; }
UInt32 Profile::getTransportKey() const
{
   // 0 is what callers get when no profile in the chain names a transport.
   return inherited(mTransportKey, &Profile::getTransportKey, UInt32{0});
}
void Profile::unsetTransportKey() { mTransportKey.reset(); }

void Profile::setUdpTransport(bool udp) { mUdpTransport = udp; }
bool Profile::isUdpTransport() const
{
   return inherited(mUdpTransport, &Profile::isUdpTransport, false);
}
void Profile::unsetUdpTransport() { mUdpTransport.reset(); }

void Profile::setTlsTransport(bool tls) { mTlsTransport = tls; }
bool Profile::isTlsTransport() const
{
   // Independent of the UDP flag: setting or unsetting one leaves the other as it was, and both
   // read false by default.
   return inherited(mTlsTransport, &Profile::isTlsTransport, false);
}
void Profile::unsetTlsTransport() { mTlsTransport.reset(); }

} // namespace resip
