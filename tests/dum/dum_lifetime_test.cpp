// Lifetimes inside the DUM, driven from the test thread on a stack that
// never runs: a dialog set dies once nothing is left (no usage, no dialog,
// no request in flight) and takes its AppDialogSet along, handles of dead
// objects report invalid, AppDialogSet::end ends the usages (or, before
// the first answer, the usage the answer creates), and connection notices
// reach every listener as its own copy and every usage outside a dialog.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "sipstack/dum/AppDialogSet.h"
#include "sipstack/dum/AppDialog.h"
#include "sipstack/dum/BaseCreator.h"
#include "sipstack/dum/Dialog.h"
#include "sipstack/dum/DialogUsage.h"
#include "sipstack/dum/DialogSet.h"
#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/DumTimeout.h"
#include "sipstack/dum/NonDialogUsage.h"
#include "sipstack/dum/UserProfile.h"
#include "sipstack/rutil/Postable.h"
#include "sipstack/stack/ConnectionCorrupted.h"
#include "sipstack/stack/ConnectionTerminated.h"
#include "sipstack/stack/Helper.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/SipStack.h"
#include "tests/dum/dum_node.h"

using namespace resip;
using namespace dum_test;

namespace
{

// Tests compare the whole list, so a missing, extra or misplaced call shows up as a difference.
struct Log
{
   std::vector<Data> events;
};

// Writes each call it gets into the log as a short text. A response becomes "response 200", a
// timeout "timeout Registration", a closed flow "flow 5999".
class TestUsage : public NonDialogUsage
{
public:
   TestUsage(DialogUsageManager& dum, DialogSet& set, Log& log)
      : NonDialogUsage(dum, set), mLog(log)
   {
   }
   void dispatch(const SipMessage& msg) override
   {
      mLog.events.push_back(Data("response ") + Data(msg.header(h_StatusLine).statusCode()));
   }
   void dispatch(const DumTimeout& t) override
   {
      mLog.events.push_back(Data("timeout ") + DumTimeout::typeName(t.type()));
   }
   void end() override
   {
      mLog.events.push_back("end");
      // Logging alone would leave the usage in place, and a set stays as long as it has a usage.
      // destroy() lets both go once the queue is drained.
      destroy();
   }
   void flowTerminated(const Tuple& flow) override
   {
      mLog.events.push_back(Data("flow ") + Data(flow.getPort()));
   }

private:
   // Private, so a test can't delete a usage with plain delete; it has to go through destroy() or
   // through the DUM's own cleanup.
   ~TestUsage() override = default;
   Log& mLog;
};

class TestCreator : public BaseCreator
{
public:
   TestCreator(DialogUsageManager& dum, const SharedPtr<UserProfile>& profile, Log& log)
      : BaseCreator(dum, profile), mLog(log)
   {
      makeInitialRequest(NameAddr(Data("<sip:bob@127.0.0.1:5999>")), OPTIONS);
   }
   // Runs when the answer arrives, not when the request is made. "made" therefore comes before
   // "response 200" in the log.
   NonDialogUsage* makeUsage(DialogUsageManager& dum, DialogSet& set, const SipMessage&) override
   {
      mLog.events.push_back("made");
      return new TestUsage(dum, set, mLog);
   }

private:
   Log& mLog;
};

// Counts its own deletion through a reference, so a test can tell one deletion from none or two
// after the object is gone.
class CountedAppDialogSet : public AppDialogSet
{
public:
   CountedAppDialogSet(DialogUsageManager& dum, int& deleted) : AppDialogSet(dum), mDeleted(deleted)
   {
   }
   ~CountedAppDialogSet() override { ++mDeleted; }

private:
   int& mDeleted;
};

class CountedAppDialog : public AppDialog
{
public:
   CountedAppDialog(DialogUsageManager& dum, int& deleted) : AppDialog(dum), mDeleted(deleted) {}
   ~CountedAppDialog() override { ++mDeleted; }

private:
   int& mDeleted;
};

class DialogAppDialogSet : public CountedAppDialogSet
{
public:
   DialogAppDialogSet(DialogUsageManager& dum, int& deleted, int& dialogsDeleted)
      : CountedAppDialogSet(dum, deleted), mDialogsDeleted(dialogsDeleted)
   {
   }
   // Called when the set makes a dialog. The new object goes away with that dialog, which the
   // second counter shows.
   AppDialog* createAppDialog(const SipMessage&) override
   {
      return new CountedAppDialog(mDum, mDialogsDeleted);
   }

private:
   int& mDialogsDeleted;
};

// Does nothing with messages; its use is to keep a dialog in being until end() is called.
class TestDialogUsage : public DialogUsage
{
public:
   TestDialogUsage(DialogUsageManager& dum, Dialog& dialog) : DialogUsage(dum, dialog) {}
   void dispatch(const SipMessage&) override {}
   void dispatch(const DumTimeout&) override {}
   void end() override { destroy(); }

private:
   ~TestDialogUsage() override = default;
};

// Owns what is posted to it and deletes it at the end. Two listeners given the same pointer would
// delete it twice, which is why each needs a copy.
class Listener : public Postable
{
public:
   ~Listener() override
   {
      for (Message* m : received)
      {
         delete m;
      }
   }
   void post(Message* msg) override { received.push_back(msg); }
   std::vector<Message*> received;
};

class DumLifetimeTest : public ::testing::Test
{
protected:
   DumLifetimeTest()
   {
      profile = std::make_shared<UserProfile>(dum.getMasterProfile());
      profile->setDefaultFrom(NameAddr(Data("<sip:alice@example.com>")));
   }

