#pragma once
// Completion of a source-interface lookup for one account: the stack thread
// stores the local address that routes to the account's server in it and
// posts it into the DUM's fifo; on failure it never comes back. The user
// agent's subclass overrides executeCommand.
//
// Threads: built on the DUM thread, owned by the stack's lookup message on
// the stack thread (which alone calls setSourceInterface and postToDum),
// then by the DUM's fifo; executed on the DUM thread.

#include "sipstack/dum/DumCommand.h"
#include "sipstack/dum/UserProfile.h"
#include "sipstack/rutil/Data.h"
#include "sipstack/rutil/SharedPtr.h"
#include "sipstack/stack/SipMessage.h"

namespace resip
{

class TransactionUser;

class DetermineSrcInterfaceCmd : public DumCommand
{
public:
   DetermineSrcInterfaceCmd(TransactionUser& dum, const SharedPtr<UserProfile>& profile);
   ~DetermineSrcInterfaceCmd() override;

   Message* clone() const override { return nullptr; }
   EncodeStream& encode(EncodeStream& str) const override { return str; }
   EncodeStream& encodeBrief(EncodeStream& str) const override { return str; }
   void executeCommand() override {}

   // Into the DUM's fifo as an internal element; the fifo owns it then.
   void postToDum();
   void setSourceInterface(const Data& address) { mSourceInterface = address; }

   TransactionUser& getDum() const noexcept { return mDum; }
   const SharedPtr<SipMessage>& getMessage() const noexcept { return mMessage; }
   const SharedPtr<UserProfile>& getUserProfile() const noexcept { return mProfile; }
   // The bare address text (no port, no brackets); empty until found.
   const Data& getSourceInterface() const noexcept { return mSourceInterface; }

protected:
   TransactionUser& mDum;
   SharedPtr<SipMessage> mMessage;
   SharedPtr<UserProfile> mProfile;
   Data mSourceInterface;
};

} // namespace resip
