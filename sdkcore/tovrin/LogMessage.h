#pragma once
// SDK log statements and the log set-up: one asynchronous logger feeding a
// rotating file in the home folder and the console.
//
// Threads: any thread may issue a statement, also while initLog runs on the
// application thread that initialises the module (record setters log from
// any application thread): the level, the brand and the logger are each
// swapped atomically.

#include <atomic>
#include <sstream>
#include <string>

namespace Tovrin
{

// Lower is more verbose. A sink whose level is NoLog is not created.
enum LogLevel : int
{
   Stack = 0,
   Debug = 1,
   Info = 2,
   Warning = 3,
   Error = 4,
   NoLog = 5
};

// A statement of level N is built only when gSdkLogLevel <= N.
extern std::atomic<int> gSdkLogLevel;

// One SDK log statement; lives for one statement on the issuing thread.
class LogMessage
{
public:
   LogMessage(const char* file, int line);
   ~LogMessage();
   LogMessage(const LogMessage&) = delete;
   LogMessage& operator=(const LogMessage&) = delete;

   std::ostream& stream() { return mStream; }

private:
   std::ostringstream mStream;
};

void initLog(const std::string& logFilePath, const std::string& brandName, int fileLevel, int ideLevel);
void flushLog();
void logSystemInfo(void* unused);

// Replaces every "Tovrin" in text by the brand name when a brand name is set.
void replaceProductWord(std::string& text);

// Installed as the SIP stack's log callback: moves stack lines into the SDK log.
void resipLogBridge(int level, std::string& line);

// The SIP stack's level for the two sink levels: the smaller of them, with
// NoLog (5) becoming 6 so that not even the stack's critical lines are built;
// anything outside 0..5 falls back to Info.
int stackLogLevelFor(int fileLevel, int ideLevel);

} // namespace Tovrin

// Statement form: TVRN_LOG(Tovrin::LogLevel::Info) << "text" << value;
#define TVRN_LOG(level_)                          \
   if (::Tovrin::gSdkLogLevel > (level_))         \
   {                                              \
   }                                              \
   else                                           \
      ::Tovrin::LogMessage(__FILE__, __LINE__).stream()
