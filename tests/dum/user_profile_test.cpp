/*
 * Exercises UserProfile in three tests: the two name/value lists, clone(), and digest credential
 * lookup. The list test walks a table of member pointers, so one body applies the same rules to
 * both lists, and pairs() builds the expected content in the order it must appear. The clone test
 * fills an account subclass that sits on a shared MasterProfile, clones it, then changes both
 * sides and checks that neither sees the other's changes. The credential test adds its realms in
 * an order that is not sorted, because the first one added is also the answer for an unknown
 * realm.
 */
#include <map>
#include <string>
#include <typeinfo>

#include <gtest/gtest.h>

#include "sipstack/dum/MasterProfile.h"
#include "sipstack/dum/UserProfile.h"

using namespace resip;

namespace
{

using List = UserProfile::NameValueList;

// Keeps the items in the order given and drops no duplicates, so comparing a profile's list with
// the result checks order and count as well as content.
List pairs(std::initializer_list<std::pair<const char*, const char*>> items)
{
   List out;
   for (const auto& [n, v] : items)
   {
      out.emplace_back(Data(n), Data(v));
   }
   return out;
}

// The two per-account lists share their rules; run each test on both.
struct ListAccess
{
   const char* name;
   void (UserProfile::*set)(const std::map<std::string, std::string>&);
   void (UserProfile::*clear)();
   const List& (UserProfile::*get)() const noexcept;
};

// Another list with the same rules needs just one more row here; name ends up in the failure
// trace.
const ListAccess kLists[] = {
   {"xHeaders", &UserProfile::setXHeaders, &UserProfile::clearXHeaders, &UserProfile::getXHeaders},
   {"xContactUriParams", &UserProfile::setXContactUriParams, &UserProfile::clearXContactUriParams,
    &UserProfile::getXContactUriParams},
};

// A subclass like the conversation layer's account profile.
class AccountProfile : public UserProfile
{
public:
   using UserProfile::UserProfile;
   // Exists in the subclass alone, so a clone, being a plain UserProfile, has no place for it.
   int accountId = 7;
};

} // namespace

TEST(UserProfileLists, AppendInKeyOrderWithoutClearingAndClearOnRequest)
{
   for (const ListAccess& l : kLists)
   {
      SCOPED_TRACE(l.name);
      UserProfile p;
      // std::map sorts these whatever order they are written in, and its case-sensitive comparison
      // keeps X-A and x-a as two keys.
      const std::map<std::string, std::string> m{{"X-B", "2"}, {"X-A", "1"}, {"x-a", "3"}};
      (p.*l.set)(m);
      // Byte-wise key order: upper case before lower case.
      EXPECT_EQ((p.*l.get)(), pairs({{"X-A", "1"}, {"X-B", "2"}, {"x-a", "3"}}));

      (p.*l.set)({{"X-C", "4"}});
      // In one sorted map X-C would come before x-a. Its place at the end shows that a second call
      // appends its own sorted run and leaves the earlier entries where they were.
      EXPECT_EQ((p.*l.get)(), pairs({{"X-A", "1"}, {"X-B", "2"}, {"x-a", "3"}, {"X-C", "4"}}));

      (p.*l.set)(m);
      // 3 entries from the first call, 1 from the second and 3 again make 7: entries with the same
      // name are neither merged nor replaced.
      EXPECT_EQ((p.*l.get)().size(), 7u) << "the same map again doubles its entries";

      (p.*l.clear)();
      EXPECT_TRUE((p.*l.get)().empty());
      (p.*l.set)({});
      EXPECT_TRUE((p.*l.get)().empty());
      (p.*l.set)({{"X-A", ""}});
      EXPECT_EQ((p.*l.get)(), pairs({{"X-A", ""}})) << "an empty value is kept";
   }
   // The lists are independent of each other.
   UserProfile p;
   p.setXHeaders({{"X-H", "h"}});
   p.setXContactUriParams({{"pn", "p"}});
   p.clearXHeaders();
   EXPECT_EQ(p.getXContactUriParams(), pairs({{"pn", "p"}}));
}

