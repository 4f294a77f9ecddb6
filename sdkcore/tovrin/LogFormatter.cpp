#include "sdkcore/tovrin/LogFormatter.h"

#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <iterator>

namespace Tovrin
{

void
formatLogLine(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest)
{
   using namespace std::chrono;
   // Floor, not truncation, so times before the epoch keep their second.
   const auto sinceEpoch = msg.time.time_since_epoch();
   const auto wholeSeconds = floor<seconds>(sinceEpoch);
   const std::time_t seconds = static_cast<std::time_t>(wholeSeconds.count());
   const auto millis = duration_cast<milliseconds>(sinceEpoch - wholeSeconds).count();
   std::tm local{};
   localtime_r(&seconds, &local);

   // spdlog fills thread_id on the issuing thread from the kernel thread id
   // (gettid), taken once per thread and kept thread-local.
   fmt::format_to(std::back_inserter(dest), "{:02}{:02}{:02}.{:03} [{}] ",
                  local.tm_hour, local.tm_min, local.tm_sec, millis, msg.thread_id);

   const char* text = msg.payload.data();
   const std::size_t size = msg.payload.size();
   std::size_t start = 0;
   for (std::size_t i = 0; i < size; ++i)
   {
      if (text[i] == '\r')
      {
         dest.append(text + start, text + i);
         start = i + 1;
      }
   }
   dest.append(text + start, text + size);
   dest.push_back('\n');
}

void
LogFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest)
{
   formatLogLine(msg, dest);
}

std::unique_ptr<spdlog::formatter>
LogFormatter::clone() const
{
   return std::make_unique<LogFormatter>();
}

} // namespace Tovrin
