/*
 * Passes the message and throw site to BaseException, adding only its own name.
 */
#include "sipstack/dum/HandleException.h"

namespace resip
{

HandleException::HandleException(const Data& message, const char* file, int line)
   : BaseException(message, file, line)
{
}

const char* HandleException::name() const noexcept
{
   return "HandleException";
}

} // namespace resip
