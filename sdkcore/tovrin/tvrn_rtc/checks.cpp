/*
 * Collects the report of a failed check in a temporary whose destructor writes it and aborts, so
 * details streamed after the constructor still get into it.
 */
#include "sdkcore/tovrin/tvrn_rtc/checks.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tvrn_rtc
{

FatalMessage::FatalMessage(const char* file, int line)
{
   mStream << std::endl << std::endl << "#" << std::endl << "# Fatal error in " << file << ", line " << line
           << std::endl << "# ";
}

FatalMessage::~FatalMessage()
{
   // Pending output goes out first, so it is not lost in the abort.
   fflush(stdout);
   fflush(stderr);
   mStream << std::endl << "#" << std::endl;
   const std::string text = mStream.str();
   fputs(text.c_str(), stderr);
   fflush(stderr);
   abort();
}

} // namespace tvrn_rtc
