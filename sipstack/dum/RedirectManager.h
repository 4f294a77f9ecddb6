#pragma once
// Follows 3xx answers of our requests: keeps a TargetSet per dialog set,
// tells the handler, and retargets the request to the best target left.
//
// Threads: the DUM thread only (owned by the DialogUsageManager).

#include <memory>

#include "sipstack/dum/Handles.h"
#include "sipstack/dum/TargetSet.h"

namespace resip
{

class DialogSetId;
class RedirectHandler;
class SipMessage;

class RedirectManager
{
public:
   RedirectManager();
   virtual ~RedirectManager();
   RedirectManager(const RedirectManager&) = delete;
   RedirectManager& operator=(const RedirectManager&) = delete;

   void setHandler(RedirectHandler* handler) noexcept { mHandler = handler; }

   // response is a 3xx to origRequest. True: origRequest now carries the
   // next target's Request-URI and the caller sends it again (new CSeq and
   // branch). False: no target left or the handler declined; the caller
   // treats the 3xx as the final answer.
   virtual bool handle(const DialogSetId& id, AppDialogSetHandle appDialogSet,
                       SipMessage& origRequest, const SipMessage& response);
   void removeDialogSet(const DialogSetId& id);

private:
   struct TargetSets;

   RedirectHandler* mHandler = nullptr;
   std::unique_ptr<TargetSets> mTargetSets;
};

} // namespace resip
