#include "sdkcore/tovrin/LogMessage.h"

#include "sdkcore/tovrin/AppleSink.h"
#include "sdkcore/tovrin/LogFormatter.h"
#include "stackext/Log.h"

#include <spdlog/async_logger.h>
#include <spdlog/details/thread_pool.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <sys/utsname.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <vector>

namespace Tovrin
{

std::atomic<int> gSdkLogLevel{LogLevel::Info};

namespace
{

constexpr const char* kProductWord = "Tovrin";
constexpr std::size_t kProductWordLength = 6;
constexpr std::size_t kQueueSize = 8192;
constexpr std::size_t kMaxFileSize = 5 * 1024 * 1024;
constexpr std::size_t kMaxFiles = 3;

// A shared pointer that any thread may read while another replaces it. A
// plain mutex rather than std::atomic<std::shared_ptr>: the library's atomic
// releases its reader side with a relaxed store, which the thread checker
// cannot follow, and a statement's cost is the formatting anyway.
template <typename T>
class SharedSlot
{
public:
   std::shared_ptr<T> load() const
   {
      std::lock_guard<std::mutex> guard(mLock);
      return mValue;
   }
   void store(std::shared_ptr<T> value)
   {
      // The old object is released outside the lock: its destructor may wait.
      {
         std::lock_guard<std::mutex> guard(mLock);
         mValue.swap(value);
      }
   }

private:
   mutable std::mutex mLock;
   std::shared_ptr<T> mValue;
};

// The logger and its worker pool. Never destroyed, so statements issued from
// static destructors that run after LogShutdown find an empty logger rather
// than a destroyed object.
//
// Threads: initLog and the shutdown at exit write it; every statement reads
// the logger and the brand through their slots, so replacing them never
// races a reader.
struct LogState
{
   SharedSlot<spdlog::async_logger> logger;
   // The async logger keeps only a weak pointer to its pool.
   std::shared_ptr<spdlog::details::thread_pool> pool;
   // The brand that replaces the product word; null when nothing is replaced.
   SharedSlot<const std::string> replacement;
};

LogState&
state()
{
   static LogState* s = new LogState;
   return *s;
}

// Releases the logger at exit and joins the worker after it has written
// everything queued. Touched only by the thread that runs static destruction.
struct LogShutdown
{
   ~LogShutdown()
   {
      LogState& s = state();
      s.logger.store(nullptr);
      s.pool.reset();
   }
} gLogShutdown;

std::shared_ptr<spdlog::async_logger>
currentLogger()
{
   return state().logger.load();
}

void
writeLine(std::string& text)
{
   auto logger = currentLogger();
   if (!logger)
   {
      return;
   }
   replaceProductWord(text);
   logger->log(spdlog::level::critical, text);
}

std::string
banner(int fileLevel, int ideLevel)
{
   char date[100] = {0};
   const std::time_t now = std::time(nullptr);
   std::tm local{};
   localtime_r(&now, &local);
   std::strftime(date, sizeof(date), "%F %z", &local);
   return std::string(" === Init: ") + date + " LogLevel File:" + std::to_string(fileLevel) +
          " Ide:" + std::to_string(ideLevel);
}

} // namespace

LogMessage::LogMessage(const char* file, int line)
{
   if (file != nullptr)
   {
      mStream << "(" << resip::Log::baseFileName(file) << ":" << line << "): ";
   }
}

LogMessage::~LogMessage()
{
   try
   {
      std::string text = mStream.str();
      writeLine(text);
   }
   catch (...)
   {
      // A statement must never take its caller down.
   }
}

void
initLog(const std::string& logFilePath, const std::string& brandName, int fileLevel, int ideLevel)
{
   LogState& s = state();
   gSdkLogLevel = std::min(fileLevel, ideLevel);

   // Either capitalisation of the product word in the brand means "no brand".
   if (brandName.empty() || brandName.find("ovrin") != std::string::npos)
   {
      s.replacement.store(nullptr);
   }
   else
   {
      s.replacement.store(std::make_shared<const std::string>(brandName));
   }

   // Whatever this call builds, the earlier set-up is over: a failed or
   // silent set-up leaves the library without a log.
   s.logger.store(nullptr);

   try
   {
      std::vector<spdlog::sink_ptr> sinks;
      if (fileLevel != LogLevel::NoLog && !logFilePath.empty())
      {
         sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_st>(logFilePath, kMaxFileSize, kMaxFiles));
      }
      if (ideLevel != LogLevel::NoLog)
      {
         sinks.push_back(std::make_shared<spdlog::sinks::apple_sink>());
      }
      if (sinks.empty())
      {
         return;
      }

      if (!s.pool)
      {
         s.pool = std::make_shared<spdlog::details::thread_pool>(kQueueSize, 1);
      }
      auto logger = std::make_shared<spdlog::async_logger>(brandName, sinks.begin(), sinks.end(), s.pool,
                                                           spdlog::async_overflow_policy::block);
      logger->set_formatter(std::make_unique<LogFormatter>());
      logger->set_level(spdlog::level::trace);
      logger->flush_on(spdlog::level::err);
      logger->log(spdlog::level::err, banner(fileLevel, ideLevel));
      s.logger.store(std::move(logger));
   }
   catch (const std::exception& e)
   {
      std::cerr << "Unable to create Log File!"
                << "\n  Path: " << logFilePath << "\n  Error: " << e.what() << std::endl;
   }
}

void
flushLog()
{
   if (auto logger = currentLogger())
   {
      logger->flush();
   }
}

void
logSystemInfo(void* /*unused*/)
{
   struct utsname name;
   if (::uname(&name) != 0)
   {
      return;
   }
   TVRN_LOG(LogLevel::Warning) << name.sysname << "/" << name.nodename << "/" << name.release << "/"
                               << name.version << "/" << name.machine;
}

void
replaceProductWord(std::string& text)
{
   const std::shared_ptr<const std::string> brand = state().replacement.load();
   if (!brand)
   {
      return;
   }
   std::size_t position = 0;
   while ((position = text.find(kProductWord, position)) != std::string::npos)
   {
      text.replace(position, kProductWordLength, *brand);
      position += brand->size();
   }
}

void
resipLogBridge(int /*level*/, std::string& line)
{
   writeLine(line);
}

int
stackLogLevelFor(int fileLevel, int ideLevel)
{
   const int level = std::min(fileLevel, ideLevel);
   if (level >= LogLevel::Stack && level <= LogLevel::Error)
   {
      return level;
   }
   if (level == LogLevel::NoLog)
   {
      return 6;
   }
   return LogLevel::Info;
}

} // namespace Tovrin
