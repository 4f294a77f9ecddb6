/*
 * Holds one request until it has its final answer. dispatch passes the request to
 * deliverToHandler, accept and reject only build answers from the stored copy, and send puts one
 * on the wire. mAnswered is set by the first final answer, which also destroys the usage, so
 * callers must not touch the object after that without checking a handle.
 */
#include "sipstack/dum/ServerNonDialogRequest.h"

#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/stack/Helper.h"
#include "stackext/Log.h"

#include <exception>

namespace resip
{

ServerNonDialogRequest::ServerNonDialogRequest(DialogUsageManager& dum, DialogSet& dialogSet,
                                               const SipMessage& request, const char* logName)
   : NonDialogUsage(dum, dialogSet), mLogName(logName), mRequest(request)
{
}

ServerNonDialogRequest::~ServerNonDialogRequest() = default;

SharedPtr<SipMessage> ServerNonDialogRequest::accept(int statusCode)
{
   if (statusCode < 200 || statusCode >= 300)
   {
      ErrLog(<< mLogName << "::accept: " << statusCode << " is not a 2xx; 200 used");
      statusCode = 200;
   }
   return SharedPtr<SipMessage>(Helper::makeResponse(mRequest, statusCode).release());
}

SharedPtr<SipMessage> ServerNonDialogRequest::reject(int statusCode)
{
   if (statusCode < 300 || statusCode > 699)
   {
      ErrLog(<< mLogName << "::reject: " << statusCode << " is no refusal; 500 used");
      statusCode = 500;
   }
   return SharedPtr<SipMessage>(Helper::makeResponse(mRequest, statusCode).release());
}

void ServerNonDialogRequest::send(SharedPtr<SipMessage> response)
{
   // A null pointer or a request is refused before mAnswered is looked at, so such a call leaves
   // the usage waiting.
   if (!response || !response->isResponse())
   {
      ErrLog(<< mLogName << "::send: not a response; nothing sent");
      return;
   }
   if (mAnswered)
   {
      ErrLog(<< mLogName << "::send: already answered; nothing sent");
      return;
   }
   mDum.sendResponse(*response);
   // A 1xx leaves the usage open, so 180 and then 200 may both be sent. From 200 on the answer is
   // final, and mAnswered is set before destroy.
   if (response->header(h_StatusLine).statusCode() >= 200)
   {
      mAnswered = true;
      destroy();
   }
}

void ServerNonDialogRequest::dispatch(const SipMessage& msg)
{
   // The handler may answer, and so delete this usage, before it returns.
   BaseUsageHandle self = getBaseHandle();
   // Kept in a local so that, when the handler has answered and returned true, the test after the
   // call reads nothing of this object.
   bool delivered = true;
   try
   {
      delivered = deliverToHandler(msg);
   }
   catch (const std::exception& e)
   {
      ErrLog(<< mLogName << ": handler threw: " << e.what());
      // Unanswered, the request would hold its dialog set for ever.
      if (self.isValid() && !mAnswered)
      {
         send(reject(500));
      }
      return;
   }
   if (!delivered)
   {
      send(reject(405));
   }
}

void ServerNonDialogRequest::dispatch(const DumTimeout&) {}

void ServerNonDialogRequest::end()
{
   if (!mAnswered)
   {
      // The 500 is a final answer, so send destroys the usage; the destroy below serves only the
      // answered case.
      send(reject(500));
      return;
   }
   destroy();
}

} // namespace resip
