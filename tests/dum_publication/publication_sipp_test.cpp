// Publications against SIPp compositors the tests script: the refresh with
// the last entity tag and no body, the removal with Expires 0, a 412 that
// makes us publish afresh, the Min-Expires retry, an update racing the
// answer to the previous one, a digest challenge, ending before the first
// answer, and failures with what onRequestRetry decides. What reached SIPp
// is read back from its message trace.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sipstack/dum/AppDialogSet.h"
#include "sipstack/dum/ClientAuthManager.h"
#include "sipstack/dum/DumShutdownHandler.h"
#include "sipstack/stack/CallId.h"
#include "sipstack/stack/PlainContents.h"
#include "sipstack/stack/UInt32Category.h"
#include "tests/dum_publication/compositor_scenarios.h"
#include "tests/dum_publication/presence_document.h"
#include "tests/dum_publication/publication_fixture.h"
#include "tests/support/SippRunner.h"

using namespace std::chrono_literals;
using namespace resip;
using publication_test::CompositorStep;
using publication_test::Event;
using tovrin::test::SippOptions;
using tovrin::test::SippRunner;

namespace
{

constexpr int kProfileRetrySeconds = 7;

class SippPublication : public publication_test::PublicationFixture
{
protected:
   void SetUp() override
   {
      if (!SippRunner::available())
      {
         GTEST_SKIP() << "sipp is not installed";
      }
      PublicationFixture::SetUp();
   }

   void startCompositor(const std::vector<CompositorStep>& steps, unsigned timeoutSeconds = 20)
   {
      SippOptions options;
      options.scenarioXml = publication_test::compositorScenario(steps);
      options.timeoutSeconds = timeoutSeconds;
      compositor = std::make_unique<SippRunner>(options);
      ASSERT_TRUE(compositor->start()) << compositor->error();
      ASSERT_TRUE(compositor->waitListening()) << compositor->diagnostics();
      profile = account(compositor->port());
      profile->setDefaultRegistrationRetryTime(kProfileRetrySeconds);
      document = std::make_unique<GenericPidfContents>(
         publication_test::presenceDocument("away", presentity(compositor->port()).uri()));
   }

   // Makes and sends the first PUBLISH of the presence document.
   void publish(UInt32 expires, AppDialogSet* app = nullptr)
   {
      auto request =
         dum->makePublication(presentity(compositor->port()), profile, *document, "presence",
                              expires, app);
      ASSERT_TRUE(request);
      dum->send(request);
   }

   bool waitFor(Event::Kind kind, int count, std::chrono::milliseconds deadline = 8s)
   {
      return runUntil([&] { return handler.count(kind) >= count; }, deadline);
   }

   std::optional<int> compositorDone() { return compositor->waitExit(10s); }

   std::vector<std::unique_ptr<SipMessage>> publishes() const
   {
      return publication_test::receivedPublishes(compositor->messageTrace());
   }

