#pragma once
// Thrown when code dereferences a handle whose object is gone (or that never
// named one). It stays inside the stack and the conversation layer: command
// and handler boundaries catch it as a BaseException.
//
// Threads: a value type; an instance belongs to the thread that caught it.

#include "sipstack/rutil/BaseException.h"

namespace resip
{

class HandleException : public BaseException
{
public:
   HandleException(const Data& message, const char* file, int line);
   const char* name() const noexcept override;
};

} // namespace resip
