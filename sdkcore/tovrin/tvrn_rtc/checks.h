#pragma once
// Fatal checks: guard system calls that must not fail. A failed check writes
// a framed report to standard error and aborts the process.
//
// Threads: any thread; a FatalMessage lives for one statement.

#include <sstream>

namespace tvrn_rtc
{

class FatalMessage
{
public:
   FatalMessage(const char* file, int line);
   [[noreturn]] ~FatalMessage();
   FatalMessage(const FatalMessage&) = delete;
   FatalMessage& operator=(const FatalMessage&) = delete;

   std::ostream& stream() { return mStream; }

private:
   std::ostringstream mStream;
};

} // namespace tvrn_rtc

// TVRN_CHECK(expr) << "optional detail";
#define TVRN_CHECK(condition_)                                      \
   if (condition_)                                                  \
   {                                                                \
   }                                                                \
   else                                                             \
      ::tvrn_rtc::FatalMessage(__FILE__, __LINE__).stream()         \
         << "Check failed: " #condition_ << std::endl << "# "
