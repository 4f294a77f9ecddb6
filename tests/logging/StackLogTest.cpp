/*
 * Follows a stack log statement from the level test on resip::Log::gLevel, through the
 * "(file:line): " prefix, to the installed callback. The fixture installs a callback that records
 * into gReceived; the bridge tests swap it for Tovrin::resipLogBridge and read the lines back from
 * the log file and captured standard output. Those lines are written by a worker, so such a test
 * queues an "end" marker and waits for it before comparing. Callback, level and logger are
 * process-wide and are reset in LogFixture::TearDown.
 */
#include "LogTestSupport.h"

#include <unistd.h>

#include <regex>
#include <vector>

namespace
{

using logtest::LogFixture;
using logtest::readFile;
using Tovrin::LogLevel;

struct Received
{
   int level;
   std::string line;
};

std::vector<Received> gReceived;

// Stores a copy of the line. The tests read gReceived right after a statement without waiting, so
// they rely on the callback having run by then.
void
record(int level, std::string& line)
{
   gReceived.push_back({level, line});
}

class StackLog : public LogFixture
{
protected:
   void SetUp() override
   {
      LogFixture::SetUp();
      gReceived.clear();
      resip::Log::setCallback(&record);
   }
};

TEST(StackLogBaseName, PartAfterTheLastSeparatorOfEitherKind)
{
   const struct
   {
      const char* path;
      const char* expected;
   } cases[] = {
      {"/src/stack/Transport.cpp", "Transport.cpp"},
      {"C:\\src\\stack\\Transport.cpp", "Transport.cpp"},
      {"C:\\src/stack\\Transport.cpp", "Transport.cpp"},
      {"src\\stack/Transport.cpp", "Transport.cpp"},
      {"Transport.cpp", "Transport.cpp"},
      {"src/", ""},
      {"", ""},
   };
   for (const auto& c : cases)
   {
      EXPECT_STREQ(resip::Log::baseFileName(c.path), c.expected) << c.path;
   }
}

TEST_F(StackLog, StatementsBelowTheLevelAreNotBuiltOthersReachTheCallback)
{
   int built = 0;
   auto build = [&built] { return ++built; };
   resip::Log::gLevel = 3;
   InfoLog(<< "info " << build());
   // Must stay directly above the warning statement, whose line number the prefix carries.
   const int warningLine = __LINE__ + 1;
   WarningLog(<< "warning " << build());
   CritLog(<< "critical " << build());
   EXPECT_EQ(built, 2);
   ASSERT_EQ(gReceived.size(), 2u);
   EXPECT_EQ(gReceived[0].level, 3);
   EXPECT_EQ(gReceived[0].line, "(StackLogTest.cpp:" + std::to_string(warningLine) + "): warning 1");
   EXPECT_EQ(gReceived[1].level, 5);

   // Silenced: not even a critical line is built.
   gReceived.clear();
   resip::Log::gLevel = Tovrin::stackLogLevelFor(LogLevel::NoLog, LogLevel::NoLog);
   CritLog(<< "critical " << build());
   EXPECT_EQ(built, 2);
   EXPECT_TRUE(gReceived.empty());
}

TEST_F(StackLog, BackslashPathShowsOnlyItsLastPart)
{
   {
      // The line goes out when the guard is destroyed, so the checks come after the block.
      resip::Log::Guard guard(2, "C:\\work\\stack\\DnsResolver.cpp", 41);
      guard.asStream() << "text";
   }
   ASSERT_EQ(gReceived.size(), 1u);
   EXPECT_EQ(gReceived[0].level, 2);
   EXPECT_EQ(gReceived[0].line, "(DnsResolver.cpp:41): text");
}

TEST_F(StackLog, RawTextGoesOutOneLevelUpWithoutLevelTest)
{
   // A level of 6 would stop even a critical statement (5), yet logText delivers: 3 arrives as 4,
   // 0 as 1, and an empty text still counts as a line.
   resip::Log::gLevel = 6;
   resip::Log::logText(3, "media says hi");
   resip::Log::logText(0, "");
   ASSERT_EQ(gReceived.size(), 2u);
   EXPECT_EQ(gReceived[0].level, 4);
   EXPECT_EQ(gReceived[0].line, "media says hi");
   EXPECT_EQ(gReceived[1].level, 1);
   EXPECT_EQ(gReceived[1].line, "");
}

TEST_F(StackLog, WithoutCallbackLinesAreDropped)
{
   resip::Log::setCallback(nullptr);
   ErrLog(<< "nobody listens");
   resip::Log::logText(2, "nobody either");
   EXPECT_TRUE(gReceived.empty());
}

TEST_F(StackLog, BridgeWritesEveryLineInTheSdkFormat)
{
   const std::string file = path("tovrin.log");
   std::string console;
   int debugLine = 0;
   {
      // The text is copied out and checked after this block, because failure messages printed
      // during the capture would land in its file.
      logtest::StdoutCapture capture(path("stdout"));
      Tovrin::initLog(file, "", LogLevel::Debug, LogLevel::Warning);
      resip::Log::gLevel = Tovrin::stackLogLevelFor(LogLevel::Debug, LogLevel::Warning);
      resip::Log::setCallback(&Tovrin::resipLogBridge);

      debugLine = __LINE__ + 1;
      DebugLog(<< "stack debug\r\n");
      // A function-like macro sharing the fixture's name; it expands only before a parenthesis, so
      // TEST_F(StackLog, ...) still means the class.
      StackLog(<< "too detailed");
      resip::Log::logText(0, "media line");
      {
         // The bridge ignores the level it is given.
         std::string line = "level nine";
         Tovrin::resipLogBridge(9, line);
      }
      syncOn([&] { return capture.text(); }, "end");
      console = capture.text();
   }
   ASSERT_EQ(resip::Log::gLevel, 1);
   const std::string written = readFile(file);
   // The wait above watched only the console, so the file is first checked for the marker.
   ASSERT_NE(written.find("end"), std::string::npos) << written;
   // The bracketed id is that of the thread issuing the line, not of the worker.
   const std::string thread = R"(\d{6}\.\d{3} \[)" + std::to_string(::gettid()) + R"(\] )";
   EXPECT_TRUE(std::regex_search(written, std::regex(thread + R"(\(StackLogTest\.cpp:)" + std::to_string(debugLine) +
                                                     R"(\): stack debug\n\n)")))
      << written;
   EXPECT_TRUE(std::regex_search(written, std::regex(thread + "media line\n"))) << written;
   EXPECT_TRUE(std::regex_search(written, std::regex(thread + "level nine\n"))) << written;
   EXPECT_EQ(written.find("too detailed"), std::string::npos);
   EXPECT_EQ(written.find('\r'), std::string::npos);
   // The second sink was set to Warning, yet the debug line must appear there too.
   EXPECT_EQ(console, written) << "both sinks receive every stack line";
}

// Stack lines quote what came off the network: a NUL or bytes that are not
// UTF-8 must neither cut the console line short nor glue it to the next one.
TEST_F(StackLog, LineWithNulAndRawBytesReachesBothSinksWhole)
{
   const std::string file = path("tovrin.log");
   // The explicit length keeps the bytes after the NUL: 5 + 1 + 10 + 2 + 11 = 29.
   const std::string raw("body \0after nul \xff\xfe end of raw", 29);
   std::string console;
   {
      logtest::StdoutCapture capture(path("stdout"));
      Tovrin::initLog(file, "", LogLevel::Info, LogLevel::Info);
      resip::Log::setCallback(&Tovrin::resipLogBridge);
      ErrLog(<< raw);
      ErrLog(<< "next line");
      syncOn([&] { return capture.text(); }, "end");
      console = capture.text();
   }
   const std::string written = readFile(file);
   ASSERT_NE(written.find(raw + "\n"), std::string::npos) << written;
   EXPECT_NE(console.find(raw + "\n"), std::string::npos) << console;
   EXPECT_EQ(console, written);
}

TEST_F(StackLog, BridgeWithoutLoggerDropsTheLine)
{
   Tovrin::initLog("", "", LogLevel::NoLog, LogLevel::NoLog);
   resip::Log::setCallback(&Tovrin::resipLogBridge);
   std::string line = "dropped";
   Tovrin::resipLogBridge(4, line);
   ErrLog(<< "dropped too");
   EXPECT_EQ(line, "dropped");
}

TEST(StackLogLevel, SmallerSdkLevelWithNoLogSilencingEverything)
{
   // The smaller level wins, so {3, 1} gives 1. {5, 5} gives 6, above critical; values outside the
   // range, as in {6, 7} and {-1, 3}, give 2.
   const struct
   {
      int file, ide, expected;
   } cases[] = {
      {0, 5, 0}, {1, 3, 1}, {3, 1, 1}, {2, 2, 2}, {4, 4, 4}, {5, 4, 4},
      {5, 5, 6}, {6, 7, 2}, {-1, 3, 2},
   };
   for (const auto& c : cases)
   {
      EXPECT_EQ(Tovrin::stackLogLevelFor(c.file, c.ide), c.expected) << c.file << "," << c.ide;
   }
}

} // namespace
