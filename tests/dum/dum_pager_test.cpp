// MESSAGE between two DUMs on 127.0.0.1, both ways: the receiving handler
// accepts (200) or refuses (500), the sender hears onSuccess or onFailure
// with the undelivered body; the receiving usage has its dialog set's
// profile (the object the app dialog set chose); once the sender ends its
// usage the handle turns invalid and the app dialog set is deleted.

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>

#include "sipstack/dum/AppDialogSet.h"
#include "sipstack/dum/AppDialogSetFactory.h"
#include "sipstack/dum/ClientPagerMessage.h"
#include "sipstack/dum/ClientPagerMessageHandler.h"
#include "sipstack/dum/ServerPagerMessage.h"
#include "sipstack/dum/ServerPagerMessageHandler.h"
#include "sipstack/stack/PlainContents.h"
#include "tests/dum/dum_node.h"

using namespace resip;
using namespace dum_test;

namespace
{

// Plays both ends of a page in one process: each PagerSide holds a DUM node with its profile and
// handlers, and the test thread makes one side page the other. Handlers store what they hear in
// Recorders, which the test thread waits on. Work on a DUM or a pager handle goes through
// node.run, and the tests count on the lambda having finished when run returns. Handlers and
// factories are set before start(). The first suite ends the usage in the handler; the second
// keeps it alive so that queued pages can follow.
struct Result
{
   int code;
   Data undelivered; // body given back by onFailure
};

// Ends the usage after its answer, as the conversation layer does.
class RecordingSender : public ClientPagerMessageHandler
{
public:
   void onSuccess(ClientPagerMessageHandle h, const SipMessage& status) override
   {
      // The result is added before end(), so the waiting test thread can wake while the usage
      // still exists; checks on the usage therefore go through node.run.
      results.add({status.header(h_StatusLine).statusCode(), Data::Empty});
      h->end();
   }
   void onFailure(ClientPagerMessageHandle h, const SipMessage& status,
                  std::unique_ptr<Contents> contents) override
   {
      // The cast gives null both for absent contents and for another type. "?" is then recorded,
      // which matches neither "hello there" nor the empty body, so the test fails on the
      // comparison instead of crashing. The text is copied out because contents is freed when the
      // handler returns.
      auto* text = dynamic_cast<PlainContents*>(contents.get());
      results.add({status.header(h_StatusLine).statusCode(), text ? text->text() : Data("?")});
      h->end();
   }
   Recorder<Result> results;
};

// Serves both directions: the receiving side gives it a profile to choose, the sending side passes
// nullptr and uses it just to see its set deleted.
class ProfiledAppDialogSet : public AppDialogSet
{
public:
   // The counter is borrowed and may be null, which turns counting off; it has to outlive the set,
   // whose destructor writes to it.
   ProfiledAppDialogSet(DialogUsageManager& dum, SharedPtr<UserProfile> profile,
                        std::atomic<int>* deleted)
      : AppDialogSet(dum), mProfile(std::move(profile)), mDeleted(deleted)
   {
   }
   ~ProfiledAppDialogSet() override
   {
      if (mDeleted)
      {
         ++*mDeleted;
      }
   }
   // Hands out the object given at construction whatever the request says, so the receiver can
   // compare addresses instead of settings.
   SharedPtr<UserProfile> selectUASUserProfile(const SipMessage&) override { return mProfile; }

private:
   SharedPtr<UserProfile> mProfile;
   std::atomic<int>* mDeleted;
};

class ProfiledFactory : public AppDialogSetFactory
{
public:
   ProfiledFactory(SharedPtr<UserProfile> profile, std::atomic<int>& deleted)
      : mProfile(std::move(profile)), mDeleted(deleted)
   {
   }
   AppDialogSet* createAppDialogSet(DialogUsageManager& dum, const SipMessage&) override
   {
      // The factory keeps no pointer to the set; its deletion shows in mDeleted, which sums over
      // the sets this factory made.
      return new ProfiledAppDialogSet(dum, mProfile, &mDeleted);
   }

private:
   SharedPtr<UserProfile> mProfile;
   std::atomic<int>& mDeleted;
};

struct Arrival
{
   Data body;
   bool sameProfile;
};

class RecordingReceiver : public ServerPagerMessageHandler
{
public:
   explicit RecordingReceiver(SharedPtr<UserProfile> expected) : mExpected(std::move(expected)) {}
   void onMessageArrived(ServerPagerMessageHandle h, const SipMessage& message) override
   {
      // Recorded before the answer is sent, so the arrival is already stored when the sender hears
      // its result. Comparing addresses tells the chosen profile from another one with equal
      // settings.
      arrivals.add({message.getBodyData(), h->getUserProfile().get() == mExpected.get()});
      h->send(refuse ? h->reject(500) : h->accept());
   }
   // Atomic because the test sets it after the nodes have started, while the handler reads it for
   // each message.
   std::atomic<bool> refuse{false};
   Recorder<Arrival> arrivals;

private:
   SharedPtr<UserProfile> mExpected;
};

// One side of the exchange, able to send and to receive.
struct PagerSide
{
   // Members are built in declaration order: node first, then uasProfile from node.profile, then
   // receiver from uasProfile. Moving receiver or uasProfile up would read a member that does not
   // exist yet.
   PagerSide()
      : uasProfile(std::make_shared<UserProfile>(node.profile)), receiver(uasProfile)
   {
      // Both settings are needed for the page to reach the receiver: the DUM itself answers 405 to
      // a method outside the list and 415 to a body type that is not listed.
      node.profile->addSupportedMethod(MESSAGE);
      node.profile->addSupportedMimeType(MESSAGE, Mime("text", "plain"));
      node.profile->setDefaultFrom(node.aor("me"));
      node.dum->setClientPagerMessageHandler(&sender);
      node.dum->setServerPagerMessageHandler(&receiver);
      node.dum->setAppDialogSetFactory(std::make_unique<ProfiledFactory>(uasProfile, uasDeleted));
   }

