/*
 * Holds the switch, true from static initialisation until the application clears it.
 */
#include "stackext/TlsVerifyPeer.h"

namespace resip
{

std::atomic<bool> tlsVerifyPeer{true};

} // namespace resip
