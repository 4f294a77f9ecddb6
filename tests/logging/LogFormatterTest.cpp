/*
 * Checks the exact bytes of a formatted log line: local time as HHMMSS.mmm, the thread id in
 * brackets, the text without carriage returns and one closing line feed. The helpers build a
 * message with a fixed time and thread id, so the result does not depend on the clock, the time
 * zone or the running thread.
 */
#include "sdkcore/tovrin/LogFormatter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>

namespace
{

// A local wall-clock time, whatever the machine's zone.
std::chrono::system_clock::time_point
localTime(int hour, int minute, int second, int millis)
{
   std::tm tm{};
   tm.tm_year = 2026 - 1900;
   tm.tm_mon = 0;
   tm.tm_mday = 15;
   tm.tm_hour = hour;
   tm.tm_min = minute;
   tm.tm_sec = second;
   // A negative value lets mktime decide whether daylight saving applies, so the hour comes back
   // unchanged in local time.
   tm.tm_isdst = -1;
   return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(millis);
}

std::string
format(std::chrono::system_clock::time_point when, std::size_t threadId, const std::string& text)
{
   spdlog::details::log_msg msg(spdlog::source_loc{}, "Tovrin", spdlog::level::critical, text);
   // Replaces the time and thread id that the constructor filled in. The logger name and level
   // passed above must not appear in the line.
   msg.time = when;
   msg.thread_id = threadId;
   spdlog::memory_buf_t out;
   Tovrin::formatLogLine(msg, out);
   return std::string(out.data(), out.size());
}

struct FormatCase
{
   int hour, minute, second, millis;
   std::size_t threadId;
   std::string text;
   std::string expected;
};

TEST(LogFormatter, WritesTimeThreadAndTextWithoutCarriageReturns)
{
   // The largest 64-bit thread id checks unsigned printing, and 7 ms checks the padding to 007.
   const FormatCase cases[] = {
      {9, 5, 3, 7, 4242, "(TovrinModule.cpp:12): hello", "090503.007 [4242] (TovrinModule.cpp:12): hello\n"},
      {0, 0, 0, 0, 1, "", "000000.000 [1] \n"},
      {23, 59, 59, 999, 18446744073709551615ull, "x", "235959.999 [18446744073709551615] x\n"},
      // A SIP message keeps its line feeds but loses every carriage return.
      {12, 34, 56, 100, 77, "INVITE sip:a@b SIP/2.0\r\nVia: x\r\n\r\n", "123456.100 [77] INVITE sip:a@b SIP/2.0\nVia: x\n\n\n"},
      {1, 2, 3, 40, 5, "\ra\r\rb\r", "010203.040 [5] ab\n"},
   };
   for (const auto& c : cases)
   {
      EXPECT_EQ(format(localTime(c.hour, c.minute, c.second, c.millis), c.threadId, c.text), c.expected)
         << "text: " << c.text;
   }
}

TEST(LogFormatter, ClonedFormatterWritesTheSameLine)
{
   Tovrin::LogFormatter formatter;
   auto clone = formatter.clone();
   spdlog::details::log_msg msg(spdlog::source_loc{}, "", spdlog::level::err, "a\r\nb");
   msg.time = localTime(9, 5, 3, 7);
   msg.thread_id = 9;
   spdlog::memory_buf_t out;
   clone->format(msg, out);
   EXPECT_EQ(std::string(out.data(), out.size()), "090503.007 [9] a\nb\n");
}

} // namespace
