#include "sipstack/dum/ServerPagerMessage.h"

#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/ServerPagerMessageHandler.h"
#include "sipstack/stack/Helper.h"
#include "stackext/Log.h"

#include <exception>

namespace resip
{

ServerPagerMessage::ServerPagerMessage(DialogUsageManager& dum, DialogSet& dialogSet,
                                       const SipMessage& request)
   : NonDialogUsage(dum, dialogSet), mRequest(request)
{
}

ServerPagerMessage::~ServerPagerMessage() = default;

SharedPtr<SipMessage> ServerPagerMessage::accept(int statusCode)
{
   if (statusCode < 200 || statusCode >= 300)
   {
      ErrLog(<< "ServerPagerMessage::accept: " << statusCode << " is not a 2xx; 200 used");
      statusCode = 200;
   }
   return SharedPtr<SipMessage>(Helper::makeResponse(mRequest, statusCode).release());
}

SharedPtr<SipMessage> ServerPagerMessage::reject(int statusCode)
{
   if (statusCode < 300 || statusCode > 699)
   {
      ErrLog(<< "ServerPagerMessage::reject: " << statusCode << " is no refusal; 500 used");
      statusCode = 500;
   }
   return SharedPtr<SipMessage>(Helper::makeResponse(mRequest, statusCode).release());
}

void ServerPagerMessage::send(SharedPtr<SipMessage> response)
{
   if (!response || !response->isResponse())
   {
      ErrLog(<< "ServerPagerMessage::send: not a response; nothing sent");
      return;
   }
   if (mAnswered)
   {
      ErrLog(<< "ServerPagerMessage::send: already answered; nothing sent");
      return;
   }
   mDum.sendResponse(*response);
   if (response->header(h_StatusLine).statusCode() >= 200)
   {
      mAnswered = true;
      destroy();
   }
}

void ServerPagerMessage::dispatch(const SipMessage& msg)
{
   ServerPagerMessageHandler* handler = mDum.getServerPagerMessageHandler();
   if (handler == nullptr)
   {
      send(reject(405));
      return;
   }
   ServerPagerMessageHandle self = getHandle();
   try
   {
      handler->onMessageArrived(getHandle(), msg);
   }
   catch (const std::exception& e)
   {
      ErrLog(<< "ServerPagerMessage: handler threw: " << e.what());
      // Unanswered, the request would hold its dialog set for ever.
      if (self.isValid() && !mAnswered)
      {
         send(reject(500));
      }
   }
}

void ServerPagerMessage::dispatch(const DumTimeout&) {}

void ServerPagerMessage::end()
{
   if (!mAnswered)
   {
      send(reject(500));
      return;
   }
   destroy();
}

} // namespace resip
