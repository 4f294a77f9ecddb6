#pragma once
// One out-of-dialog request from the wire (OPTIONS, NOTIFY, REFER, INFO,
// ...), given to the method's OutOfDialogHandler. The application builds
// the answer (accept, reject, or the standard OPTIONS answer) and sends it;
// the usage goes away once it has answered.
//
// Threads: the DUM thread only.

#include "sipstack/dum/ServerNonDialogRequest.h"

namespace resip
{

class ServerOutOfDialogReq : public ServerNonDialogRequest
{
public:
   ServerOutOfDialogReq(DialogUsageManager& dum, DialogSet& dialogSet, const SipMessage& request);

   ServerOutOfDialogReqHandle getHandle() const
   {
      return ServerOutOfDialogReqHandle(getHandleManager(), getId());
   }

   // 200 with Allow, Supported, Accept, Accept-Encoding and Accept-Language
   // as the master profile advertises them.
   SharedPtr<SipMessage> answerOptions();

protected:
   ~ServerOutOfDialogReq() override;

   bool deliverToHandler(const SipMessage& msg) override;
};

} // namespace resip
