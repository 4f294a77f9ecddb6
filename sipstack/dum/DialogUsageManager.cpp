#include "sipstack/dum/DialogUsageManager.h"

#include "sipstack/dum/AppDialogSet.h"
#include "sipstack/dum/AppDialogSetFactory.h"
#include "sipstack/dum/BaseCreator.h"
#include "sipstack/dum/ClientAuthManager.h"
#include "sipstack/dum/DialogSet.h"
#include "sipstack/dum/KeepAliveManager.h"
#include "sipstack/dum/MasterProfile.h"
#include "sipstack/dum/RedirectManager.h"
#include "sipstack/dum/ServerAuthManager.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/SipStack.h"

namespace resip
{

class DialogUsageManager::IncomingTarget : public TargetCommand::Target
{
public:
   explicit IncomingTarget(DialogUsageManager& dum) : mDum(dum) {}
   void post(std::unique_ptr<Message> message) override { mDum.post(message.release()); }

private:
   DialogUsageManager& mDum;
};

DialogUsageManager::DialogUsageManager(SipStack& stack)
   : mStack(stack), mAppDialogSetFactory(std::make_unique<AppDialogSetFactory>()),
     mRedirectManager(std::make_unique<RedirectManager>()),
     mIncomingTarget(std::make_unique<IncomingTarget>(*this))
{
   mStack.registerTransactionUser(*this);
}

DialogUsageManager::~DialogUsageManager() { mStack.unregisterTransactionUser(*this); }

void DialogUsageManager::setMasterProfile(const SharedPtr<MasterProfile>& profile)
{
   mMasterProfile = profile;
}
SharedPtr<MasterProfile>& DialogUsageManager::getMasterProfile() { return mMasterProfile; }
SharedPtr<UserProfile> DialogUsageManager::getMasterUserProfile() { return mMasterProfile; }
void DialogUsageManager::setClientRegistrationHandler(ClientRegistrationHandler* handler)
{
   mClientRegistrationHandler = handler;
}
SharedPtr<SipMessage> DialogUsageManager::makeNewSession(BaseCreator* creator, AppDialogSet*)
{
   return creator->getLastRequest();
}
void DialogUsageManager::send(SharedPtr<SipMessage>) {}
void DialogUsageManager::sendResponse(const SipMessage&) {}
void DialogUsageManager::addTimer(DumTimeout::Type, unsigned long, BaseUsageHandle, unsigned int,
                                  unsigned int)
{
}
void DialogUsageManager::addTimerMs(DumTimeout::Type, unsigned long, BaseUsageHandle, unsigned int,
                                    unsigned int)
{
}
bool DialogUsageManager::process(int) { return false; }
void DialogUsageManager::shutdown(DumShutdownHandler* handler) { mShutdownHandler = handler; }
const Data& DialogUsageManager::name() const
{
   static const Data n("DialogUsageManager");
   return n;
}

} // namespace resip
