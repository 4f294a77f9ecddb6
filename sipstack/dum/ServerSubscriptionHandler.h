#pragma once
// What the application hears about subscriptions to it: a new SUBSCRIBE
// (or a REFER with its implicit subscription), refreshes, the end, and the
// answers to its NOTIFYs. It also says how long a subscription lasts when
// the subscriber names no time.
//
// Threads: every callback runs on the DUM thread, inside
// DialogUsageManager::process.

#include "sipstack/dum/Handles.h"
#include "sipstack/rutil/Data.h"

namespace resip
{

class SipMessage;

class ServerSubscriptionHandler
{
public:
   virtual ~ServerSubscriptionHandler();

   // A SUBSCRIBE made the subscription; answer it with accept or reject.
   virtual void onNewSubscription(ServerSubscriptionHandle h, const SipMessage& subscribe) = 0;
   // An out-of-dialog REFER made an implicit "refer" subscription; answer
   // it with accept (202) or reject, then send NOTIFYs of its progress.
   virtual void onNewSubscriptionFromRefer(ServerSubscriptionHandle h, const SipMessage& refer);
   // A SUBSCRIBE refreshed the subscription (answered 200 by the DUM).
   virtual void onRefresh(ServerSubscriptionHandle h, const SipMessage& subscribe);
   // The last callback of a subscription.
   virtual void onTerminated(ServerSubscriptionHandle h) = 0;
   // Just before each NOTIFY or answer of the subscription goes out.
   virtual void onReadyToSend(ServerSubscriptionHandle h, SipMessage& msg);
   // A NOTIFY was refused (a 481 or a time-out ends the subscription).
   virtual void onNotifyRejected(ServerSubscriptionHandle h, const SipMessage& response);
   // Something went wrong with the subscription; msg says what.
   virtual void onError(ServerSubscriptionHandle h, const SipMessage& msg);
   // The subscriber ended it (Expires 0); notify is the final NOTIFY, still
   // to be changed before it goes out.
   virtual void onExpiredByClient(ServerSubscriptionHandle h, const SipMessage& subscribe,
                                  SipMessage& notify);
   // The subscription ran out without a refresh; notify as above.
   virtual void onExpired(ServerSubscriptionHandle h, SipMessage& notify);

   // Whether getDefaultExpires applies when the subscriber names no time.
   virtual bool hasDefaultExpires() const { return true; }
   virtual UInt32 getDefaultExpires() const { return 60; }
};

} // namespace resip