   // Starts a set with a TestCreator; returns its request.
   SharedPtr<SipMessage> start()
   {
      app = new CountedAppDialogSet(dum, appDeleted);
      // Taken before the set is handed over. From makeNewSession on, the DUM decides when the
      // object dies, so tests ask the handle, which can tell, and not the raw pointer.
      appHandle = app->getHandle();
      return dum.makeNewSession(new TestCreator(dum, profile, log), app);
   }

   DialogSet* theSet(const SharedPtr<SipMessage>& request)
   {
      return dum.findDialogSet(DialogSetId(*request));
   }

   // Feeds an answer to request as if it came from the wire.
   void answer(const SipMessage& request, int code)
   {
      std::unique_ptr<SipMessage> response = Helper::makeResponse(request, code);
      // Marked as coming from the wire, so the From tag counts as the local one and the answer is
      // matched to our request.
      response->setFromExternal();
      // post takes ownership, hence the release.
      dum.post(response.release());
      // One call handles one message and, with a timeout of 0, doesn't wait. Messages that this
      // one causes stay queued until the test drains them.
      dum.process(0);
   }

   void drain()
   {
      // process returns true while more messages wait. The call that returns false has still
      // handled the last one, so the empty body loses nothing.
      while (dum.process(0))
      {
      }
   }

