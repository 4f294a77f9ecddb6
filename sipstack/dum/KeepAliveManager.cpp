#include "sipstack/dum/KeepAliveManager.h"

#include "sipstack/dum/KeepAliveTimeout.h"

namespace resip
{

KeepAliveManager::KeepAliveManager() = default;
KeepAliveManager::~KeepAliveManager() = default;

void
KeepAliveManager::setStack(SipStack& stack, TransactionUser& tu)
{
   mStack = &stack;
   mTu = &tu;
}

void KeepAliveManager::add(const Tuple&, int, bool) {}
void KeepAliveManager::remove(const Tuple&) {}
void KeepAliveManager::process(KeepAliveTimeout&) {}
void KeepAliveManager::connectionTerminated(const Tuple&) {}
int KeepAliveManager::useCount(const Tuple&) const { return 0; }
int KeepAliveManager::intervalSeconds(const Tuple&) const { return 0; }
bool KeepAliveManager::FlowKeyOrder::operator()(const Tuple& a, const Tuple& b) const { return a < b; }

} // namespace resip
