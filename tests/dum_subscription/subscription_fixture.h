/*
 * Turns the callbacks of both subscription handler interfaces into recorded events and plays the
 * application's part towards the DUM. A callback appends its event before it answers, throws or
 * ends as the switches say, so the event is seen even when the handler then fails. Tests wait on
 * the recorder and read it back through words(), named() or first(). prepareNode() has to run
 * before a node takes part in requests, since it fills the profile with the methods and NOTIFY
 * types they need.
 */
#pragma once
// Test support for subscriptions: handlers that record what they hear (as
// short event words, so a test compares whole sequences) and answer as the
// test configured them, and a node set up for SUBSCRIBE, NOTIFY and REFER.
//
// Threads: the handlers run on their DUM's thread; the test reads their
// recorders and sets their switches before the DUM thread uses them.

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sipstack/dum/ClientSubscription.h"
#include "sipstack/dum/ClientSubscriptionHandler.h"
#include "sipstack/dum/ServerSubscription.h"
#include "sipstack/dum/ServerSubscriptionHandler.h"
#include "sipstack/stack/PlainContents.h"
#include "sipstack/stack/SipFrag.h"
#include "sipstack/stack/SipMessage.h"
#include "tests/dum/dum_node.h"

namespace subs_test
{

struct ClientEvent
{
   std::string what; // new, pending, active, extension, retry, terminated, no-notify
   // terminated: the answer's code, 0 for a NOTIFY, -1 without message;
   // retry: the offered seconds.
   int code = 0;
   // Only the update callbacks pass this on; the other events leave it false.
   bool outOfOrder = false;
   std::string body;
   resip::ClientSubscriptionHandle handle;
};

class RecordingClientHandler : public resip::ClientSubscriptionHandler
{
public:
   void onUpdatePending(resip::ClientSubscriptionHandle h, const resip::SipMessage& n,
                        bool outOfOrder) override
   {
      update("pending", h, n, outOfOrder);
   }
   void onUpdateActive(resip::ClientSubscriptionHandle h, const resip::SipMessage& n,
                       bool outOfOrder) override
   {
      update("active", h, n, outOfOrder);
   }
   void onUpdateExtension(resip::ClientSubscriptionHandle h, const resip::SipMessage& n,
                          bool outOfOrder) override
   {
      update("extension", h, n, outOfOrder);
   }
   int onRequestRetry(resip::ClientSubscriptionHandle h, int retrySeconds,
                      const resip::SipMessage&) override
   {
      events.add({"retry", retrySeconds, false, {}, h});
      return retryAnswer;
   }
   void onTerminated(resip::ClientSubscriptionHandle h, const resip::SipMessage* msg) override
   {
      // Without a message the code stays -1 and the body empty. A response gives its status, say
      // 403, and a request, the final NOTIFY, gives 0.
      int code = -1;
      std::string body;
      if (msg != nullptr)
      {
         code = msg->isResponse() ? msg->header(resip::h_StatusLine).statusCode() : 0;
         body = msg->getBodyData().c_str();
      }
      events.add({"terminated", code, false, body, h});
   }
   void onNewSubscription(resip::ClientSubscriptionHandle h, const resip::SipMessage& n) override
   {
      events.add({"new", 0, false, n.getBodyData().c_str(), h});
   }
   void onNotifyNotReceived(resip::ClientSubscriptionHandle h) override
   {
      events.add({"no-notify", 0, false, {}, h});
      // The base class is still called after the recording, so its default handling takes place;
      // the REFER timeout test expects "terminated" to follow "no-notify".
      resip::ClientSubscriptionHandler::onNotifyNotReceived(h);
   }

   std::vector<std::string> words() const
   {
      std::vector<std::string> out;
      for (const ClientEvent& e : events.items())
      {
         out.push_back(e.what);
      }
      return out;
   }
   // Empty when nothing matches, which is how a test shows that an event did not come.
   std::vector<ClientEvent> named(const std::string& what) const
   {
      std::vector<ClientEvent> out;
      for (const ClientEvent& e : events.items())
      {
         if (e.what == what)
         {
            out.push_back(e);
         }
      }
      return out;
   }

