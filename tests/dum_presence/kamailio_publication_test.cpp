// Our DUM publishing a presence document at Kamailio's presence server,
// watched by a bare SIP subscriber: what reaches the watcher is what
// Kamailio made of our PUBLISHes, with no code of ours on that side.

#include "presence_fixture.h"

#include "sipstack/stack/GenericPidfContents.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>
#include <string>

using namespace std::chrono_literals;

namespace presence_test
{
namespace
{

const PresenceCase kTransports[] = {
   {"udp", resip::UDP},
   {"tcp", resip::TCP},
};

constexpr unsigned kShortExpiry = 10;

// The document a user agent publishes for a status: a tuple with the note
// and the user's address as contact, and a person whose activities name
// the status.
resip::GenericPidfContents presenceDocument(const resip::Data& entity, const resip::Data& tupleId,
                                            const resip::Data& note, const resip::Data& activity)
{
   resip::GenericPidfContents doc;
   doc.addNamespace("urn:ietf:params:xml:ns:pidf:data-model", "dm");
   doc.addNamespace("urn:ietf:params:xml:ns:pidf:rpid", "rpid");
   doc.setEntity(entity);
   doc.setSimplePresenceTupleNode(tupleId, true, resip::Data::Empty, note, entity, "1.0");
   resip::GenericPidfContents::Node person;
   person.mNamespacePrefix = "dm:";
   person.mTag = "person";
   person.mAttributes.emplace_back("id", "ID-9f3e21");
   resip::GenericPidfContents::Node activities;
   activities.mNamespacePrefix = "rpid:";
   activities.mTag = "activities";
   if (!activity.empty())
   {
      resip::GenericPidfContents::Node what;
      what.mNamespacePrefix = "rpid:";
      what.mTag = activity;
      activities.mChildren.push_back(what);
   }
   person.mChildren.push_back(activities);
   doc.addRootNode(person);
   return doc;
}

class KamailioPublicationTest : public PresenceFixture
{
protected:
   std::string report() const
   {
      return "callbacks:\n" + publications.describe() + "Kamailio received:\n" + describePresenceRequests() +
             kamailio->logText();
   }

   std::vector<std::string> mNotifies; // what the watcher got, in order
   std::size_t mSeen = 0;              // those notifyWith has looked at

   // Our PUBLISHes: those of the first Call-ID of event presence (the DUM
   // keeps one Call-ID for a publication; raw agents use others).
   std::vector<PresenceRequest> ourPublishes() const
   {
      std::vector<PresenceRequest> found;
      for (auto& r : presenceRequests("PUBLISH"))
      {
         if (r.event == "presence" && (found.empty() || r.callId == found.front().callId)) found.push_back(r);
      }
      return found;
   }

   // Carol watching alice, the first NOTIFY answered.
   void watchAlice(RawPresenceAgent& carol)
   {
      ASSERT_TRUE(carol.connected());
      ASSERT_TRUE(carol.subscribe("alice", "presence", "application/pidf+xml", 120));
      ASSERT_EQ(statusCode(carol.awaitResponse("SUBSCRIBE")), 200) << kamailio->logText();
      const std::string initial = carol.awaitRequest("NOTIFY");
      ASSERT_FALSE(initial.empty()) << kamailio->logText();
      ASSERT_TRUE(carol.answer(initial, 200, "OK"));
   }

   // Runs the DUM (our publisher) until done() holds, while the watcher
   // answers every NOTIFY 200 and keeps it: a NOTIFY left unanswered makes
   // Kamailio drop the watcher.
   bool runServing(RawPresenceAgent& watcher, const std::function<bool()>& done, std::chrono::milliseconds deadline)
   {
      return runUntil(
         [&] {
            const std::string notify = watcher.awaitRequest("NOTIFY", 10ms);
            if (!notify.empty())
            {
               watcher.answer(notify, 200, "OK");
               mNotifies.push_back(notify);
            }
            return done();
         },
         deadline);
   }

