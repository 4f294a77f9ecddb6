#pragma once
// What the application hears about the subscriptions it makes (and the
// implicit "refer" subscriptions of the REFERs it sends): each NOTIFY by
// the state it reports, the end of the subscription, and the offer to
// subscribe again after the notifier ended it.
//
// A NOTIFY given to onUpdatePending / onUpdateActive / onUpdateExtension
// waits for the application's acceptUpdate or rejectUpdate. The NOTIFY that
// creates a subscription goes to onNewSubscription and then to the update
// callback of its state. A NOTIFY that terminates the subscription is
// answered 200 by the DUM itself and goes to onTerminated only.
//
// Threads: every callback runs on the DUM thread, inside
// DialogUsageManager::process.

#include "sipstack/dum/Handles.h"

namespace resip
{

class SipMessage;

class ClientSubscriptionHandler
{
public:
   virtual ~ClientSubscriptionHandler();

   // Subscription-State: pending.
   virtual void onUpdatePending(ClientSubscriptionHandle h, const SipMessage& notify,
                                bool outOfOrder) = 0;
   // Subscription-State: active.
   virtual void onUpdateActive(ClientSubscriptionHandle h, const SipMessage& notify,
                               bool outOfOrder) = 0;
   // A state word we do not know.
   virtual void onUpdateExtension(ClientSubscriptionHandle h, const SipMessage& notify,
                                  bool outOfOrder) = 0;
   // The notifier ended the subscription but allows a new one: -1 ends it,
   // 0 subscribes again at once, n > 0 after n seconds. retrySeconds is the
   // NOTIFY's retry-after, or the profile's default retry time.
   virtual int onRequestRetry(ClientSubscriptionHandle h, int retrySeconds,
                              const SipMessage& notify) = 0;
   // The last callback of a subscription. msg is the terminating NOTIFY,
   // the failure answer to a SUBSCRIBE, or null when it timed out.
   virtual void onTerminated(ClientSubscriptionHandle h, const SipMessage* msg) = 0;
   // A NOTIFY made the subscription (also each further fork of it).
   virtual void onNewSubscription(ClientSubscriptionHandle h, const SipMessage& notify) = 0;

   // No NOTIFY came within 64*T1 after the SUBSCRIBE was accepted.
   // Default: end the subscription.
   virtual void onNotifyNotReceived(ClientSubscriptionHandle h);
   // A refreshing SUBSCRIBE was refused (the subscription may still run
   // until it expires). Default: end the subscription.
   virtual void onRefreshRejected(ClientSubscriptionHandle h, const SipMessage& response);
   // The connection the subscription's last message came over is gone.
   // Default: subscribe again at once, which opens a new one.
   virtual void onFlowTerminated(ClientSubscriptionHandle h);
};

} // namespace resip
