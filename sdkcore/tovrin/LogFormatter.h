#pragma once
// The log line layout: "HHMMSS.mmm [thread id] text\n" in local time.
//
// Threads: run by the logger's worker thread; stateless, so any thread may
// call formatLogLine directly.

#include <spdlog/details/log_msg.h>
#include <spdlog/formatter.h>

#include <memory>

namespace Tovrin
{

// Writes msg as one finished line into dest; carriage returns in the text are
// dropped so a line never ends in "\r\n" twice over.
void formatLogLine(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest);

class LogFormatter final : public spdlog::formatter
{
public:
   void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
   std::unique_ptr<spdlog::formatter> clone() const override;
};

} // namespace Tovrin
