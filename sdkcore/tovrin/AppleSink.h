#pragma once
// The console sink: every formatted line goes to standard output as is.
//
// Threads: only the logger's worker thread writes to it, which is why it
// needs no lock (null mutex).

#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>

#include <cstdio>

namespace spdlog
{
namespace sinks
{

class apple_sink : public base_sink<details::null_mutex>
{
public:
   ~apple_sink() override {}

protected:
   void sink_it_(const details::log_msg& msg) override
   {
      memory_buf_t formatted;
      formatter_->format(msg, formatted);
      // Byte for byte: a NUL inside the text must not end the line early.
      std::fwrite(formatted.data(), 1, formatted.size(), stdout);
   }

   // Standard output is left to the C library's buffering.
   void flush_() override {}
};

} // namespace sinks
} // namespace spdlog
