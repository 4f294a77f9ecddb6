/*
 * Routes one request to the handler registered for its method and can build the standard answer to
 * OPTIONS. Sending and ending are left to the base class.
 */
#include "sipstack/dum/ServerOutOfDialogReq.h"

#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/OutOfDialogHandler.h"
#include "sipstack/dum/UserProfile.h"
#include "sipstack/stack/Helper.h"

namespace resip
{

ServerOutOfDialogReq::ServerOutOfDialogReq(DialogUsageManager& dum, DialogSet& dialogSet,
                                           const SipMessage& request)
   : ServerNonDialogRequest(dum, dialogSet, request, "ServerOutOfDialogReq")
{
}

ServerOutOfDialogReq::~ServerOutOfDialogReq() = default;

SharedPtr<SipMessage> ServerOutOfDialogReq::answerOptions()
{
   // Built straight from the stored request and not sent: the application still passes it to send.
   // Without a profile it is a plain 200 with no capability headers added.
   SharedPtr<SipMessage> answer(Helper::makeResponse(getRequest(), 200).release());
   SharedPtr<UserProfile> profile = getUserProfile();
   if (profile)
   {
      mDum.addCapabilities(*answer, *profile, OPTIONS);
   }
   return answer;
}

bool ServerOutOfDialogReq::deliverToHandler(const SipMessage& msg)
{
   // Looked up by the method at each delivery. When none is found, the false return makes the base
   // class's dispatch answer 405.
   OutOfDialogHandler* handler = mDum.getOutOfDialogHandler(msg.method());
   if (handler == nullptr)
   {
      // The DUM only makes this usage when a handler exists; it may have
      // been replaced since.
      return false;
   }
   handler->onReceivedRequest(getHandle(), msg);
   return true;
}

} // namespace resip
