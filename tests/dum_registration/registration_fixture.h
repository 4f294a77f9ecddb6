#pragma once
// A stack on 127.0.0.1 with its own thread, a DUM driven by the test's
// thread, and a registration handler that records what it is told, so a
// test can run the DUM until a callback has come.
//
// Threads: the stack runs on its EventStackThread; the DUM, the handler and
// the fixture belong to the test's thread (it calls process()).

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sipstack/dum/ClientRegistration.h"
#include "sipstack/dum/ClientRegistrationHandler.h"
#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/MasterProfile.h"
#include "sipstack/dum/UserProfile.h"
#include "sipstack/rutil/EventThreadInterruptor.h"
#include "sipstack/rutil/FdPollGrp.h"
#include "sipstack/stack/EventStackThread.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/SipStack.h"

namespace registration_test
{

using Clock = std::chrono::steady_clock;

// One callback as the handler saw it.
struct Event
{
   enum Kind
   {
      Success,
      Removed,
      Failure,
      RetryAsked,
      FlowTerminated,
      RefreshAsked
   };
   Kind kind;
   int code = 0;         // the response's status code
   int retrySeconds = 0; // RetryAsked: what the DUM offered
   Clock::time_point when;
   resip::ClientRegistrationHandle handle;
};

class RecordingHandler : public resip::ClientRegistrationHandler
{
public:
   void onSuccess(resip::ClientRegistrationHandle h, const resip::SipMessage& msg) override
   {
      record(Event::Success, h, msg);
      lastContacts = h->myContacts();
      if (onSuccessDo)
      {
         onSuccessDo(h);
      }
   }
   void onRemoved(resip::ClientRegistrationHandle h, const resip::SipMessage& msg) override
   {
      record(Event::Removed, h, msg);
   }
   int onRequestRetry(resip::ClientRegistrationHandle h, int retrySeconds,
                      const resip::SipMessage& msg) override
   {
      record(Event::RetryAsked, h, msg);
      events.back().retrySeconds = retrySeconds;
      return retryAnswer;
   }
   void onFailure(resip::ClientRegistrationHandle h, const resip::SipMessage& msg) override
   {
      record(Event::Failure, h, msg);
      if (onFailureDo)
      {
         onFailureDo(h);
      }
   }
   bool onRefreshRequired(resip::ClientRegistrationHandle h,
                          const resip::SipMessage& lastRequest) override
   {
      events.push_back({Event::RefreshAsked, 0, 0, Clock::now(), h});
      lastRefreshRequest = lastRequest.header(resip::h_CSeq).sequence();
      return refreshAnswer;
   }
   void onFlowTerminated(resip::ClientRegistrationHandle h) override
   {
      events.push_back({Event::FlowTerminated, 0, 0, Clock::now(), h});
      resip::ClientRegistrationHandler::onFlowTerminated(h);
   }

   int count(Event::Kind kind) const
   {
      int n = 0;
      for (const Event& e : events)
      {
         n += e.kind == kind ? 1 : 0;
      }
      return n;
   }
   const Event* last(Event::Kind kind) const
   {
      for (auto it = events.rbegin(); it != events.rend(); ++it)
      {
         if (it->kind == kind)
         {
            return &*it;
         }
      }
      return nullptr;
   }

   std::vector<Event> events;
   resip::NameAddrs lastContacts;
   int retryAnswer = -1;
   bool refreshAnswer = true;
   // The CSeq of the request handed to the last onRefreshRequired.
   unsigned int lastRefreshRequest = 0;
   std::function<void(resip::ClientRegistrationHandle)> onSuccessDo;
   std::function<void(resip::ClientRegistrationHandle)> onFailureDo;

private:
   void record(Event::Kind kind, resip::ClientRegistrationHandle h, const resip::SipMessage& msg)
   {
      events.push_back({kind, msg.header(resip::h_StatusLine).statusCode(), 0, Clock::now(), h});
   }
};

class RegistrationFixture : public ::testing::Test
{
protected:
   // T1 shortened so that a silent peer times out within a few seconds.
   static resip::TransactionTimerSettings shortTimers()
   {
      resip::TransactionTimerSettings t;
      t.T1 = 40;
      t.T2 = 320;
      t.T4 = 400;
      return t;
   }

   explicit RegistrationFixture(resip::TransportType type = resip::UDP) : mType(type) {}

   void SetUp() override
   {
      mPoll = resip::FdPollGrp::create();
      mInterruptor = std::make_unique<resip::EventThreadInterruptor>(*mPoll);
      stack = std::make_unique<resip::SipStack>(nullptr, resip::NameserverList(),
                                                mInterruptor.get(), false, nullptr, nullptr,
                                                mPoll.get(), shortTimers());
      transport = stack->addTransport(mType, 0, resip::V4, false, "127.0.0.1");
      dum = std::make_unique<resip::DialogUsageManager>(*stack);
      master = std::make_shared<resip::MasterProfile>();
      dum->setMasterProfile(master);
      dum->setClientRegistrationHandler(&handler);
      mThread = std::make_unique<resip::EventStackThread>(*stack, *mInterruptor, *mPoll);
      mThread->run();
   }

   // The stack thread stops first: the DUM takes itself out of the stack
   // when destroyed, and a running stack thread would still reach it after.
   void TearDown() override
   {
      if (mThread)
      {
         mThread->shutdown();
         mThread->join();
      }
      dum.reset();
      stack.reset();
   }

   // An account whose AOR is user@127.0.0.1:port (the registrar's port).
   resip::SharedPtr<resip::UserProfile> account(int registrarPort, const char* user = "alice")
   {
      auto profile = std::make_shared<resip::UserProfile>(master);
      resip::NameAddr aor;
      aor.uri().scheme() = "sip";
      aor.uri().user() = user;
      aor.uri().host() = "127.0.0.1";
      aor.uri().port() = registrarPort;
      if (mType != resip::UDP)
      {
         aor.uri().param(resip::p_transport) = "tcp";
      }
      profile->setDefaultFrom(aor);
      return profile;
   }

   // Builds and sends the first REGISTER of profile; answers the request.
   resip::SharedPtr<resip::SipMessage> registerAccount(
      const resip::SharedPtr<resip::UserProfile>& profile, resip::UInt32 expires)
   {
      auto reg = dum->makeRegistration(profile->getDefaultFrom(), profile, expires);
      dum->send(reg);
      return reg;
   }

   // Runs the DUM until done() holds or the deadline passes.
   bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline)
   {
      const auto end = Clock::now() + deadline;
      while (!done())
      {
         if (Clock::now() >= end)
         {
            return false;
         }
         dum->process(20);
      }
      return true;
   }
   void runFor(std::chrono::milliseconds span)
   {
      runUntil([] { return false; }, span);
   }

   RecordingHandler handler;
   std::unique_ptr<resip::SipStack> stack;
   resip::Transport* transport = nullptr;
   std::unique_ptr<resip::DialogUsageManager> dum;
   resip::SharedPtr<resip::MasterProfile> master;

private:
   resip::TransportType mType;
   std::unique_ptr<resip::FdPollGrp> mPoll;
   std::unique_ptr<resip::EventThreadInterruptor> mInterruptor;
   std::unique_ptr<resip::EventStackThread> mThread;
};

} // namespace registration_test
