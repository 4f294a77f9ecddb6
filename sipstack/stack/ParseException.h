#pragma once
// Thrown by header, parameter and start-line parsers when the bytes do not
// follow the grammar. It stays inside the stack: the message layer turns it
// into a rejected message or a refused value with a log line.
//
// Threads: a value type; an instance belongs to the thread that caught it.

#include "sipstack/rutil/BaseException.h"
#include "sipstack/rutil/Data.h"

namespace resip
{

class ParseException : public BaseException
{
public:
   ParseException(const Data& message, const char* file, int line)
      : BaseException(message, file, line)
   {
   }
   // context: the text that was being parsed, kept for the log line.
   ParseException(const Data& message, const Data& context, const char* file, int line)
      : BaseException(message, file, line), mContext(context)
   {
   }

   const char* name() const noexcept override { return "ParseException"; }
   const Data& getContext() const noexcept { return mContext; }

private:
   Data mContext;
};

} // namespace resip
