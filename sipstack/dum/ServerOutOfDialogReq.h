#pragma once
// One out-of-dialog request from the wire (OPTIONS, NOTIFY, REFER, INFO,
// ...), given to the method's OutOfDialogHandler. The application builds
// the answer (accept, reject, or the standard OPTIONS answer) and sends it;
// the usage goes away once it has answered.
//
// Threads: the DUM thread only.

#include "sipstack/dum/NonDialogUsage.h"
#include "sipstack/stack/SipMessage.h"

namespace resip
{

class ServerOutOfDialogReq : public NonDialogUsage
{
public:
   ServerOutOfDialogReq(DialogUsageManager& dum, DialogSet& dialogSet, const SipMessage& request);

   ServerOutOfDialogReqHandle getHandle() const
   {
      return ServerOutOfDialogReqHandle(getHandleManager(), getId());
   }
   const SipMessage& getRequest() const noexcept { return mRequest; }

   // Answers built for sending (nothing leaves before send()).
   SharedPtr<SipMessage> accept(int statusCode = 200);
   SharedPtr<SipMessage> reject(int statusCode);
   // 200 with Allow, Supported, Accept, Accept-Encoding and Accept-Language
   // as the master profile advertises them.
   SharedPtr<SipMessage> answerOptions();
   // Sends a final answer (and ends the usage) or a provisional one.
   void send(SharedPtr<SipMessage> response);

   void dispatch(const SipMessage& msg) override;
   void dispatch(const DumTimeout& timeout) override;
   // Without an answer yet, answers 500 first.
   void end() override;

protected:
   ~ServerOutOfDialogReq() override;

private:
   SipMessage mRequest;
   bool mAnswered = false;
};

} // namespace resip
