#pragma once
// Where a message was posted: carried with it for diagnosis, never freed.
//
// Threads: a value, copied freely between threads.

namespace tvrn_rtc
{

struct PostSite
{
   constexpr PostSite() = default;
   constexpr PostSite(const char* functionName, const char* fileAndLine)
      : function(functionName), fileLine(fileAndLine)
   {
   }

   const char* function = "Unknown"; // string literal
   const char* fileLine = "Unknown"; // string literal: file ":" line
};

} // namespace tvrn_rtc

#define TVRN_POST_SITE_STR2(x_) #x_
#define TVRN_POST_SITE_STR(x_) TVRN_POST_SITE_STR2(x_)
// The calling function and its file and line.
#define TVRN_FROM_HERE ::tvrn_rtc::PostSite(__func__, __FILE__ ":" TVRN_POST_SITE_STR(__LINE__))
