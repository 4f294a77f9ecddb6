/*
 * Turns statements into finished lines for one callback. A Guard collects text in its stream and
 * delivers it from its destructor, at the end of the statement's block; without a callback the
 * line is dropped.
 */
#include "stackext/Log.h"

#include <cstring>

namespace resip
{

int Log::gLevel = 2;
Log::Callback Log::sCallback = nullptr;

void
Log::setCallback(Callback callback)
{
   sCallback = callback;
}

Log::Callback
Log::callback()
{
   return sCallback;
}

const char*
Log::baseFileName(const char* path)
{
   if (path == nullptr)
   {
      return path;
   }
   const char* slash = std::strrchr(path, '/');
   const char* backslash = std::strrchr(path, '\\');
   // The later separator wins: "src/net\Log.cpp" gives "Log.cpp".
   const char* last = slash > backslash ? slash : backslash;
   return last ? last + 1 : path;
}

void
Log::logText(int level, const char* text)
{
   if (sCallback == nullptr)
   {
      return;
   }
   std::string line(text ? text : "");
   // Level 2 arrives as 3, whereas a Guard passes its level unshifted.
   sCallback(level + 1, line);
}

Log::Guard::Guard(int level, const char* file, int line)
   : mLevel(level)
{
   mStream << "(" << baseFileName(file ? file : "") << ":" << line << "): ";
}

Log::Guard::~Guard()
{
   if (sCallback == nullptr)
   {
      return;
   }
   try
   {
      std::string line = mStream.str();
      sCallback(mLevel, line);
   }
   catch (...)
   {
      // A statement must never take its caller down.
   }
}

} // namespace resip