   DumNode node;
   SharedPtr<UserProfile> uasProfile;
   std::atomic<int> uasDeleted{0};
   RecordingSender sender;
   RecordingReceiver receiver;
};

struct PagerCase
{
   const char* name;
   bool fromFirst; // the first side sends
   bool refuse;
   int code;
};

// GoogleTest finds this by argument type and prints the row's name; otherwise it would dump the
// struct's bytes in failure messages.
void PrintTo(const PagerCase& c, std::ostream* os) { *os << c.name; }

const PagerCase pagerCases[] = {
   {"AcceptedOneWay", true, false, 200},
   {"AcceptedOtherWay", false, false, 200},
   {"RefusedOneWay", true, true, 500},
   {"RefusedOtherWay", false, true, 500},
};

class DumPagerTest : public ::testing::TestWithParam<PagerCase>
{
protected:
   DumPagerTest()
   {
      first.node.start();
      second.node.start();
   }
   PagerSide first;
   PagerSide second;
};

// Traced for RefusedOtherWay: second pages first, first rejects with 500, and second's onFailure
// records {500, "hello there"}. With an accepting row the result is {200, empty}.
TEST_P(DumPagerTest, AnswerReachesTheSender)
{
   const PagerCase& c = GetParam();
   PagerSide& from = c.fromFirst ? first : second;
   PagerSide& to = c.fromFirst ? second : first;
   to.receiver.refuse = c.refuse;

   std::atomic<int> senderSetDeleted{0};
   ClientPagerMessageHandle pager;
   from.node.run([&] {
      auto* app = new ProfiledAppDialogSet(*from.node.dum, nullptr, &senderSetDeleted);
      pager = from.node.dum->makePagerMessage(to.node.aor("you"), from.node.profile, app);
      // A failed ASSERT here leaves just the lambda, not the test; no page goes out then, and the
      // wait for a result below fails as well.
      ASSERT_TRUE(pager.isValid());
      pager->getMessageRequest().addHeaderValue("X-Test", "pager");
      pager->page(std::make_unique<PlainContents>(Data("hello there")));
   });

   ASSERT_TRUE(from.sender.results.waitForSize(1));
   const Result result = from.sender.results.items().front();
   EXPECT_EQ(result.code, c.code);
   EXPECT_EQ(result.undelivered, c.refuse ? Data("hello there") : Data::Empty);

   ASSERT_TRUE(to.receiver.arrivals.waitForSize(1));
   const Arrival arrival = to.receiver.arrivals.items().front();
   EXPECT_EQ(arrival.body, "hello there");
   EXPECT_TRUE(arrival.sameProfile) << "the usage's profile must be the one the set chose";

   // The sender ended its usage in the handler: everything of it is gone.
   bool valid = true;
   // 99 and the true above are values the checks reject, so a lambda that did not run cannot pass
   // as success.
   std::size_t fromSets = 99;
   from.node.run([&] {
      valid = pager.isValid();
      fromSets = from.node.dum->dialogSetCount();
   });
   EXPECT_FALSE(valid);
   EXPECT_EQ(fromSets, 0u);
   // Read at once, after a command that already saw the sets gone; the receiving DUM works on its
   // own schedule, so its count is polled.
   EXPECT_EQ(senderSetDeleted.load(), 1);
   // The receiving side answered, so its set is gone too.
   EXPECT_TRUE(waitFor([&] { return to.uasDeleted.load() == 1; }));
   // Only one answer per page.
   EXPECT_EQ(from.sender.results.size(), 1u);
}

// The lambda turns the row's name into the test's suffix, so names must be unique and hold no
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Pager, DumPagerTest, ::testing::ValuesIn(pagerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Pages queued behind one in flight go out one after the other, each
// answered once, while the usage lives.
class CountingSender : public ClientPagerMessageHandler
{
public:
   // Does not call end(), unlike RecordingSender: the pages still queued need the usage after the
   // first answer.
   void onSuccess(ClientPagerMessageHandle, const SipMessage& status) override
   {
      results.add({status.header(h_StatusLine).statusCode(), Data::Empty});
   }
   void onFailure(ClientPagerMessageHandle, const SipMessage& status,
                  std::unique_ptr<Contents>) override
   {
      results.add({status.header(h_StatusLine).statusCode(), Data::Empty});
   }
   Recorder<Result> results;
};

TEST(DumPagerQueue, QueuedPagesGoOutInOrderEachAnsweredOnce)
{
   PagerSide a;
   PagerSide b;
   CountingSender counting;
   a.node.dum->setClientPagerMessageHandler(&counting);
   a.node.start();
   b.node.start();

   ClientPagerMessageHandle pager;
   a.node.run([&] {
      pager = a.node.dum->makePagerMessage(b.node.aor("you"), a.node.profile);
      // The three pages are handed over in one command, so the second and third are queued while
      // the first still waits for its answer.
      for (const char* text : {"one", "two", "three"})
      {
         pager->page(std::make_unique<PlainContents>(Data(text)));
      }
   });
   ASSERT_TRUE(counting.results.waitForSize(3));
   ASSERT_TRUE(b.receiver.arrivals.waitForSize(3));
   std::vector<Data> bodies;
   for (const Arrival& x : b.receiver.arrivals.items())
   {
      bodies.push_back(x.body);
   }
   EXPECT_EQ(bodies, (std::vector<Data>{"one", "two", "three"}));

   bool validBefore = false;
   bool validAfter = true;
   a.node.run([&] {
      validBefore = pager.isValid();
      // Validity is read right after end() in the same command: the handle must turn invalid at
      // once, with no later processing step in between.
      pager->end();
      validAfter = pager.isValid();
   });
   EXPECT_TRUE(validBefore);
   EXPECT_FALSE(validAfter);
}

} // namespace
