#pragma once
// One out-of-dialog request we sent, from its final answer on: tells the
// method's OutOfDialogHandler (onSuccess / onFailure) and then goes away.
//
// Threads: the DUM thread only.

#include "sipstack/dum/NonDialogUsage.h"
#include "sipstack/stack/MethodTypes.h"

namespace resip
{

class ClientOutOfDialogReq : public NonDialogUsage
{
public:
   ClientOutOfDialogReq(DialogUsageManager& dum, DialogSet& dialogSet, const SipMessage& request);

   ClientOutOfDialogReqHandle getHandle() const
   {
      return ClientOutOfDialogReqHandle(getHandleManager(), getId());
   }
   MethodTypes getMethod() const noexcept { return mMethod; }

   void dispatch(const SipMessage& msg) override;
   void dispatch(const DumTimeout& timeout) override;
   void end() override;

protected:
   ~ClientOutOfDialogReq() override;

private:
   MethodTypes mMethod;
};

} // namespace resip
