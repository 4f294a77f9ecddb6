#pragma once
// What the application hears about its REGISTER client usages: the bindings
// were added or refreshed, removed, or a REGISTER failed (then whether and
// when to try again), and the flow a registration used was lost.
//
// Threads: every callback runs on the DUM thread, inside
// DialogUsageManager::process.

#include "sipstack/dum/Handles.h"

namespace resip
{

class SipMessage;

class ClientRegistrationHandler
{
public:
   virtual ~ClientRegistrationHandler();

   // Each 2xx to a REGISTER that adds or refreshes our bindings.
   virtual void onSuccess(ClientRegistrationHandle h, const SipMessage& response) = 0;
   // The 2xx to the unREGISTER sent by ClientRegistration::end.
   virtual void onRemoved(ClientRegistrationHandle h, const SipMessage& response) = 0;
   // After a failure: -1 gives up (the usage ends), 0 retries at once, n > 0
   // retries after n seconds. retrySeconds is the answer's Retry-After, or
   // the profile's default registration retry time.
   virtual int onRequestRetry(ClientRegistrationHandle h, int retrySeconds,
                              const SipMessage& response) = 0;
   // Every final failure, the stack's own 408 (time-out) and 503 (transport
   // error) included.
   virtual void onFailure(ClientRegistrationHandle h, const SipMessage& response) = 0;

   // The connection the registration's last answer came over is gone.
   // Default: refresh at once, which opens a new one.
   virtual void onFlowTerminated(ClientRegistrationHandle h);
   // Asked before each automatic refresh; false lets the binding expire.
   virtual bool onRefreshRequired(ClientRegistrationHandle h, const SipMessage& lastRequest);
};

} // namespace resip
