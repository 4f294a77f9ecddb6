#pragma once
// Base of every usage (registration, pager, out-of-dialog request, and the
// dialog usages). A usage lives in the DUM's handle table; it ends its own
// life (through destroy()), after which its handles report invalid and its
// dialog set may die.
//
// Threads: the DUM thread only.

#include "sipstack/dum/Handle.h"
#include "sipstack/dum/Handled.h"
#include "sipstack/dum/Handles.h"
#include "sipstack/stack/EncodeStream.h"

namespace resip
{

class BaseUsage;
class DialogUsageManager;
class DumTimeout;
class SipMessage;

using BaseUsageHandle = Handle<BaseUsage>;

class BaseUsage : public Handled
{
public:
   BaseUsage(const BaseUsage&) = delete;
   BaseUsage& operator=(const BaseUsage&) = delete;

   BaseUsageHandle getBaseHandle() const { return BaseUsageHandle(getHandleManager(), getId()); }

   virtual void dispatch(const SipMessage& msg) = 0;
   virtual void dispatch(const DumTimeout& timeout) = 0;
   // Ends the usage; it goes away by itself when its last exchange is done.
   virtual void end() = 0;

   virtual EncodeStream& dump(EncodeStream& str) const;

   // The application's dialog set of the usage's dialog set.
   virtual AppDialogSetHandle getAppDialogSet() = 0;
   // Invalid for usages outside a dialog.
   virtual AppDialogHandle getAppDialog();

   DialogUsageManager& getDum() const noexcept { return mDum; }

protected:
   explicit BaseUsage(DialogUsageManager& dum);
   ~BaseUsage() override;

   // The usage's last act: deletes it (its owner is told by the destructor
   // of the derived base) and lets the owner die when nothing is left.
   virtual void destroy();

   DialogUsageManager& mDum;
};

} // namespace resip
