/*
 * Reports the final answer to one out-of-dialog request to the handler registered for that
 * request's method, then destroys itself. The method is copied at construction, so the handler is
 * chosen by what was sent, not by the response. Timeouts are ignored, and end() drops the usage
 * without telling the handler.
 */
#include "sipstack/dum/ClientOutOfDialogReq.h"

#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/OutOfDialogHandler.h"
#include "sipstack/stack/SipMessage.h"
#include "stackext/Log.h"

#include <exception>

namespace resip
{

ClientOutOfDialogReq::ClientOutOfDialogReq(DialogUsageManager& dum, DialogSet& dialogSet,
                                           const SipMessage& request)
   : NonDialogUsage(dum, dialogSet), mMethod(request.method())
{
}

ClientOutOfDialogReq::~ClientOutOfDialogReq() = default;

void ClientOutOfDialogReq::dispatch(const SipMessage& msg)
{
   if (!msg.isResponse())
   {
      return;
   }
   const int code = msg.header(h_StatusLine).statusCode();
   // A provisional answer such as 180 must leave the usage alive, because the final one still has
   // to find it.
   if (code < 200)
   {
      return;
   }
   OutOfDialogHandler* handler = mDum.getOutOfDialogHandler(mMethod);
   if (handler == nullptr)
   {
      DebugLog(<< "ClientOutOfDialogReq: no handler for " << getMethodName(mMethod) << "; "
               << code << " dropped");
   }
   else
   {
      try
      {
         // Only 2xx counts as success; a 302 goes to onFailure like a 404.
         if (code < 300)
         {
            handler->onSuccess(getHandle(), msg);
         }
         else
         {
            handler->onFailure(getHandle(), msg);
         }
      }
      catch (const std::exception& e)
      {
         // The exchange is over either way; a throwing handler must not
         // leave the usage (and its dialog set) behind.
         ErrLog(<< "ClientOutOfDialogReq: handler threw: " << e.what());
      }
   }
   // One request, one answer: the exchange is over.
   destroy();
}

void ClientOutOfDialogReq::dispatch(const DumTimeout&) {}

void ClientOutOfDialogReq::end() { destroy(); }

} // namespace resip
