#pragma once
// What the application hears about its PUBLISH client usages: a PUBLISH
// (first, refresh or modification) was accepted, the published state was
// removed, a PUBLISH failed (then whether and when to try again), or an
// accepted PUBLISH carried a document that a later update has already
// replaced.
//
// Handlers are registered per event package
// (DialogUsageManager::addClientPublicationHandler).
//
// Threads: every callback runs on the DUM thread, inside
// DialogUsageManager::process.

#include "sipstack/dum/Handles.h"

namespace resip
{

class SipMessage;

class ClientPublicationHandler
{
public:
   virtual ~ClientPublicationHandler();

   // Each 2xx to a PUBLISH that sets or refreshes our state (the refresh
   // timer runs from then on).
   virtual void onSuccess(ClientPublicationHandle h, const SipMessage& response) = 0;
   // The final answer to the removal ClientPublication::end sent (the
   // usage goes right after).
   virtual void onRemove(ClientPublicationHandle h, const SipMessage& response) = 0;
   // Every final failure, the stack's own 408 (time-out) and 503 (transport
   // error) included; onRequestRetry follows unless the usage is ending.
   virtual void onFailure(ClientPublicationHandle h, const SipMessage& response) = 0;
   // After a failure: -1 gives up (the usage ends), 0 retries at once, n > 0
   // retries after n seconds. retrySeconds is the answer's Retry-After, or
   // the profile's default retry time.
   virtual int onRequestRetry(ClientPublicationHandle h, int retrySeconds,
                              const SipMessage& response) = 0;
   // A 2xx to a PUBLISH whose document is no longer the current one: update
   // was called while it was in flight. The newer document goes out right
   // after this call, and its own answer reaches onSuccess (or onFailure).
   // Default: nothing.
   virtual void onStaleUpdate(ClientPublicationHandle h, const SipMessage& response);
};

} // namespace resip
