/*
 * Tests how a Profile finds a setting: its own value if set, otherwise that of its base profile,
 * and at the end of the chain a built-in default. Every setting is described by a row in kSettings
 * with functions to set, unset and read it, so the same steps can run over the whole table. Chain
 * supplies a base and a child for these steps. The later tests cover longer chains, the capability
 * set, and input that must be refused. A new setting is covered by adding a row.
 */
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "sipstack/dum/Profile.h"

using namespace resip;

namespace
{

// One setting seen through strings, so every kind fits one table.
struct Setting
{
   const char* name;
   // The two variants must give different text through read, and variant 0 must also differ from
   // builtIn; otherwise the test could not tell which level answered.
   std::function<void(Profile&, int variant)> set;
   std::function<void(Profile&)> unset;
   std::function<std::string(const Profile&)> read;
   // What read gives when neither the profile nor its base has a value.
   std::string builtIn;
};

// Encodes the parsed value back into text, so that addresses can be compared as strings.
std::string text(const ParserCategory& c)
{
   std::ostringstream os;
   c.encode(os);
   return os.str();
}

std::string capabilities(const Profile& p)
{
   std::string out;
   for (Headers::Type t : p.getAdvertisedCapabilities())
   {
      // The comma follows each name, the last one too, which is why the expected text in the table
      // ends with one.
      out += Headers::getHeaderName(t).str() + ",";
   }
   return out;
}

// variant 0 is what the base gets, 1 what the child gets.
const Setting kSettings[] = {
   {"defaultRegistrationTime", [](Profile& p, int v) { p.setDefaultRegistrationTime(v ? 300 : 0); },
    [](Profile& p) { p.unsetDefaultRegistrationTime(); },
    [](const Profile& p) { return std::to_string(p.getDefaultRegistrationTime()); }, "3600"},
   {"defaultRegistrationRetryTime",
    [](Profile& p, int v) { p.setDefaultRegistrationRetryTime(v ? 120 : 45); },
    [](Profile& p) { p.unsetDefaultRegistrationRetryTime(); },
    [](const Profile& p) { return std::to_string(p.getDefaultRegistrationRetryTime()); }, "0"},
   {"defaultFrom",
    [](Profile& p, int v) { p.setDefaultFrom(NameAddr(v ? "\"Bob\" <sip:bob@b.example>" : "<sip:a@a.example>")); },
    [](Profile& p) { p.unsetDefaultFrom(); },
    [](const Profile& p) {
       // The address is read only after hasDefaultFrom() has said yes; with no value at either
       // level the row reads "none".
       return p.hasDefaultFrom() ? "has " + p.getDefaultFrom().displayName().str() + " " + text(p.getDefaultFrom().uri())
                                 : std::string("none");
    },
    "none"},
   {"overrideHostAndPort",
    [](Profile& p, int v) { p.setOverrideHostAndPort(Uri(v ? "sip:198.51.100.7:5090" : "sip:192.0.2.1:5060")); },
    [](Profile& p) { p.unsetOverrideHostAndPort(); },
    [](const Profile& p) {
       // Puts the has-flag and the value into one string, so both must follow the same level.
       // Without a value the getter still returns a Uri, with port 0, hence "none :0".
       return (p.hasOverrideHostAndPort() ? "has " : "none ") + p.getOverrideHostAndPort().host().str() +
              ":" + std::to_string(p.getOverrideHostAndPort().port());
    },
    "none :0"},
   {"fixedTransportPort", [](Profile& p, int v) { p.setFixedTransportPort(v ? 5070 : 5080); },
    [](Profile& p) { p.unsetFixedTransportPort(); },
    [](const Profile& p) { return std::to_string(p.getFixedTransportPort()); }, "0"},
   {"outboundProxy",
    [](Profile& p, int v) { p.setOutboundProxy(Uri(v ? "sip:proxy.b.example;lr" : "sip:proxy.a.example")); },
    [](Profile& p) { p.unsetOutboundProxy(); },
    [](const Profile& p) { return (p.hasOutboundProxy() ? "has " : "none ") + p.getOutboundProxy().host().str(); },
    "none "},
   {"forceOutboundProxy",
    [](Profile& p, int v) { p.setForceOutboundProxyOnAllRequestsEnabled(v == 0); },
    [](Profile& p) { p.unsetForceOutboundProxyOnAllRequestsEnabled(); },
    [](const Profile& p) { return std::to_string(p.getForceOutboundProxyOnAllRequestsEnabled()); }, "0"},
   {"userAgent", [](Profile& p, int v) { p.setUserAgent(v ? "Child UA" : "Base UA"); },
    [](Profile& p) { p.unsetUserAgent(); },
    [](const Profile& p) { return (p.hasUserAgent() ? "has " : "none ") + p.getUserAgent().str(); }, "none "},
   {"keepAliveDatagram", [](Profile& p, int v) { p.setKeepAliveTimeForDatagram(v ? 15 : 0); },
    [](Profile& p) { p.unsetKeepAliveTimeForDatagram(); },
    [](const Profile& p) { return std::to_string(p.getKeepAliveTimeForDatagram()); }, "30"},
   {"keepAliveStream", [](Profile& p, int v) { p.setKeepAliveTimeForStream(v ? 60 : 90); },
    [](Profile& p) { p.unsetKeepAliveTimeForStream(); },
    [](const Profile& p) { return std::to_string(p.getKeepAliveTimeForStream()); }, "180"},
   {"advertisedCapabilities",
    [](Profile& p, int v) {
       // Clearing first makes the set the profile's own. Without it the child would start from a
       // copy of the base's set and read both Allow and Accept instead of Accept alone.
       p.clearAdvertisedCapabilities();
       p.addAdvertisedCapability(v ? Headers::Accept : Headers::Allow);
    },
    [](Profile& p) { p.unsetAdvertisedCapabilities(); }, capabilities,
    "Accept-Encoding,Accept-Language,Allow,Supported,"},
   {"uacReliableProvisionalMode",
    [](Profile& p, int v) { p.setUacReliableProvisionalMode(v ? Profile::Supported : Profile::Required); },
    [](Profile& p) { p.unsetUacReliableProvisionalMode(); },
    [](const Profile& p) { return std::to_string(p.getUacReliableProvisionalMode()); }, "0"},
   {"validateContent", [](Profile& p, int v) { p.setValidateContentEnabled(v == 1); },
    [](Profile& p) { p.unsetValidateContentEnabled(); },
    [](const Profile& p) { return std::to_string(p.validateContentEnabled()); }, "1"},
   {"validateContentLanguage", [](Profile& p, int v) { p.setValidateContentLanguageEnabled(v == 1); },
    [](Profile& p) { p.unsetValidateContentLanguageEnabled(); },
    [](const Profile& p) { return std::to_string(p.validateContentLanguageEnabled()); }, "1"},
   {"validateAccept", [](Profile& p, int v) { p.setValidateAcceptEnabled(v == 1); },
    [](Profile& p) { p.unsetValidateAcceptEnabled(); },
    [](const Profile& p) { return std::to_string(p.validateAcceptEnabled()); }, "1"},
   {"methodsParam", [](Profile& p, int v) { p.setMethodsParamEnabled(v == 0); },
    [](Profile& p) { p.unsetMethodsParamEnabled(); },
    [](const Profile& p) { return std::to_string(p.getMethodsParamEnabled()); }, "0"},
   {"transportKey", [](Profile& p, int v) { p.setTransportKey(v ? 52 : 51); },
    [](Profile& p) { p.unsetTransportKey(); },
    [](const Profile& p) { return std::to_string(p.getTransportKey()); }, "0"},
   {"udpTransport", [](Profile& p, int v) { p.setUdpTransport(v == 0); },
    [](Profile& p) { p.unsetUdpTransport(); },
    [](const Profile& p) { return std::to_string(p.isUdpTransport()); }, "0"},
   {"tlsTransport", [](Profile& p, int v) { p.setTlsTransport(v == 0); },
    [](Profile& p) { p.unsetTlsTransport(); },
    [](const Profile& p) { return std::to_string(p.isTlsTransport()); }, "0"},
};

// Members are built in the order they are declared, so base has to stand above child, which takes
// it in its initialiser.
struct Chain
{
   SharedPtr<Profile> base = std::make_shared<Profile>();
   Profile child{base};
};

} // namespace

