// The first PUBLISH as makePublication builds it (presentity as
// Request-URI and To, the account's From, Event, Expires, the document, no
// Contact, no SIP-If-Match), and the requests it refuses to make.

#include <gtest/gtest.h>

#include "sipstack/dum/AppDialogSet.h"
#include "sipstack/stack/PlainContents.h"
#include "sipstack/stack/UInt32Category.h"
#include "tests/dum_publication/presence_document.h"
#include "tests/dum_publication/publication_fixture.h"

using namespace resip;
using publication_test::PublicationFixture;

namespace
{

// Adds nothing to the shared fixture; it gives these tests a suite name of their own. The
// fixture's SetUp has started the stack and registered the "presence" handler before each body
// runs.
class PublicationCreatorTest : public PublicationFixture
{
};

// Tells the test whether the DUM deleted it.
class WatchedAppDialogSet : public AppDialogSet
{
public:
   // Keeps a reference to the caller's flag, so the flag must outlive this object.
   WatchedAppDialogSet(DialogUsageManager& dum, bool& deleted) : AppDialogSet(dum), mDeleted(deleted)
   {
   }
   ~WatchedAppDialogSet() override { mDeleted = true; }

private:
   bool& mDeleted;
};

Data encoded(const Contents& body)
{
   return body.getBodyData();
}

// Only makes the requests and never sends them, so the checks see the message as makePublication
// returns it.
TEST_F(PublicationCreatorTest, BuildsThePublishForThePresentity)
{
   struct Case
   {
      const char* name;
      bool accountHasFrom;
      const char* expectedFromUser;
   };
   // Both cases publish for alice; only the From differs. In the second the profile gets no
   // default From, and alice is expected there too.
   const Case cases[] = {
      {"the account's From", true, "bob"},
      {"the presentity when the account has no From", false, "alice"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      NameAddr target = presentity(5070);
      // A tag on the target must not end up in To.
      target.param(p_tag) = "stray";
      auto profile = std::make_shared<UserProfile>(master);
      if (c.accountHasFrom)
      {
         NameAddr from = presentity(5070, "bob");
         profile->setDefaultFrom(from);
      }
      const GenericPidfContents doc = publication_test::presenceDocument("away", target.uri());
      SharedPtr<SipMessage> publish = dum->makePublication(target, profile, doc, "presence", 120);
      ASSERT_TRUE(publish);

      EXPECT_EQ(publish->method(), PUBLISH);
      // Compared with a newly built presentity, not with target, which carries the stray tag.
      EXPECT_EQ(publish->header(h_RequestLine).uri(), presentity(5070).uri());
      EXPECT_EQ(publish->header(h_To).uri(), presentity(5070).uri());
      EXPECT_FALSE(publish->header(h_To).exists(p_tag));
      EXPECT_EQ(publish->header(h_From).uri().user(), c.expectedFromUser);
      EXPECT_FALSE(publish->header(h_From).param(p_tag).empty());
      EXPECT_EQ(publish->header(h_Event).value(), "presence");
      EXPECT_EQ(publish->header(h_Expires).value(), 120u);
      EXPECT_FALSE(publish->exists(h_Contacts));
      EXPECT_FALSE(publish->exists(h_SIPIfMatch));
      EXPECT_EQ(publish->header(h_ContentType), GenericPidfContents::getStaticType());
      EXPECT_EQ(publish->getBodyData(), encoded(doc));
   }
   // Checked after the loop: each of the two unsent publications still holds its dialog set.
   EXPECT_EQ(dum->dialogSetCount(), 2u);
}

// Each case breaks one precondition and keeps the other, so a refusal can be put down to that one.
TEST_F(PublicationCreatorTest, RefusesWhatCannotBePublishedAndDeletesTheAppDialogSet)
{
   struct Case
   {
      const char* name;
      bool withProfile;
      const char* eventType;
   };
   const Case cases[] = {
      {"no account", false, "presence"},
      {"no event package", true, ""},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      bool deleted = false;
      // Made with new and not deleted here, because the DUM takes it over even when it refuses.
      // The flag is how the test learns of the deletion, as app itself must not be touched
      // afterwards.
      auto* app = new WatchedAppDialogSet(*dum, deleted);
      const PlainContents body("open");
      SharedPtr<SipMessage> publish =
         dum->makePublication(presentity(5070), c.withProfile ? account(5070) : nullptr, body,
                              c.eventType, 60, app);
      EXPECT_FALSE(publish);
      EXPECT_TRUE(deleted);
      // Checked inside the loop, so a dialog set left by the first refusal would show up under its
      // own case name.
      EXPECT_EQ(dum->dialogSetCount(), 0u);
   }
}

} // namespace
