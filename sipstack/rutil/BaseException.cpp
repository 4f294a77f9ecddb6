/*
 * Stores an exception's message and origin as its own strings, so the pointers it returns last as
 * long as the object.
 */
#include "sipstack/rutil/BaseException.h"

#include <ostream>

#include "stackext/Log.h"

namespace resip
{

BaseException::BaseException(const Data& message, const char* file, int line)
   : mMessage(message.str()),
     mFile(file ? Log::baseFileName(file) : ""),
     mLine(line)
{
}

BaseException::~BaseException() noexcept = default;

Data BaseException::getMessage() const
{
   return Data(mMessage);
}

const char* BaseException::name() const noexcept
{
   return "BaseException";
}

std::ostream& operator<<(std::ostream& os, const BaseException& e)
{
   // name() is virtual, so a derived exception caught by base reference prints its own name.
   return os << e.name() << ": " << e.getMessage() << " @ " << e.getFile() << ":"
             << e.getLine();
}

} // namespace resip