TEST(ProfileFallback, EachSettingInheritsOverridesAndInheritsAgain)
{
   for (const Setting& s : kSettings)
   {
      SCOPED_TRACE(s.name);
      // A new pair for each row, so nothing set for one setting can leak into the next.
      Chain c;
      EXPECT_EQ(s.read(c.child), s.builtIn) << "no value anywhere: the built-in default";

      // For defaultRegistrationTime the steps read: 3600 built in, 0 once the base is set, 300
      // once the child is set, 0 again after the child's unset, and 3600 after both are unset.
      s.set(*c.base, 0);
      const std::string baseValue = s.read(*c.base);
      EXPECT_NE(baseValue, s.builtIn) << "table row must change the value";
      EXPECT_EQ(s.read(c.child), baseValue) << "unset reads the base";

      s.set(c.child, 1);
      const std::string ownValue = s.read(c.child);
      // For an on/off setting the child's value equals the built-in one: udpTransport goes 0, then
      // 1 from the base, then 0 from the child. The child must therefore remember that it was set,
      // not merely compare with the default.
      EXPECT_NE(ownValue, baseValue);
      EXPECT_EQ(s.read(*c.base), baseValue) << "setting the child leaves the base alone";

      s.unset(c.child);
      EXPECT_EQ(s.read(c.child), baseValue) << "unset inherits again";

      // A later change of the base shows through, it was not copied.
      s.set(c.child, 1);
      // The base is unset while the child still has its own value. Unsetting the child afterwards
      // must lead to the base as it is now, not as it was when the child was last read.
      s.unset(*c.base);
      s.unset(c.child);
      EXPECT_EQ(s.read(c.child), s.builtIn);
   }
}

