#pragma once
// The SIP stack's log back end: one process-wide level, one line object per
// statement and one process-wide callback that receives every finished line.
//
// Threads: any thread may issue a statement. gLevel and the callback are
// written once while the module initialises, before the stack threads start,
// and only read afterwards.

#include <sstream>
#include <string>

namespace resip
{

class Log
{
public:
   // Receives (statement level, finished line). The line may be moved from.
   using Callback = void (*)(int level, std::string& line);

   // A statement of level L is built only when gLevel <= L; 6 silences everything.
   static int gLevel;

   static void setCallback(Callback callback);
   static Callback callback();

   // Points into path: just past the last '/' or '\', or at path itself.
   static const char* baseFileName(const char* path);

   // Hands an already finished line (e.g. from the media framework) to the
   // callback with level + 1; no level test.
   static void logText(int level, const char* text);

   // One statement's line; lives for one statement on the issuing thread.
   class Guard
   {
   public:
      Guard(int level, const char* file, int line);
      ~Guard();
      Guard(const Guard&) = delete;
      Guard& operator=(const Guard&) = delete;

      std::ostream& asStream() { return mStream; }

   private:
      int mLevel;
      std::ostringstream mStream;
   };

private:
   static Callback sCallback;
};

} // namespace resip

// Statement form: RESIP_LOG(level, << "text" << value);
#define RESIP_LOG(level_, args_)                                         \
   do                                                                    \
   {                                                                     \
      if (::resip::Log::gLevel <= (level_))                              \
      {                                                                  \
         ::resip::Log::Guard resipLogGuard_((level_), __FILE__, __LINE__); \
         resipLogGuard_.asStream() args_;                                \
      }                                                                  \
   } while (false)

#define StackLog(args_) RESIP_LOG(0, args_)
#define DebugLog(args_) RESIP_LOG(1, args_)
#define InfoLog(args_) RESIP_LOG(2, args_)
#define WarningLog(args_) RESIP_LOG(3, args_)
#define ErrLog(args_) RESIP_LOG(4, args_)
#define CritLog(args_) RESIP_LOG(5, args_)