   std::unique_ptr<SippRunner> compositor;
   SharedPtr<UserProfile> profile;
   std::unique_ptr<GenericPidfContents> document;
};

Data ifMatch(const SipMessage& publish)
{
   return publish.exists(h_SIPIfMatch) ? publish.header(h_SIPIfMatch).value() : Data::Empty;
}

bool hasBody(const SipMessage& publish)
{
   return !publish.getBodyData().empty() || publish.exists(h_ContentType);
}

// What one PUBLISH must look like.
struct Expected
{
   const char* ifMatch; // empty: none
   UInt32 expires;
   const Data* body;    // nullptr: none
};

void checkPublishes(const std::vector<std::unique_ptr<SipMessage>>& got,
                    const std::vector<Expected>& expected)
{
   ASSERT_EQ(got.size(), expected.size());
   for (std::size_t i = 0; i < got.size(); ++i)
   {
      SCOPED_TRACE(i);
      const SipMessage& p = *got[i];
      EXPECT_EQ(ifMatch(p), expected[i].ifMatch);
      EXPECT_EQ(p.header(h_Expires).value(), expected[i].expires);
      EXPECT_EQ(p.header(h_Event).value(), "presence");
      if (expected[i].body != nullptr)
      {
         EXPECT_EQ(p.header(h_ContentType), GenericPidfContents::getStaticType());
         EXPECT_EQ(p.getBodyData(), *expected[i].body);
      }
      else
      {
         EXPECT_FALSE(hasBody(p)) << p.getBodyData();
      }
      // One publication: the same Call-ID and From tag, the next CSeq.
      EXPECT_EQ(p.header(h_CallId).value(), got[0]->header(h_CallId).value());
      EXPECT_EQ(p.header(h_From).param(p_tag), got[0]->header(h_From).param(p_tag));
      EXPECT_EQ(p.header(h_CSeq).sequence(), got[0]->header(h_CSeq).sequence() + i);
   }
}

TEST_F(SippPublication, RefreshesWithTheLastETagAndNoBodyThenRemovesOnEnd)
{
   startCompositor({{200, {"SIP-ETag: et1", "Expires: 2"}},
                    {200, {"SIP-ETag: et2", "Expires: 2"}},
                    {200, {"SIP-ETag: et3", "Expires: 0"}}});
   // A handler that throws does not stop the refreshes.
   handler.onSuccessDo = [&](ClientPublicationHandle)
   {
      if (handler.count(Event::Success) == 1)
      {
         throw std::runtime_error("handler fault");
      }
   };
   publish(60);
   ASSERT_TRUE(waitFor(Event::Success, 2)) << compositor->diagnostics();
   const Event first = handler.events[0];
   const Event second = *handler.last(Event::Success);
   EXPECT_EQ(first.etag, "et1");
   EXPECT_EQ(second.etag, "et2");
   // Granted 2 s: the refresh comes about a second later, before expiry.
   const auto gap = second.when - first.when;
   EXPECT_GE(gap, 800ms);
   EXPECT_LE(gap, 1900ms);
   ASSERT_TRUE(second.handle.isValid());
   EXPECT_EQ(second.handle->getExpires(), 2u);

   second.handle->end();
   ASSERT_TRUE(waitFor(Event::Removed, 1)) << compositor->diagnostics();
   EXPECT_FALSE(second.handle.isValid());
   EXPECT_EQ(compositorDone(), 0) << compositor->diagnostics();
   EXPECT_TRUE(runUntil([&] { return dum->dialogSetCount() == 0; }, 2s));
   EXPECT_EQ(handler.count(Event::Failure), 0);

   const Data body = document->getBodyData();
   checkPublishes(publishes(), {{"", 60, &body}, {"et1", 60, nullptr}, {"et2", 0, nullptr}});
}

// Nothing of the application ends a publication at shutdown: the DUM removes
// it itself (Expires 0 with the last entity tag), and the shutdown completes
// once the compositor has answered, instead of waiting for ever.
TEST_F(SippPublication, ShutdownRemovesALivePublicationAndThenCompletes)
{
   startCompositor({{200, {"SIP-ETag: et1", "Expires: 60"}},
                    {200, {"SIP-ETag: et2", "Expires: 0"}}});
   publish(60);
   ASSERT_TRUE(waitFor(Event::Success, 1)) << compositor->diagnostics();

   struct Done : DumShutdownHandler
   {
      void onDumCanBeDeleted() override { called = true; }
      bool called = false;
   } done;
   dum->shutdown(&done);
   EXPECT_TRUE(runUntil([&] { return done.called; }, 8s)) << compositor->diagnostics();
   EXPECT_EQ(handler.count(Event::Removed), 1);
   EXPECT_EQ(compositorDone(), 0) << compositor->diagnostics();

   const Data body = document->getBodyData();
   checkPublishes(publishes(), {{"", 60, &body}, {"et1", 0, nullptr}});
}

TEST_F(SippPublication, PublishesAfreshWhenARefreshGets412)
{
   startCompositor({{200, {"SIP-ETag: et1", "Expires: 2"}},
                    {412, {}},
                    {200, {"SIP-ETag: et2", "Expires: 60"}},
                    {200, {"SIP-ETag: et3", "Expires: 0"}}});
   publish(60);
   ASSERT_TRUE(waitFor(Event::Success, 2, 10s)) << compositor->diagnostics();
   const Event second = *handler.last(Event::Success);
   EXPECT_EQ(second.etag, "et2");
   // The 412 is ours to handle: the application hears no failure.
   EXPECT_EQ(handler.kinds(), (std::vector<Event::Kind>{Event::Success, Event::Success}));

   second.handle->end();
   ASSERT_TRUE(waitFor(Event::Removed, 1)) << compositor->diagnostics();
   EXPECT_EQ(compositorDone(), 0) << compositor->diagnostics();

   const Data body = document->getBodyData();
   checkPublishes(publishes(), {{"", 60, &body},
                                {"et1", 60, nullptr},
                                {"", 60, &body},
                                {"et2", 0, nullptr}});
}

// A refresh that fails and is retried stays a refresh of the same entity
// tag; a 2xx that brings no entity tag leaves nothing to refresh, so the
// next PUBLISH is the whole document again.
TEST_F(SippPublication, RetriedRefreshKeepsTheETagAndAnAnswerWithoutOneRepublishes)
{
   startCompositor({{200, {"SIP-ETag: et1", "Expires: 2"}},
                    {503, {"Retry-After: 1"}},
                    {200, {"Expires: 2"}},
                    {200, {"SIP-ETag: et2", "Expires: 60"}}});
   handler.retryAnswer = 1;
   publish(60);
   ASSERT_TRUE(waitFor(Event::Success, 3, 12s)) << compositor->diagnostics();
   EXPECT_EQ(handler.kinds(), (std::vector<Event::Kind>{Event::Success, Event::Failure,
                                                        Event::RetryAsked, Event::Success,
                                                        Event::Success}));
   EXPECT_EQ(handler.events[1].code, 503);
   EXPECT_EQ(handler.events[2].retrySeconds, 1);
   EXPECT_EQ(handler.events[3].etag, "");
   EXPECT_EQ(handler.events[4].etag, "et2");
   EXPECT_EQ(compositorDone(), 0) << compositor->diagnostics();

   const Data body = document->getBodyData();
   checkPublishes(publishes(), {{"", 60, &body},
                                {"et1", 60, nullptr},
                                {"et1", 60, nullptr},
                                {"", 60, &body}});
}

TEST_F(SippPublication, RetriesWithTheCompositorsMinExpires)
{
   startCompositor({{423, {"Min-Expires: 90"}},
                    {200, {"SIP-ETag: et1", "Expires: 90"}},
                    {200, {"Expires: 0"}}});
   publish(30);
   ASSERT_TRUE(waitFor(Event::Success, 1)) << compositor->diagnostics();
   EXPECT_EQ(handler.count(Event::Failure), 0);
   ASSERT_TRUE(handler.events[0].handle.isValid());
   EXPECT_EQ(handler.events[0].handle->getExpires(), 90u);
   handler.events[0].handle->end();
   ASSERT_TRUE(waitFor(Event::Removed, 1)) << compositor->diagnostics();
   EXPECT_EQ(compositorDone(), 0) << compositor->diagnostics();

   const Data body = document->getBodyData();
   checkPublishes(publishes(), {{"", 30, &body}, {"", 90, &body}, {"et1", 0, nullptr}});
}

// Two updates while the first is in flight: the 2xx to the first is stale,
// the newest document follows with the entity tag that 2xx brought, and
// the one in between never goes out.
TEST_F(SippPublication, UpdateDuringAnUpdateGoesOutWithTheNewETag)
{
   startCompositor({{200, {"SIP-ETag: et1", "Expires: 60"}},
                    {200, {"SIP-ETag: et2", "Expires: 60"}},
                    {200, {"SIP-ETag: et3", "Expires: 60"}},
                    {200, {"Expires: 0"}}});
   const PlainContents second("second");
   const PlainContents third("third");
   handler.onSuccessDo = [&](ClientPublicationHandle h)
   {
      if (handler.count(Event::Success) == 1)
      {
         h->update(&second);
         h->update(&third);
      }
      else
      {
         h->end();
      }
   };
   publish(60);
   ASSERT_TRUE(waitFor(Event::Removed, 1)) << compositor->diagnostics();
   EXPECT_EQ(handler.kinds(), (std::vector<Event::Kind>{Event::Success, Event::Stale,
                                                        Event::Success, Event::Removed}));
   EXPECT_EQ(handler.events[1].etag, "et2");
   EXPECT_EQ(compositorDone(), 0) << compositor->diagnostics();

   auto got = publishes();
   ASSERT_EQ(got.size(), 4u);
   EXPECT_EQ(ifMatch(*got[1]), "et1");
   EXPECT_EQ(got[1]->getBodyData(), "second");
   EXPECT_EQ(ifMatch(*got[2]), "et2");
   EXPECT_EQ(got[2]->getBodyData(), "third");
   EXPECT_EQ(ifMatch(*got[3]), "et3");
   EXPECT_EQ(got[3]->header(h_Expires).value(), 0u);
   EXPECT_FALSE(hasBody(*got[3]));
}

// AppDialogSet::end while the first PUBLISH is unanswered: the state it
// sets is removed as soon as it is known.
TEST_F(SippPublication, EndedBeforeTheFirstAnswerRemovesOnceAccepted)
{
   startCompositor({{200, {"SIP-ETag: et1", "Expires: 60"}}, {200, {"Expires: 0"}}});
   auto* app = new AppDialogSet(*dum);
   const AppDialogSetHandle appHandle = app->getHandle();
   publish(60, app);
   app->end();
   ASSERT_TRUE(waitFor(Event::Removed, 1)) << compositor->diagnostics();
   EXPECT_EQ(handler.kinds(), (std::vector<Event::Kind>{Event::Success, Event::Removed}));
   EXPECT_TRUE(runUntil([&] { return dum->dialogSetCount() == 0; }, 2s));
   EXPECT_FALSE(appHandle.isValid());
   EXPECT_EQ(compositorDone(), 0) << compositor->diagnostics();

   const Data body = document->getBodyData();
   checkPublishes(publishes(), {{"", 60, &body}, {"et1", 0, nullptr}});
}

// A challenge is answered by the dialog set: the same PUBLISH goes again
// with credentials and the usage hears only the 2xx.
TEST_F(SippPublication, DigestChallengeIsAnsweredWithoutTheHandler)
{
   dum->setClientAuthManager(std::make_unique<ClientAuthManager>());
   startCompositor({{401, {"WWW-Authenticate: Digest realm=\"tovrin\", nonce=\"n0nce\", algorithm=MD5"}},
                    {200, {"SIP-ETag: et1", "Expires: 60"}}});
   profile->setDigestCredential("tovrin", "alice", "secret");
   publish(60);
   ASSERT_TRUE(waitFor(Event::Success, 1)) << compositor->diagnostics();
   EXPECT_EQ(handler.kinds(), (std::vector<Event::Kind>{Event::Success}));
   EXPECT_EQ(compositorDone(), 0) << compositor->diagnostics();

   auto got = publishes();
   ASSERT_EQ(got.size(), 2u);
   EXPECT_FALSE(got[0]->exists(h_Authorizations));
   ASSERT_TRUE(got[1]->exists(h_Authorizations));
   EXPECT_EQ(got[1]->getBodyData(), document->getBodyData());
   EXPECT_FALSE(got[1]->exists(h_SIPIfMatch));
}

// A failed PUBLISH: onFailure, then onRequestRetry with the offered delay,
// and the answer decides: give up (the usage and its dialog set go), retry
// at once, or after n seconds. Codes we handle ourselves elsewhere are plain
// failures when our own handling cannot apply.
struct FailureCase
{
   const char* name;
   CompositorStep failure;
   int expectedCode;
   int offeredSeconds;
   int retryAnswer;
};

class SippPublicationFailure : public SippPublication,
                               public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(SippPublicationFailure, AsksTheHandlerWhetherToRetry)
{
   const FailureCase& c = GetParam();
   std::vector<CompositorStep> steps{c.failure};
   const bool retries = c.retryAnswer >= 0;
   if (retries)
   {
      steps.push_back({200, {"SIP-ETag: et1", "Expires: 60"}});
   }
   startCompositor(steps);
   handler.retryAnswer = c.retryAnswer;
   publish(60);

   ASSERT_TRUE(waitFor(Event::RetryAsked, 1, 8s)) << compositor->diagnostics();
   ASSERT_GE(handler.events.size(), 2u);
   EXPECT_EQ(handler.events[0].kind, Event::Failure);
   EXPECT_EQ(handler.events[0].code, c.expectedCode);
   EXPECT_EQ(handler.events[1].retrySeconds, c.offeredSeconds);
   const ClientPublicationHandle h = handler.events[1].handle;

   if (!retries)
   {
      EXPECT_TRUE(runUntil([&] { return dum->dialogSetCount() == 0; }, 2s));
      EXPECT_FALSE(h.isValid());
      EXPECT_EQ(compositorDone(), 0) << compositor->diagnostics();
      EXPECT_EQ(publishes().size(), 1u);
      return;
   }
   ASSERT_TRUE(waitFor(Event::Success, 1, 8s)) << compositor->diagnostics();
   const auto delay = handler.last(Event::Success)->when - handler.events[1].when;
   EXPECT_GE(delay, std::chrono::milliseconds(c.retryAnswer * 1000));
   EXPECT_LE(delay, std::chrono::milliseconds(c.retryAnswer * 1000 + 900));
   EXPECT_EQ(compositorDone(), 0) << compositor->diagnostics();
   // The retry is the whole first PUBLISH again.
   const Data body = document->getBodyData();
   checkPublishes(publishes(), {{"", 60, &body}, {"", 60, &body}});
}

const FailureCase kFailureCases[] = {
   {"GivesUp", {403, {}}, 403, kProfileRetrySeconds, -1},
   {"RetryAfterIsOffered", {503, {"Retry-After: 1"}}, 503, 1, 1},
   {"RetriesAtOnce", {500, {}}, 500, kProfileRetrySeconds, 0},
   {"PreconditionFailedOnAFirstPublish", {412, {}}, 412, kProfileRetrySeconds, -1},
   {"IntervalTooBriefWithoutMinExpires", {423, {}}, 423, kProfileRetrySeconds, -1},
   {"IntervalTooBriefWithASmallerMinExpires", {423, {"Min-Expires: 30"}}, 423,
    kProfileRetrySeconds, -1},
   // A silent compositor: the stack's own time-out.
   {"NoAnswer", {0, {}, 0}, 408, kProfileRetrySeconds, -1},
};

INSTANTIATE_TEST_SUITE_P(Answers, SippPublicationFailure, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info)
                         { return std::string(info.param.name); });

} // namespace