   dum_test::Recorder<ClientEvent> events;
   // Returned from onRequestRetry; the default of -1 declines the retry.
   std::atomic<int> retryAnswer{-1};
   // When this is false and there is no reject code, update() gives the NOTIFY no answer.
   std::atomic<bool> acceptUpdates{true};
   // A value other than 0 is the status to reject with, and it wins over acceptUpdates.
   std::atomic<int> rejectCode{0};
   std::string rejectReason;
   std::atomic<bool> throwOnUpdate{false};
   // Ends the subscription on its first update (after accepting it).
   std::atomic<bool> endOnUpdate{false};

private:
   // Shared by the pending, active and extension callbacks. The order matters: record, then throw
   // before any answer, then reject or accept, and the end last, so that the answer is given
   // before the subscription is ended.
   void update(const char* what, resip::ClientSubscriptionHandle h, const resip::SipMessage& n,
               bool outOfOrder)
   {
      events.add({what, 0, outOfOrder, n.getBodyData().c_str(), h});
      if (throwOnUpdate)
      {
         throw std::runtime_error("handler fault");
      }
      if (rejectCode != 0)
      {
         h->rejectUpdate(rejectCode, resip::Data(rejectReason.c_str()));
      }
      else if (acceptUpdates)
      {
         h->acceptUpdate();
      }
      if (endOnUpdate)
      {
         h->end();
      }
   }
};

struct ServerEvent
{
   std::string what; // new, refer, refresh, terminated, expired, expired-by-client, rejected
   int code = 0;     // rejected: the NOTIFY's answer
   resip::ServerSubscriptionHandle handle;
   std::string reason; // rejected: the answer's phrase
};

class RecordingServerHandler : public resip::ServerSubscriptionHandler
{
public:
   // The switches apply in this order: throw, reject, pending, accept, first update. A throw or a
   // reject leaves before anything is accepted, so the handler sends no update. With the defaults
   // the answer is 200, followed by an update with the body "open".
   void onNewSubscription(resip::ServerSubscriptionHandle h, const resip::SipMessage&) override
   {
      events.add({"new", 0, h, {}});
      if (throwOnNew)
      {
         throw std::runtime_error("handler fault");
      }
      if (rejectCode != 0)
      {
         h->send(h->reject(rejectCode));
         return;
      }
      if (pendingFirst)
      {
         // Set before update(), so the first NOTIFY already reports pending.
         h->setSubscriptionState(resip::Pending);
      }
      h->send(h->accept(200));
      if (notifyOnAccept)
      {
         resip::PlainContents body(resip::Data(firstBody.c_str()));
         h->update(&body);
      }
   }
   // Of the switches only notifyOnAccept counts here; rejectCode, pendingFirst and throwOnNew have
   // no effect. The 100 Trying fragment is the first report on the REFER's progress.
   void onNewSubscriptionFromRefer(resip::ServerSubscriptionHandle h,
                                   const resip::SipMessage&) override
   {
      events.add({"refer", 0, h, {}});
      h->send(h->accept(202));
      if (!notifyOnAccept)
      {
         return;
      }
      resip::SipFrag trying;
      trying.message().header(resip::h_StatusLine).statusCode() = 100;
      trying.message().header(resip::h_StatusLine).reason() = "Trying";
      h->update(&trying);
   }
   void onRefresh(resip::ServerSubscriptionHandle h, const resip::SipMessage&) override
   {
      events.add({"refresh", 0, h, {}});
   }
   void onTerminated(resip::ServerSubscriptionHandle h) override
   {
      events.add({"terminated", 0, h, {}});
   }
   void onNotifyRejected(resip::ServerSubscriptionHandle h, const resip::SipMessage& r) override
   {
      // Code and phrase come from the response to the NOTIFY, so a test sees what the subscriber
      // answered, such as 415.
      events.add({"rejected", r.header(resip::h_StatusLine).statusCode(), h,
                  r.header(resip::h_StatusLine).reason().c_str()});
   }
   void onExpiredByClient(resip::ServerSubscriptionHandle h, const resip::SipMessage&,
                          resip::SipMessage&) override
   {
      events.add({"expired-by-client", 0, h, {}});
   }
   void onExpired(resip::ServerSubscriptionHandle h, resip::SipMessage&) override
   {
      events.add({"expired", 0, h, {}});
   }
   resip::UInt32 getDefaultExpires() const override { return defaultExpires; }

   std::vector<std::string> words() const
   {
      std::vector<std::string> out;
      for (const ServerEvent& e : events.items())
      {
         out.push_back(e.what);
      }
      return out;
   }
   // Needs at least one recorded event. After a retry this is still the handle of the first, ended
   // subscription, not of the new one.
   resip::ServerSubscriptionHandle first() const { return events.items().front().handle; }

   dum_test::Recorder<ServerEvent> events;
   std::atomic<int> rejectCode{0};
   std::atomic<bool> notifyOnAccept{true};
   std::atomic<bool> pendingFirst{false};
   std::atomic<bool> throwOnNew{false};
   // Not atomic, so change it only before a SUBSCRIBE can arrive.
   std::string firstBody = "open";
   std::atomic<resip::UInt32> defaultExpires{60};
};

// A node that takes part in subscriptions: SUBSCRIBE, NOTIFY and REFER
// allowed, NOTIFY bodies of text/plain and message/sipfrag understood.
inline void prepareNode(dum_test::DumNode& node, const char* user)
{
   for (resip::MethodTypes m : {resip::SUBSCRIBE, resip::NOTIFY, resip::REFER})
   {
      node.profile->addSupportedMethod(m);
   }
   // The order counts: makeSubscription() lists these types in Accept as they were added,
   // text/plain and then message/sipfrag.
   node.profile->addSupportedMimeType(resip::NOTIFY, resip::Mime("text", "plain"));
   node.profile->addSupportedMimeType(resip::NOTIFY, resip::SipFrag::getStaticType());
   node.profile->setDefaultFrom(node.aor(user));
}

} // namespace subs_test
