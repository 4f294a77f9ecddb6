/*
 * Defines the virtual destructor out of line for handlers deleted through this interface.
 */
#include "sipstack/dum/RedirectHandler.h"

namespace resip
{

RedirectHandler::~RedirectHandler() = default;

} // namespace resip
