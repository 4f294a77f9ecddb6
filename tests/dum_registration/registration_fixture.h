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
#include "sipstack/dum/UserProfile.h"
#include "sipstack/stack/SipMessage.h"
#include "tests/support/DumTestNode.h"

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

class RegistrationFixture : public ::testing::Test, protected tovrin_test::DumTestNode
{
protected:
   explicit RegistrationFixture(resip::TransportType type = resip::UDP) : mType(type) {}

   void SetUp() override
   {
      startStack(mType);
      dum->setClientRegistrationHandler(&handler);
      runStackThread();
   }

   void TearDown() override { stopNode(); }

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

   RecordingHandler handler;

private:
   resip::TransportType mType;
};

} // namespace registration_test
