#include "sipstack/dum/ServerOutOfDialogReq.h"

#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/OutOfDialogHandler.h"
#include "sipstack/dum/UserProfile.h"
#include "sipstack/stack/Helper.h"
#include "stackext/Log.h"

#include <exception>

namespace resip
{

ServerOutOfDialogReq::ServerOutOfDialogReq(DialogUsageManager& dum, DialogSet& dialogSet,
                                           const SipMessage& request)
   : NonDialogUsage(dum, dialogSet), mRequest(request)
{
}

ServerOutOfDialogReq::~ServerOutOfDialogReq() = default;

SharedPtr<SipMessage> ServerOutOfDialogReq::accept(int statusCode)
{
   if (statusCode < 200 || statusCode >= 300)
   {
      ErrLog(<< "ServerOutOfDialogReq::accept: " << statusCode << " is not a 2xx; 200 used");
      statusCode = 200;
   }
   return SharedPtr<SipMessage>(Helper::makeResponse(mRequest, statusCode).release());
}

SharedPtr<SipMessage> ServerOutOfDialogReq::reject(int statusCode)
{
   if (statusCode < 300 || statusCode > 699)
   {
      ErrLog(<< "ServerOutOfDialogReq::reject: " << statusCode << " is no refusal; 500 used");
      statusCode = 500;
   }
   return SharedPtr<SipMessage>(Helper::makeResponse(mRequest, statusCode).release());
}

SharedPtr<SipMessage> ServerOutOfDialogReq::answerOptions()
{
   SharedPtr<SipMessage> answer(Helper::makeResponse(mRequest, 200).release());
   SharedPtr<UserProfile> profile = getUserProfile();
   if (profile)
   {
      mDum.addCapabilities(*answer, *profile, OPTIONS);
   }
   return answer;
}

void ServerOutOfDialogReq::send(SharedPtr<SipMessage> response)
{
   if (!response || !response->isResponse())
   {
      ErrLog(<< "ServerOutOfDialogReq::send: not a response; nothing sent");
      return;
   }
   if (mAnswered)
   {
      ErrLog(<< "ServerOutOfDialogReq::send: already answered; nothing sent");
      return;
   }
   mDum.sendResponse(*response);
   if (response->header(h_StatusLine).statusCode() >= 200)
   {
      mAnswered = true;
      destroy();
   }
}

void ServerOutOfDialogReq::dispatch(const SipMessage& msg)
{
   OutOfDialogHandler* handler = mDum.getOutOfDialogHandler(msg.method());
   if (handler == nullptr)
   {
      // The DUM only makes this usage when a handler exists; it may have
      // been replaced since.
      send(reject(405));
      return;
   }
   ServerOutOfDialogReqHandle self = getHandle();
   try
   {
      handler->onReceivedRequest(getHandle(), msg);
   }
   catch (const std::exception& e)
   {
      ErrLog(<< "ServerOutOfDialogReq: handler threw: " << e.what());
      // Unanswered, the request would hold its dialog set for ever.
      if (self.isValid() && !mAnswered)
      {
         send(reject(500));
      }
   }
}

void ServerOutOfDialogReq::dispatch(const DumTimeout&) {}

void ServerOutOfDialogReq::end()
{
   if (!mAnswered)
   {
      send(reject(500));
      return;
   }
   destroy();
}

} // namespace resip