   SipStack stack;
   DialogUsageManager dum{stack};
   SharedPtr<UserProfile> profile;
   Log log;
   int appDeleted = 0;
   CountedAppDialogSet* app = nullptr;
   AppDialogSetHandle appHandle;
};

TEST_F(DumLifetimeTest, UnsentRequestKeepsTheSetUntilItsAppDialogSetEnds)
{
   auto request = start();
   ASSERT_TRUE(request);
   drain();
   // The request was made but not sent. Draining alone must not remove the set, since the
   // application may still send it.
   EXPECT_EQ(dum.dialogSetCount(), 1u);
   ASSERT_TRUE(appHandle.isValid());
   EXPECT_EQ(appHandle->getDialogSetId(), DialogSetId(*request));
   EXPECT_EQ(appHandle->getUserProfile().get(), profile.get()) << "shared, never copied";

   // With no usage and nothing in flight, nothing holds the set after this, so it goes at the next
   // drain.
   appHandle->end();
   drain();
   EXPECT_EQ(dum.dialogSetCount(), 0u);
   EXPECT_EQ(appDeleted, 1);
   EXPECT_FALSE(appHandle.isValid());
}

TEST_F(DumLifetimeTest, AnswerCreatesTheUsageAndItsEndTakesTheSetAlong)
{
   auto request = start();
   // Puts the request in flight as far as the set is concerned. The stack is not running, so the
   // answer is fed in by hand.
   dum.send(request);
   answer(*request, 200);
   ASSERT_EQ(log.events, (std::vector<Data>{"made", "response 200"}));
   DialogSet* set = theSet(request);
   ASSERT_NE(set, nullptr);
   ASSERT_NE(set->getClientUsage(), nullptr);
   BaseUsageHandle usage = set->getClientUsage()->getBaseHandle();
   // The usage leads back to the same application object the test started with.
   EXPECT_EQ(usage->getAppDialogSet(), appHandle);

   usage->end();
   drain();
   EXPECT_FALSE(usage.isValid());
   EXPECT_FALSE(appHandle.isValid());
   EXPECT_EQ(appDeleted, 1);
   EXPECT_EQ(dum.dialogSetCount(), 0u);
}

TEST_F(DumLifetimeTest, EndedBeforeTheAnswerEndsTheUsageTheAnswerCreates)
{
   auto request = start();
   dum.send(request);
   // No usage exists yet that could be ended, so the wish has to be remembered until the answer
   // comes.
   appHandle->end();
   drain();
   // The request in flight keeps the set.
   EXPECT_EQ(dum.dialogSetCount(), 1u);
   EXPECT_TRUE(appHandle.isValid());

   answer(*request, 200);
   drain();
   // The late usage still sees its response before it is ended; the order matters to a usage that
   // has to act on the answer.
   EXPECT_EQ(log.events, (std::vector<Data>{"made", "response 200", "end"}));
   EXPECT_EQ(dum.dialogSetCount(), 0u);
   EXPECT_EQ(appDeleted, 1);
}

TEST_F(DumLifetimeTest, ResponsesForUnknownSetsAndTimeoutsForDeadUsagesAreDropped)
{
   auto request = start();
   dum.send(request);
   answer(*request, 200);
   BaseUsageHandle usage = theSet(request)->getClientUsage()->getBaseHandle();

   // Posted straight into the queue instead of through a timer, so the next process call delivers
   // it.
   dum.post(new DumTimeout(DumTimeout::Registration, 10, usage, 1));
   dum.process(0);
   EXPECT_EQ(log.events.back(), "timeout Registration");

   usage->end();
   drain();
   // Cleared so that the last check sees only what the late messages cause.
   log.events.clear();
   // The handle is already invalid when the timeout is handled, which must drop it without
   // touching the dead usage.
   dum.post(new DumTimeout(DumTimeout::Registration, 10, usage, 2));
   // The test still holds the request, so an answer can be built although its set is gone.
   EXPECT_NO_THROW(answer(*request, 200));
   drain();
   EXPECT_TRUE(log.events.empty());
}

TEST_F(DumLifetimeTest, ConnectionNoticesReachEachListenerAsItsOwnCopyAndEveryUsage)
{
   auto request = start();
   dum.send(request);
   answer(*request, 200);
   // Drops "made" and "response 200", leaving room for the notices alone.
   log.events.clear();

   Listener term1;
   Listener term2;
   Listener corrupt;
   dum.registerForConnectionTermination(&term1);
   dum.registerForConnectionTermination(&term2);
   dum.registerForConnectionTermination(&term2); // once only
   dum.registerForConnectionCorrupted(&corrupt);

   Tuple flow(Data("127.0.0.1"), 5999, V4, TCP);
   // One end of the flow and one corrupted connection, each handled apart.
   const auto reportBoth = [&] {
      // Each post has its own process call, because one call handles one message.
      dum.post(new ConnectionTerminated(flow));
      dum.process(0);
      dum.post(new ConnectionCorrupted(7));
      dum.process(0);
   };
   reportBoth();

   ASSERT_EQ(term1.received.size(), 1u);
   ASSERT_EQ(term2.received.size(), 1u);
   EXPECT_NE(term1.received[0], term2.received[0]);
   auto* copy = dynamic_cast<ConnectionTerminated*>(term1.received[0]);
   ASSERT_NE(copy, nullptr);
   EXPECT_EQ(copy->getFlow().getPort(), 5999);
   ASSERT_EQ(corrupt.received.size(), 1u);
   auto* corrupted = dynamic_cast<ConnectionCorrupted*>(corrupt.received[0]);
   ASSERT_NE(corrupted, nullptr);
   EXPECT_EQ(corrupted->getKey(), 7u);
   // One entry after two notices: the usage is told of the closed flow, and the corrupted
   // connection goes to its listener alone.
   EXPECT_EQ(log.events, (std::vector<Data>{"flow 5999"}));

   dum.unRegisterForConnectionTermination(&term1);
   dum.unRegisterForConnectionCorrupted(&corrupt);
   reportBoth();
   EXPECT_EQ(term1.received.size(), 1u);
   // One notice from the first round and one from the second. Registering twice didn't double it,
   // and removing term1 left this listener in place.
   EXPECT_EQ(term2.received.size(), 2u);
   EXPECT_EQ(corrupt.received.size(), 1u);
}

TEST_F(DumLifetimeTest, DestroyingTheDumDeletesWhatIsLeftQuietly)
{
   // A separate stack and DUM, so that the DUM can be destroyed in the middle of the test. The
   // stack is declared first because it must outlive the DUM.
   auto stackOwn = std::make_unique<SipStack>();
   auto own = std::make_unique<DialogUsageManager>(*stackOwn);
   int deleted = 0;
   auto* a = new CountedAppDialogSet(*own, deleted);
   SharedPtr<SipMessage> request = own->makeNewSession(new TestCreator(*own, profile, log), a);
   // The pointer isn't kept: creating the usage attaches it to the set, and the DUM's destruction
   // has to free it.
   new TestUsage(*own, *own->findDialogSet(DialogSetId(*request)), log);
   AppDialogSetHandle h = a->getHandle();
   log.events.clear();
   own.reset();
   EXPECT_EQ(deleted, 1);
   // The handle outlives its DUM and must still give an answer.
   EXPECT_FALSE(h.isValid());
   EXPECT_TRUE(log.events.empty()) << "no usage may be told anything";
}

TEST_F(DumLifetimeTest, DialogGoesWithItsLastUsageAndTheSetFollows)
{
   int setsDeleted = 0;
   int dialogsDeleted = 0;
   auto* own = new DialogAppDialogSet(dum, setsDeleted, dialogsDeleted);
   SharedPtr<SipMessage> request =
      dum.makeNewSession(new TestCreator(dum, profile, log), own);
   DialogSet* set = theSet(request);
   // Handed directly to the set below instead of being posted, so the DUM makes no client usage
   // from it and the dialog is the only thing under test. The name hides the fixture's answer() in
   // this test.
   std::unique_ptr<SipMessage> answer = Helper::makeResponse(*request, 200);
   answer->header(h_To).param(p_tag) = "remote-1";
   answer->setFromExternal();
   Dialog* dialog = set->findOrCreateDialog(*answer);
   ASSERT_NE(dialog, nullptr);
   // The same To tag leads to the same dialog, so a repeated answer makes no second one.
   EXPECT_EQ(set->findOrCreateDialog(*answer), dialog) << "one dialog per remote tag";
   EXPECT_EQ(dialog->getId().getLocalTag(), request->header(h_From).param(p_tag));
   EXPECT_EQ(dialog->getId().getRemoteTag(), "remote-1");
   ASSERT_NE(dialog->getAppDialog(), nullptr);
   AppDialogHandle appDialog = dialog->getAppDialog()->getHandle();
   EXPECT_EQ(appDialog->getDialogId(), dialog->getId());

   // Created bare and owned by the dialog's side; from here on the test follows it by handle.
   auto* usage = new TestDialogUsage(dum, *dialog);
   BaseUsageHandle usageHandle = usage->getBaseHandle();
   EXPECT_EQ(usage->getAppDialog(), appDialog);
   EXPECT_EQ(usage->getAppDialogSet(), own->getHandle());
   // Nothing has gone out, so the set is ended by hand as an app would.
   own->end();
   drain();
   // The end passes from the set to its usage, then the dialog goes with its last usage, and the
   // set with its last dialog. Each counter must read exactly 1.
   EXPECT_FALSE(usageHandle.isValid());
   EXPECT_FALSE(appDialog.isValid());
   EXPECT_EQ(dialogsDeleted, 1);
   EXPECT_EQ(setsDeleted, 1);
   EXPECT_EQ(dum.dialogSetCount(), 0u);
}

TEST_F(DumLifetimeTest, RequestWithoutFromAddressIsNotMade)
{
   // Has no default From, unlike the fixture's profile.
   auto bare = std::make_shared<UserProfile>(dum.getMasterProfile());
   int deleted = 0;
   auto* a = new CountedAppDialogSet(dum, deleted);
   // The DUM takes the application object even when it refuses the request, and deletes it at
   // once. The caller must not touch it again after an empty result.
   EXPECT_FALSE(dum.makeNewSession(new TestCreator(dum, bare, log), a));
   EXPECT_EQ(deleted, 1);
   EXPECT_EQ(dum.dialogSetCount(), 0u);
   EXPECT_FALSE(dum.makePagerMessage(NameAddr(Data("<sip:bob@127.0.0.1>")), bare).isValid());
}

} // namespace
