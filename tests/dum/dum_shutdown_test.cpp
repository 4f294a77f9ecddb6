// The shutdown protocol: with an out-of-dialog request in flight to a peer
// that never answers, onDumCanBeDeleted waits for the transaction's
// time-out (the usage hears its 408 first), and comes on the DUM thread;
// with a usage the application ends in the same command it comes once
// that usage is gone.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "sipstack/dum/ClientPagerMessage.h"
#include "sipstack/dum/ClientPagerMessageHandler.h"
#include "sipstack/dum/DumShutdownHandler.h"
#include "sipstack/dum/OutOfDialogHandler.h"
#include "sipstack/stack/PlainContents.h"
#include "tests/dum/dum_node.h"
#include "tests/stack/sipstack_support.h"

using namespace resip;
using namespace dum_test;
using Clock = std::chrono::steady_clock;

namespace
{

class Events : public OutOfDialogHandler, public DumShutdownHandler
{
public:
   void onSuccess(ClientOutOfDialogReqHandle, const SipMessage& r) override
   {
      log.add(Data("answer ") + Data(r.header(h_StatusLine).statusCode()));
   }
   void onFailure(ClientOutOfDialogReqHandle, const SipMessage& r) override
   {
      log.add(Data("answer ") + Data(r.header(h_StatusLine).statusCode()));
   }
   void onReceivedRequest(ServerOutOfDialogReqHandle, const SipMessage&) override {}
   void onDumCanBeDeleted() override
   {
      doneOn = std::this_thread::get_id();
      log.add("done");
   }

   Recorder<Data> log;
   std::atomic<std::thread::id> doneOn{};
};

TEST(DumShutdown, WaitsForTheTimeOutOfARequestNobodyAnswers)
{
   DumNode node;
   node.profile->setDefaultFrom(node.aor("alice"));
   Events events;
   node.dum->addOutOfDialogHandler(OPTIONS, &events);
   sipstack_test::StackNode silent("silent"); // takes requests, never answers
   const int silentPort = silent.add(UDP, 0)->port();
   node.start();
   silent.start();

   const auto start = Clock::now();
   node.run([&] {
      auto request = node.dum->makeOutOfDialogRequest(
         NameAddr(Data("<sip:bob@127.0.0.1:") + Data(silentPort) + ">"), node.profile, OPTIONS);
      node.dum->send(request);
      node.dum->shutdown(&events);
   });
   ASSERT_TRUE(silent.tu.takeRequest(OPTIONS));
   std::this_thread::sleep_for(std::chrono::milliseconds(500));
   EXPECT_EQ(events.log.size(), 0u) << "nothing may end before the request does";

   // 64 * T1 with the node's short timers.
   ASSERT_TRUE(events.log.waitForSize(2, 10000));
   const auto took = Clock::now() - start;
   EXPECT_EQ(events.log.items(), (std::vector<Data>{"answer 408", "done"}));
   EXPECT_GE(took, std::chrono::milliseconds(3000));
   EXPECT_EQ(events.doneOn.load(), node.dumThreadId());
}

class EndingPagerHandler : public ClientPagerMessageHandler
{
public:
   void onSuccess(ClientPagerMessageHandle, const SipMessage&) override {}
   void onFailure(ClientPagerMessageHandle, const SipMessage&, std::unique_ptr<Contents>) override
   {
   }
};

TEST(DumShutdown, CompletesOnceTheUsagesEndedInTheSameCommandAreGone)
{
   DumNode node;
   node.profile->setDefaultFrom(node.aor("alice"));
   Events events;
   EndingPagerHandler pagerHandler;
   node.dum->setClientPagerMessageHandler(&pagerHandler);
   node.start();

   ClientPagerMessageHandle pager;
   node.run([&] { pager = node.dum->makePagerMessage(node.aor("bob"), node.profile); });
   // Alive until its usage ends.
   std::this_thread::sleep_for(std::chrono::milliseconds(100));
   node.run([&] {
      node.dum->shutdown(&events);
      pager->end();
   });
   ASSERT_TRUE(events.log.waitForSize(1));
   EXPECT_EQ(events.log.items(), std::vector<Data>{"done"});
   bool valid = true;
   node.run([&] { valid = pager.isValid(); });
   EXPECT_FALSE(valid);
}

} // namespace