   // The next NOTIFY (after the one this returned last) whose body holds
   // `text`; empty when none came in time.
   std::string notifyWith(RawPresenceAgent& watcher, const std::string& text, std::chrono::milliseconds deadline)
   {
      std::string found;
      runServing(
         watcher,
         [&] {
            for (; mSeen < mNotifies.size() && found.empty(); ++mSeen)
            {
               if (bodyOf(mNotifies[mSeen]).find(text) != std::string::npos) found = mNotifies[mSeen];
            }
            return !found.empty();
         },
         deadline);
      return found;
   }
};

TEST_P(KamailioPublicationTest, PublishedDocumentReachesAWatcherAndRefreshesWithTheLastETagUntilRemoved)
{
   // Carol watches alice before alice publishes anything.
   RawPresenceAgent carol(rawTransport(), kamailio->port(), "carol");
   ASSERT_NO_FATAL_FAILURE(watchAlice(carol));

   const resip::Data entity = "sip:alice@127.0.0.1";
   dum->send(dum->makePublication(address("alice"), account("alice"),
                                  presenceDocument(entity, "ID-4a7c0e", "Away", "away"), "presence",
                                  kShortExpiry));
   ASSERT_TRUE(runServing(carol, [&] { return publications.count(PubEvent::Success) >= 1; }, 5s)) << report();
   const PubEvent firstSuccess = *publications.last(PubEvent::Success);
   EXPECT_EQ(firstSuccess.code, 200);
   ASSERT_FALSE(firstSuccess.etag.empty()) << report();
   ASSERT_TRUE(firstSuccess.handle.isValid());
   EXPECT_EQ(firstSuccess.handle->getETag(), resip::Data(firstSuccess.etag));

   const auto first = ourPublishes();
   ASSERT_EQ(first.size(), 1u) << report();
   EXPECT_EQ(first[0].ifMatch, "<null>");
   EXPECT_EQ(first[0].expires, std::to_string(kShortExpiry));
   EXPECT_NE(first[0].contentLength, "0");

   // The watcher gets our document: tuple, note and the person's activity.
   const std::string published = notifyWith(carol, "ID-4a7c0e", 5s);
   ASSERT_FALSE(published.empty()) << report();
   const std::string body = bodyOf(published);
   EXPECT_NE(body.find("<note>Away</note>"), std::string::npos) << body;
   EXPECT_NE(body.find("<dm:person id=\"ID-9f3e21\">"), std::string::npos) << body;
   EXPECT_NE(body.find("<rpid:away/>"), std::string::npos) << body;
   EXPECT_NE(body.find("entity=\"sip:alice@127.0.0.1\""), std::string::npos) << body;

   // The refresh before the 10 s run out: no body, SIP-If-Match with the
   // entity tag Kamailio gave.
   ASSERT_TRUE(runServing(carol, [&] { return ourPublishes().size() >= 2 && publications.count(PubEvent::Success) >= 2; },
                        15s))
      << report();
   const auto refresh = ourPublishes()[1];
   EXPECT_EQ(refresh.ifMatch, firstSuccess.etag) << report();
   EXPECT_EQ(refresh.contentLength, "0");
   EXPECT_EQ(refresh.expires, std::to_string(kShortExpiry));
   const PubEvent refreshed = *publications.last(PubEvent::Success);
   ASSERT_FALSE(refreshed.etag.empty());

   // A new status replaces the document under the latest entity tag.
   const resip::GenericPidfContents busy = presenceDocument(entity, "ID-4a7c0e", "Busy (DND)", "dnd");
   refreshed.handle->update(&busy);
   ASSERT_TRUE(runServing(carol, [&] { return publications.count(PubEvent::Success) >= 3; }, 5s)) << report();
   const auto modify = ourPublishes().back();
   EXPECT_EQ(modify.ifMatch, refreshed.etag) << report();
   EXPECT_NE(modify.contentLength, "0");
   EXPECT_FALSE(notifyWith(carol, "<note>Busy (DND)</note>", 5s).empty()) << report();
   const PubEvent modified = *publications.last(PubEvent::Success);

   // end(): Expires 0 under the last entity tag, then onRemove; the watcher
   // sees alice closed, without the note.
   modified.handle->end();
   ASSERT_TRUE(runServing(carol, [&] { return publications.count(PubEvent::Remove) >= 1; }, 5s)) << report();
   EXPECT_EQ(publications.last(PubEvent::Remove)->code, 200);
   const auto removal = ourPublishes().back();
   EXPECT_EQ(removal.expires, "0");
   EXPECT_EQ(removal.ifMatch, modified.etag) << report();
   EXPECT_EQ(publications.count(PubEvent::Failure), 0) << report();

   const std::string after = notifyWith(carol, "<basic>closed</basic>", 5s);
   ASSERT_FALSE(after.empty()) << report();
   EXPECT_EQ(bodyOf(after).find("Busy (DND)"), std::string::npos) << after;
}

TEST_P(KamailioPublicationTest, StateLostAtTheServerIsPublishedAfreshWithTheWholeDocument)
{
   RawPresenceAgent carol(rawTransport(), kamailio->port(), "carol");
   ASSERT_NO_FATAL_FAILURE(watchAlice(carol));

   const resip::Data entity = "sip:alice@127.0.0.1";
   dum->send(dum->makePublication(address("alice"), account("alice"),
                                  presenceDocument(entity, "ID-0b52d9", "Online", ""), "presence", kShortExpiry));
   ASSERT_TRUE(runServing(carol, [&] { return publications.count(PubEvent::Success) >= 1; }, 5s)) << report();
   const std::string lost = publications.last(PubEvent::Success)->etag;
   ASSERT_FALSE(notifyWith(carol, "<note>Online</note>", 5s).empty()) << report();

   // Someone else removes the state under our entity tag: Kamailio then
   // answers our refresh 412, and the DUM starts over with the document.
   RawPresenceAgent intruder(rawTransport(), kamailio->port(), "alice");
   ASSERT_TRUE(intruder.connected());
   ASSERT_TRUE(intruder.publishPidf({}, 0, lost));
   ASSERT_EQ(statusCode(intruder.awaitResponse("PUBLISH")), 200) << kamailio->logText();

   ASSERT_TRUE(runServing(carol, [&] { return ourPublishes().size() >= 3 && publications.count(PubEvent::Success) >= 2; },
                        15s))
      << report();
   const auto sent = ourPublishes();
   EXPECT_EQ(sent[1].ifMatch, lost) << report();
   EXPECT_EQ(sent[1].contentLength, "0");
   EXPECT_EQ(sent[2].ifMatch, "<null>") << report();
   EXPECT_NE(sent[2].contentLength, "0") << report();
   EXPECT_EQ(sent[2].expires, std::to_string(kShortExpiry));
   const PubEvent again = *publications.last(PubEvent::Success);
   EXPECT_NE(again.etag, lost);
   ASSERT_TRUE(again.handle.isValid());
   EXPECT_EQ(again.handle->getETag(), resip::Data(again.etag));
   EXPECT_EQ(publications.count(PubEvent::Remove), 0) << report();

   // The watcher has alice's document again.
   EXPECT_FALSE(notifyWith(carol, "<note>Online</note>", 5s).empty()) << report();
}

INSTANTIATE_TEST_SUITE_P(Transports, KamailioPublicationTest, ::testing::ValuesIn(kTransports),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace presence_test