TEST(UserProfileClone, CopiesEverythingAndSharesNothingMutable)
{
   auto master = std::make_shared<MasterProfile>();
   master->setUserAgent("Master UA");
   auto original = std::make_shared<AccountProfile>(master);
   original->setDigestCredential("example.com", "alice", "secret");
   original->setInstanceId("<urn:uuid:00000000-0000-4000-8000-000000000001>");
   original->setRegId(1);
   original->setXHeaders({{"X-Acc", "1"}});
   original->setXContactUriParams({{"pn-tok", "abc"}});
   original->setAudioCodecIds("AFGH");
   original->setVideoCodecIds("QP");
   original->setDefaultRegistrationTime(300);
   original->setTransportKey(51);
   original->setUdpTransport(true);

   SharedPtr<UserProfile> copy = original->clone();
   ASSERT_NE(copy, nullptr);
   EXPECT_EQ(typeid(*copy), typeid(UserProfile)) << "a clone is a plain user profile";
   EXPECT_NE(copy.get(), original.get());
   EXPECT_EQ(copy->getBaseProfile(), master) << "the base is shared, not cloned";
   // The user agent was set on the master and not on the account, so the copy has to get it
   // through its base profile.
   EXPECT_EQ(copy->getUserAgent(), "Master UA");

   EXPECT_EQ(copy->getDigestCredential("example.com").user, "alice");
   EXPECT_EQ(copy->getInstanceId(), original->getInstanceId());
   EXPECT_EQ(copy->getRegId(), 1);
   EXPECT_EQ(copy->getXHeaders(), pairs({{"X-Acc", "1"}}));
   EXPECT_EQ(copy->getXContactUriParams(), pairs({{"pn-tok", "abc"}}));
   EXPECT_EQ(copy->getAudioCodecIds(), "AFGH");
   EXPECT_EQ(copy->getVideoCodecIds(), "QP");
   EXPECT_EQ(copy->getDefaultRegistrationTime(), 300u);
   EXPECT_EQ(copy->getTransportKey(), 51u);
   EXPECT_TRUE(copy->isUdpTransport());

   // Changes on either side stay on that side.
   copy->clearXHeaders();
   copy->setXContactUriParams({{"extra", "1"}});
   copy->setAudioCodecIds("A");
   // The realm is the one the original uses. If the two profiles shared their credential storage,
   // the original would report mallory below.
   copy->setDigestCredential("example.com", "mallory", "other");
   copy->setDefaultRegistrationTime(60);
   original->setVideoCodecIds("P");
   // Setting appends, so the original ends up with two headers, while the copy, cleared above,
   // must stay empty.
   original->setXHeaders({{"X-Late", "2"}});

   EXPECT_EQ(original->getXHeaders(), pairs({{"X-Acc", "1"}, {"X-Late", "2"}}));
   EXPECT_EQ(original->getXContactUriParams(), pairs({{"pn-tok", "abc"}}));
   EXPECT_EQ(original->getAudioCodecIds(), "AFGH");
   EXPECT_EQ(original->getDigestCredential("example.com").user, "alice");
   EXPECT_EQ(original->getDefaultRegistrationTime(), 300u);
   EXPECT_TRUE(copy->getXHeaders().empty());
   EXPECT_EQ(copy->getVideoCodecIds(), "QP");
}

TEST(UserProfileCredentials, LookupByRealmWithFirstAsFallback)
{
   UserProfile none;
   // Without credentials there is no first one to fall back on, so the lookup gives a credential
   // with empty fields. hasDigestCredential() is the way to ask whether a realm is really known.
   EXPECT_TRUE(none.getDigestCredential("any").user.empty());
   EXPECT_TRUE(none.getDigestCredential("").realm.empty());
   EXPECT_FALSE(none.hasDigestCredential("any"));

   UserProfile p;
   // b.example goes in before a.example although it sorts after it. That lets the fallback cases
   // below tell "first added" from "smallest realm".
   p.setDigestCredential("b.example", "bob", "pw-b");
   p.setDigestCredential("a.example", "alice", "pw-a");
   // The last argument marks the password as an A1 hash; the lookup must return the string
   // unchanged together with that flag.
   p.setDigestCredential("h.example", "hash", "0123abcd", true);

   struct Case
   {
      const char* realm;
      const char* user;
      const char* password;
      bool a1;
   } cases[] = {
      {"a.example", "alice", "pw-a", false},
      {"b.example", "bob", "pw-b", false},
      {"h.example", "hash", "0123abcd", true},
      // Unknown realms get the first credential added, not the smallest.
      {"c.example", "bob", "pw-b", false},
      {"", "bob", "pw-b", false},
      // Realms are compared exactly.
      {"A.example", "bob", "pw-b", false},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.realm);
      const UserProfile::DigestCredential& got = p.getDigestCredential(c.realm);
      EXPECT_EQ(got.user, c.user);
      EXPECT_EQ(got.password, c.password);
      EXPECT_EQ(got.isPasswordA1Hash, c.a1);
   }

   // Setting a known realm again replaces its credential in place.
   p.setDigestCredential("b.example", "bob2", "new");
   EXPECT_EQ(p.getDigestCredentials().size(), 3u);
   // The unknown realm now gets bob2, so the replaced entry kept its first place instead of moving
   // behind the others.
   EXPECT_EQ(p.getDigestCredential("zzz").user, "bob2");
   EXPECT_EQ(p.getDigestCredential("b.example").password, "new");

   p.clearDigestCredentials();
   EXPECT_TRUE(p.getDigestCredential("a.example").user.empty());
}