TEST(ProfileFallback, ResetMakesEverySettingInheritAgain)
{
   Chain c;
   for (const Setting& s : kSettings)
   {
      // Base and child get different variants for every row, so a setting that reset() forgot
      // would still show the child's value.
      s.set(*c.base, 0);
      s.set(c.child, 1);
   }
   c.child.reset();
   for (const Setting& s : kSettings)
   {
      SCOPED_TRACE(s.name);
      // The base keeps variant 0 throughout, so this also shows that reset() on the child did not
      // reach into it.
      EXPECT_EQ(s.read(c.child), s.read(*c.base));
   }
   // Without a base, reset gives the built-in defaults.
   Profile lone;
   for (const Setting& s : kSettings)
   {
      s.set(lone, 1);
   }
   lone.reset();
   for (const Setting& s : kSettings)
   {
      SCOPED_TRACE(s.name);
      EXPECT_EQ(s.read(lone), s.builtIn);
   }
}

TEST(ProfileFallback, ThreeLevelsReadTheNearestSetValue)
{
   auto top = std::make_shared<Profile>();
   auto middle = std::make_shared<Profile>(top);
   Profile leaf(middle);
   // leaf and middle have no value yet, so the read passes both and ends at top with 100.
   top->setDefaultRegistrationTime(100);
   EXPECT_EQ(leaf.getDefaultRegistrationTime(), 100u);
   // The search stops at the first level with a value, so 200 hides the 100 above it.
   middle->setDefaultRegistrationTime(200);
   EXPECT_EQ(leaf.getDefaultRegistrationTime(), 200u);
   leaf.setDefaultRegistrationTime(0);
   EXPECT_EQ(leaf.getDefaultRegistrationTime(), 0u) << "0 is a value (no registration), not 'unset'";
}

TEST(ProfileFallback, AddingToAnInheritedCapabilitySetCopiesIt)
{
   Chain c;
   c.base->clearAdvertisedCapabilities();
   c.base->addAdvertisedCapability(Headers::Allow);
   // The child has no set of its own yet. It copies the base's Allow, adds Supported, and ends
   // with two entries while the base keeps one.
   c.child.addAdvertisedCapability(Headers::Supported);

   EXPECT_TRUE(c.child.isAdvertisedCapability(Headers::Allow));
   EXPECT_TRUE(c.child.isAdvertisedCapability(Headers::Supported));
   EXPECT_FALSE(c.base->isAdvertisedCapability(Headers::Supported));

   // Bad header types change nothing.
   c.child.addAdvertisedCapability(Headers::UNKNOWN);
   c.child.addAdvertisedCapability(Headers::MAX_HEADERS);
   // Still Allow and Supported, so neither bad type was stored.
   EXPECT_EQ(c.child.getAdvertisedCapabilities().size(), 2u);
}

TEST(ProfileFallback, RefusesBadInputAndKeepsTheOldValue)
{
   Chain c;
   c.child.setUacReliableProvisionalMode(Profile::Supported);
   // One number above the enum's values and one below them; both must be ignored, and the mode set
   // before stays.
   c.child.setUacReliableProvisionalMode(static_cast<Profile::ReliableProvisionalMode>(7));
   c.child.setUacReliableProvisionalMode(static_cast<Profile::ReliableProvisionalMode>(-1));
   EXPECT_EQ(c.child.getUacReliableProvisionalMode(), Profile::Supported);

   // A base chain that loops would recurse forever on the first read.
   auto a = std::make_shared<Profile>();
   auto b = std::make_shared<Profile>(a);
   // b already reads through a, so accepting this would make a lead to b and back to a. The next
   // line tries the shortest loop, a profile that is its own base.
   EXPECT_FALSE(a->setBaseProfile(b));
   EXPECT_FALSE(a->setBaseProfile(a));
   // A refused call must leave the old base in place, here none.
   EXPECT_EQ(a->getBaseProfile(), nullptr);
   // The read ends because the chain from b to a has an end, and with no value set it gives the
   // built-in 3600.
   EXPECT_EQ(b->getDefaultRegistrationTime(), 3600u);
   // Null is allowed and cuts b loose from a. The link from a to b, refused above, is then no
   // longer a loop and has to be accepted.
   EXPECT_TRUE(b->setBaseProfile(nullptr));
   EXPECT_TRUE(a->setBaseProfile(b));
}
