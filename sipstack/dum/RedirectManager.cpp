#include "sipstack/dum/RedirectManager.h"

namespace resip
{

struct RedirectManager::TargetSets
{
};

RedirectManager::RedirectManager() : mTargetSets(std::make_unique<TargetSets>()) {}
RedirectManager::~RedirectManager() = default;

bool RedirectManager::handle(const DialogSetId&, AppDialogSetHandle, SipMessage&, const SipMessage&) { return false; }
void RedirectManager::removeDialogSet(const DialogSetId&) {}

} // namespace resip
