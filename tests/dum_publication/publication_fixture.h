#pragma once
// A stack on 127.0.0.1 with its own thread, a DUM driven by the test's
// thread, and a publication handler that records what it is told, so a
// test can run the DUM until a callback has come.
//
// Threads: the stack runs on its EventStackThread; the DUM, the handler and
// the fixture belong to the test's thread (it calls process()).

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sipstack/dum/ClientPublication.h"
#include "sipstack/dum/ClientPublicationHandler.h"
#include "sipstack/dum/UserProfile.h"
#include "sipstack/stack/SipMessage.h"
#include "tests/support/DumTestNode.h"

namespace publication_test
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
      Stale
   };
   Kind kind;
   int code = 0;         // the response's status code
   int retrySeconds = 0; // RetryAsked: what the DUM offered
   resip::Data etag;     // the usage's entity tag after the answer
   Clock::time_point when;
   resip::ClientPublicationHandle handle;
};

class RecordingHandler : public resip::ClientPublicationHandler
{
public:
   void onSuccess(resip::ClientPublicationHandle h, const resip::SipMessage& msg) override
   {
      record(Event::Success, h, msg);
      if (onSuccessDo)
      {
         onSuccessDo(h);
      }
   }
   void onRemove(resip::ClientPublicationHandle h, const resip::SipMessage& msg) override
   {
      record(Event::Removed, h, msg);
   }
   void onFailure(resip::ClientPublicationHandle h, const resip::SipMessage& msg) override
   {
      record(Event::Failure, h, msg);
   }
   int onRequestRetry(resip::ClientPublicationHandle h, int retrySeconds,
                      const resip::SipMessage& msg) override
   {
      record(Event::RetryAsked, h, msg);
      events.back().retrySeconds = retrySeconds;
      return retryAnswer;
   }
   void onStaleUpdate(resip::ClientPublicationHandle h, const resip::SipMessage& msg) override
   {
      record(Event::Stale, h, msg);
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
   std::vector<Event::Kind> kinds() const
   {
      std::vector<Event::Kind> out;
      for (const Event& e : events)
      {
         out.push_back(e.kind);
      }
      return out;
   }

   std::vector<Event> events;
   int retryAnswer = -1;
   std::function<void(resip::ClientPublicationHandle)> onSuccessDo;

private:
   void record(Event::Kind kind, resip::ClientPublicationHandle h, const resip::SipMessage& msg)
   {
      events.push_back({kind, msg.header(resip::h_StatusLine).statusCode(), 0,
                        h.isValid() ? h->getETag() : resip::Data::Empty, Clock::now(), h});
   }
};

class PublicationFixture : public ::testing::Test, protected tovrin_test::DumTestNode
{
protected:
   void SetUp() override
   {
      startStack(resip::UDP);
      dum->addClientPublicationHandler("presence", &handler);
      runStackThread();
   }

   void TearDown() override { stopNode(); }

   // The presentity alice@127.0.0.1:port, also the account's From.
   static resip::NameAddr presentity(int port, const char* user = "alice")
   {
      resip::NameAddr aor;
      aor.uri().scheme() = "sip";
      aor.uri().user() = user;
      aor.uri().host() = "127.0.0.1";
      aor.uri().port() = port;
      return aor;
   }

   resip::SharedPtr<resip::UserProfile> account(int port)
   {
      auto profile = std::make_shared<resip::UserProfile>(master);
      profile->setDefaultFrom(presentity(port));
      return profile;
   }

   RecordingHandler handler;

private:
};

} // namespace publication_test
