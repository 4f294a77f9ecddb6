#include "sipstack/dum/TargetSet.h"

namespace resip
{

void TargetSet::addTargets(const SipMessage&) {}
void TargetSet::addTried(const Uri&) {}
bool TargetSet::isTried(const Uri&) const { return false; }
bool TargetSet::takeNext(NameAddr&) { return false; }
std::vector<NameAddr> TargetSet::waitingTargets() const { return {}; }
int TargetSet::qValue(const NameAddr&) { return 1000; }
bool TargetSet::isWaiting(const Uri&) const { return false; }

} // namespace resip
