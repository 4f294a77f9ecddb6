#pragma once
// Our DUM against Kamailio's presence server: a stack on 127.0.0.1 with its
// own thread, a DUM driven by the test's thread, a handler for client
// publications that records what it is told, and a
// Kamailio (registrar, proxy, presence server for "presence" and "dialog")
// started fresh for each test.
//
// Besides the harness's "peer received" line, Kamailio logs one "presence
// seen" line per SUBSCRIBE and PUBLISH with the headers these tests judge
// (presenceRequests() reads them back).
//
// Threads: the stack runs on its EventStackThread; the DUM, the handlers
// and the fixture belong to the test's thread (it calls process()).

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "sipstack/dum/ClientPublication.h"
#include "sipstack/dum/ClientPublicationHandler.h"
#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/MasterProfile.h"
#include "sipstack/dum/UserProfile.h"
#include "sipstack/rutil/EventThreadInterruptor.h"
#include "sipstack/rutil/FdPollGrp.h"
#include "sipstack/stack/EventStackThread.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/SipStack.h"
#include "tests/support/DumTestNode.h"
#include "tests/support/KamailioRunner.h"

#include "raw_presence_agent.h"

namespace presence_test
{

using Clock = std::chrono::steady_clock;

// One client publication callback.
struct PubEvent
{
   enum Kind
   {
      Success,
      Remove,
      Failure,
      Retry,
      Stale
   };
   Kind kind = Success;
   resip::ClientPublicationHandle handle;
   int code = 0;
   std::string etag; // the response's SIP-ETag
};

class PublicationRecorder : public resip::ClientPublicationHandler
{
public:
   void onSuccess(resip::ClientPublicationHandle h, const resip::SipMessage& response) override
   {
      record(PubEvent::Success, h, response);
   }
   void onRemove(resip::ClientPublicationHandle h, const resip::SipMessage& response) override
   {
      record(PubEvent::Remove, h, response);
   }
   void onFailure(resip::ClientPublicationHandle h, const resip::SipMessage& response) override
   {
      record(PubEvent::Failure, h, response);
   }
   int onRequestRetry(resip::ClientPublicationHandle h, int, const resip::SipMessage& response) override
   {
      record(PubEvent::Retry, h, response);
      return -1;
   }
   void onStaleUpdate(resip::ClientPublicationHandle h, const resip::SipMessage& response) override
   {
      record(PubEvent::Stale, h, response);
   }

   int count(PubEvent::Kind kind) const;
   const PubEvent* last(PubEvent::Kind kind) const;
   std::string describe() const;

   std::vector<PubEvent> events;

private:
   void record(PubEvent::Kind kind, resip::ClientPublicationHandle h, const resip::SipMessage& response);
};

// A SUBSCRIBE or PUBLISH as Kamailio received it ("presence seen" line).
struct PresenceRequest
{
   std::string method;
   std::string cseq;
   std::string callId;
   std::string toTag;    // "<null>" on a request outside a dialog
   std::string event;
   std::string accept;
   std::string expires;
   std::string ifMatch;  // "<null>" without SIP-If-Match
   std::string contentLength;
   std::string transport; // "udp" or "tcp"
};

struct PresenceCase
{
   const char* name;
   resip::TransportType type;
};

inline void PrintTo(const PresenceCase& c, std::ostream* os)
{
   *os << c.name;
}

class PresenceFixture : public ::testing::TestWithParam<PresenceCase>, protected tovrin_test::DumTestNode
{
protected:
   void SetUp() override;
   // Changes a test makes to the Kamailio it gets, before it starts.
   virtual void configure(tovrin::test::KamailioConfig&) {}
   void TearDown() override;

   PeerTransport rawTransport() const
   {
      return GetParam().type == resip::TCP ? PeerTransport::Tcp : PeerTransport::Udp;
   }
   // The AOR user@127.0.0.1:kamailio (transport=tcp on TCP), as a target or
   // as an account's From.
   resip::NameAddr address(const char* user) const;
   resip::SharedPtr<resip::UserProfile> account(const char* user);

   // A new Kamailio on the same port, with nothing of the old one's state:
   // what a restarted server that keeps subscriptions in memory knows.
   bool restartKamailio();

   std::vector<PresenceRequest> presenceRequests(const std::string& method) const;
   // Until Kamailio has logged `count` distinct requests of method
   // (retransmissions are not counted), running the DUM meanwhile.
   bool runUntilPresenceRequests(const std::string& method, std::size_t count, std::chrono::milliseconds deadline);
   std::string describePresenceRequests() const;

   PublicationRecorder publications;
   std::unique_ptr<tovrin::test::KamailioRunner> kamailio;

private:
   tovrin::test::KamailioConfig mConfig;
};

// The test's users and their passwords.
inline const char* passwordOf(const std::string& user)
{
   return user == "alice" ? "alice-secret" : user == "bob" ? "bob-secret" : "carol-secret";
}

} // namespace presence_test
