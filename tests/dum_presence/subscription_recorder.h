#pragma once
// A client subscription handler that records what it is told and, as the
// application's part, accepts every NOTIFY it is handed.
//
// Threads: the DUM's thread (the test's, which calls process()).

#include <string>
#include <vector>

#include "sipstack/dum/ClientSubscription.h"
#include "sipstack/dum/ClientSubscriptionHandler.h"
#include "sipstack/stack/SipMessage.h"

namespace presence_test
{

// One client subscription callback as the handler saw it.
struct SubEvent
{
   enum Kind
   {
      New,
      Pending,
      Active,
      Extension,
      Retry,
      Terminated
   };
   Kind kind = New;
   resip::ClientSubscriptionHandle handle;
   bool haveMessage = false;   // Terminated: false when it timed out
   bool isRequest = false;     // the message is a NOTIFY (else a response)
   int code = 0;               // a response's status code
   std::string state;          // a NOTIFY's Subscription-State value
   std::string body;           // a NOTIFY's body
   unsigned cseq = 0;
};

class SubscriptionRecorder : public resip::ClientSubscriptionHandler
{
public:
   void onUpdatePending(resip::ClientSubscriptionHandle h, const resip::SipMessage& notify, bool) override
   {
      update(SubEvent::Pending, h, notify);
   }
   void onUpdateActive(resip::ClientSubscriptionHandle h, const resip::SipMessage& notify, bool) override
   {
      update(SubEvent::Active, h, notify);
   }
   void onUpdateExtension(resip::ClientSubscriptionHandle h, const resip::SipMessage& notify, bool) override
   {
      update(SubEvent::Extension, h, notify);
   }
   int onRequestRetry(resip::ClientSubscriptionHandle h, int, const resip::SipMessage& notify) override
   {
      record(SubEvent::Retry, h, &notify);
      return -1;
   }
   void onTerminated(resip::ClientSubscriptionHandle h, const resip::SipMessage* msg) override
   {
      record(SubEvent::Terminated, h, msg);
   }
   void onNewSubscription(resip::ClientSubscriptionHandle h, const resip::SipMessage& notify) override
   {
      record(SubEvent::New, h, &notify);
   }

   int count(SubEvent::Kind kind) const;
   const SubEvent* last(SubEvent::Kind kind) const;
   // NOTIFYs handed to an update callback, in order.
   std::vector<const SubEvent*> updates() const;
   std::string describe() const;

   std::vector<SubEvent> events;
   // The application's part: answer each NOTIFY with 200.
   bool accept = true;

private:
   void update(SubEvent::Kind kind, resip::ClientSubscriptionHandle h, const resip::SipMessage& notify)
   {
      record(kind, h, &notify);
      if (accept)
      {
         h->acceptUpdate();
      }
   }
   void record(SubEvent::Kind kind, resip::ClientSubscriptionHandle h, const resip::SipMessage* msg);
};

} // namespace presence_test
