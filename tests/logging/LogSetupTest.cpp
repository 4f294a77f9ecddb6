/*
 * Checks the logging set-up from outside, through the files, standard output and standard error it
 * produces. Each test calls initLog, which replaces the module's one logger and its levels, then
 * writes lines and reads the result. Lines are queued and written later, so a test must wait with
 * syncOn or waitForText before it reads. The cases cover the choice of sinks, the line format,
 * level tests, a failed set-up, replacement, a full queue, rotation and process exit.
 */
#include "LogTestSupport.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <thread>
#include <vector>

namespace
{

using logtest::LogFixture;
using logtest::readFile;
using logtest::StdoutCapture;
using Tovrin::initLog;
using Tovrin::LogLevel;

// Gives the local date and UTC offset in the banner's form, for example "2026-01-15 +0100".
std::string
todayAndZone()
{
   char text[100] = {0};
   const std::time_t now = std::time(nullptr);
   std::tm local{};
   localtime_r(&now, &local);
   std::strftime(text, sizeof(text), "%F %z", &local);
   return text;
}

// The levels appear as numbers: Info and NoLog give "File:2 Ide:5".
std::string
bannerText(int fileLevel, int ideLevel)
{
   return " === Init: " + todayAndZone() + " LogLevel File:" + std::to_string(fileLevel) +
          " Ide:" + std::to_string(ideLevel);
}

// Counts occurrences that do not overlap, as the search goes on behind each match. The needle must
// not be empty, or the search would stay at the same place for ever.
std::size_t
countOf(const std::string& text, const std::string& needle)
{
   std::size_t count = 0;
   for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
   {
      ++count;
   }
   return count;
}

// A file is expected for a file level below 5 together with a path, a console for an ide level
// below 5.
struct SinkCase
{
   int fileLevel;
   int ideLevel;
   bool withPath;
   bool expectFile;
   bool expectConsole;
   // The lower of the two levels, even when no sink comes of it: 2 and 5 without a path still give
   // 2.
   int expectedSdkLevel;
};

using LogSetup = LogFixture;

TEST_F(LogSetup, LevelsChooseTheSinksAndTheSdkLevel)
{
   const SinkCase cases[] = {
      {2, 5, true, true, false, 2},
      {5, 3, true, false, true, 3},
      {1, 4, true, true, true, 1},
      {4, 0, true, true, true, 0},
      {5, 5, true, false, false, 5},
      {2, 5, false, false, false, 2},
      {3, 3, false, false, true, 3},
   };
   resip::Log::setCallback(&Tovrin::resipLogBridge);
   int index = 0;
   for (const auto& c : cases)
   {
      SCOPED_TRACE("file " + std::to_string(c.fileLevel) + " ide " + std::to_string(c.ideLevel) +
                   (c.withPath ? " with path" : " without path"));
      // A missing parent folder is created with the file.
      const std::string file = path("case" + std::to_string(index) + "/tovrin.log");
      // Differs from case to case, so a line left from an earlier case cannot end the wait.
      const std::string marker = "marker " + std::to_string(index);
      ++index;
      std::string console;
      int sdkLevel = -1;
      // Stays true where no sink is expected, since there is nothing to wait for.
      bool arrived = true;
      {
         // Failures are reported only after the capture ends, so they stay visible.
         StdoutCapture capture(path("stdout" + std::to_string(index)));
         initLog(c.withPath ? file : "", "", c.fileLevel, c.ideLevel);
         sdkLevel = Tovrin::gSdkLogLevel;
         // Written whatever the levels: the stack's raw entry has no level test.
         resip::Log::logText(4, marker.c_str());
         if (c.expectConsole)
         {
            arrived = logtest::waitForText([&] { return capture.text(); }, marker);
         }
         else if (c.expectFile)
         {
            arrived = logtest::waitForText(fileReader(file), marker);
         }
         // Copied while the capture is still alive, for the checks that follow it.
         console = capture.text();
      }
      EXPECT_EQ(sdkLevel, c.expectedSdkLevel);
      EXPECT_TRUE(arrived);
      EXPECT_EQ(std::filesystem::exists(file), c.expectFile);
      EXPECT_EQ(console.find(bannerText(c.fileLevel, c.ideLevel)) != std::string::npos, c.expectConsole) << console;
      if (c.expectFile)
      {
         const std::string written = readFile(file);
         EXPECT_NE(written.find(bannerText(c.fileLevel, c.ideLevel)), std::string::npos) << written;
         if (c.expectConsole)
         {
            EXPECT_EQ(written, console) << "both sinks receive every line";
         }
      }
      if (!c.expectFile && !c.expectConsole)
      {
         EXPECT_EQ(console, "");
      }
   }
}

TEST_F(LogSetup, LineCarriesTimeThreadIdPrefixAndTextWithoutCarriageReturn)
{
   const std::string file = path("tovrin.log");
   initLog(file, "", LogLevel::Info, LogLevel::NoLog);

   pid_t otherThreadId = 0;
   int otherLine = 0;
   std::thread other([&] {
      otherThreadId = ::gettid();
      // The logging statement must stay on the very next line, or the expected line number is
      // wrong. The same holds for mainLine below.
      otherLine = __LINE__ + 1;
      TVRN_LOG(LogLevel::Warning) << "from " << "worker";
   });
   // Both variables written by the worker may be read only after the join.
   other.join();
   const int mainLine = __LINE__ + 1;
   TVRN_LOG(LogLevel::Info) << "hello\r\nworld";
   ASSERT_TRUE(syncOn(fileReader(file), "end"));

   const std::string written = readFile(file);
   const std::string timePart = R"(\d{6}\.\d{3} )";
   // The banner has no source prefix, so two spaces follow the bracket. The thread id is that of
   // the caller of initLog.
   const std::regex banner("^" + timePart + R"(\[)" + std::to_string(::gettid()) + R"(\]  === Init: )" +
                           R"(\d{4}-\d{2}-\d{2} [+-]\d{4} LogLevel File:2 Ide:5\n)");
   const std::regex mainText(timePart + R"(\[)" + std::to_string(::gettid()) + R"(\] \(LogSetupTest\.cpp:)" +
                             std::to_string(mainLine) + R"(\): hello\nworld\n)");
   const std::regex otherText(timePart + R"(\[)" + std::to_string(otherThreadId) + R"(\] \(LogSetupTest\.cpp:)" +
                              std::to_string(otherLine) + R"(\): from worker\n)");
   EXPECT_TRUE(std::regex_search(written, banner)) << written;
   EXPECT_TRUE(std::regex_search(written, mainText)) << written;
   EXPECT_TRUE(std::regex_search(written, otherText)) << written;
   EXPECT_EQ(written.find('\r'), std::string::npos);
}

TEST_F(LogSetup, StatementsBelowTheLevelAreNotBuilt)
{
   const std::string file = path("tovrin.log");
   // The lower level, Warning, decides which statements run. The file still receives the warning
   // although its own level is Error, because the levels select sinks and do not filter per sink.
   initLog(file, "", LogLevel::Error, LogLevel::Warning);
   int built = 0;
   // Counts evaluations: the Info statement must not call it, so the warning gets 1 and the error
   // 2.
   auto build = [&built] { return ++built; };
   TVRN_LOG(LogLevel::Info) << "info " << build();
   TVRN_LOG(LogLevel::Warning) << "warning " << build();
   TVRN_LOG(LogLevel::Error) << "error " << build();
   ASSERT_TRUE(syncOn(fileReader(file), "end"));
   EXPECT_EQ(built, 2);
   const std::string written = readFile(file);
   EXPECT_EQ(written.find("info"), std::string::npos);
   EXPECT_NE(written.find("warning 1"), std::string::npos);
   EXPECT_NE(written.find("error 2"), std::string::npos);
}

TEST_F(LogSetup, UnwritableLogFileReportsOnStandardErrorAndLeavesNoLogger)
{
   const std::string earlier = path("earlier.log");
   initLog(earlier, "", LogLevel::Info, LogLevel::NoLog);
   // Proves that a working logger existed, so the failed set-up below has something to take away.
   ASSERT_TRUE(syncOn(fileReader(earlier), "before"));

   // A regular file where a folder is needed: cannot be created even as root.
   { std::ofstream(path("plain")) << "x"; }
   const std::string bad = path("plain/tovrin.log");
   ::testing::internal::CaptureStderr();
   initLog(bad, "", LogLevel::Info, LogLevel::NoLog);
   const std::string err = ::testing::internal::GetCapturedStderr();

   const std::string head = "Unable to create Log File!\n  Path: " + bad + "\n  Error: ";
   ASSERT_EQ(err.substr(0, head.size()), head) << err;
   // One character beyond the head is the line feed, so a larger size means there is real error
   // text.
   EXPECT_GT(err.size(), head.size() + 1) << "the error text is missing";
   EXPECT_EQ(err.back(), '\n');
   EXPECT_EQ(std::count(err.begin() + head.size(), err.end(), '\n'), 1);

   // With no logger left, both the statement and the flush must simply return.
   TVRN_LOG(LogLevel::Error) << "lost line";
   Tovrin::flushLog();
   const std::string later = path("later.log");
   initLog(later, "", LogLevel::Info, LogLevel::NoLog);
   ASSERT_TRUE(syncOn(fileReader(later), "after"));
   EXPECT_FALSE(std::filesystem::exists(bad));
   EXPECT_EQ(readFile(earlier).find("lost line"), std::string::npos);
   // The line must not be held back and written by the next logger either.
   EXPECT_EQ(readFile(later).find("lost line"), std::string::npos);
}

TEST_F(LogSetup, SecondSetUpReplacesTheFirst)
{
   const std::string first = path("first.log");
   const std::string second = path("second.log");
   initLog(first, "", LogLevel::Info, LogLevel::NoLog);
   TVRN_LOG(LogLevel::Error) << "line one";
   // Called without waiting for "line one". The replacement has to bring what is queued into the
   // first file, which is read below after a sync on the second file alone.
   initLog(second, "", LogLevel::Warning, LogLevel::NoLog);
   TVRN_LOG(LogLevel::Error) << "line two";
   ASSERT_TRUE(syncOn(fileReader(second), "end"));

   const std::string a = readFile(first);
   const std::string b = readFile(second);
   EXPECT_NE(a.find(bannerText(2, 5)), std::string::npos) << a;
   EXPECT_NE(a.find("line one"), std::string::npos) << a;
   EXPECT_EQ(a.find("line two"), std::string::npos) << a;
   EXPECT_NE(b.find(bannerText(3, 5)), std::string::npos) << b;
   EXPECT_NE(b.find("line two"), std::string::npos) << b;
   EXPECT_EQ(b.find("line one"), std::string::npos) << b;
}

TEST_F(LogSetup, FullQueueMakesWritersWaitAndLosesNoLine)
{
   const std::string file = path("tovrin.log");
   initLog(file, "", LogLevel::Info, LogLevel::NoLog);
   constexpr int kThreads = 4;
   constexpr int kLinesEach = 6000; // together well above the queue's 8192
   std::vector<std::thread> writers;
   for (int t = 0; t < kThreads; ++t)
   {
      writers.emplace_back([t] {
         for (int i = 0; i < kLinesEach; ++i)
         {
            TVRN_LOG(LogLevel::Warning) << "writer " << t << " line " << i << ";";
         }
      });
   }
   for (auto& w : writers)
   {
      w.join();
   }
   // The marker is logged after all writers are joined, so once it is in the file their lines are
   // expected there too.
   ASSERT_TRUE(syncOn(fileReader(file), "end"));
   const std::string written = readFile(file);
   // 4 threads with 6000 lines each make 24000. The needle includes the end of the source prefix,
   // so it matches once per line.
   EXPECT_EQ(countOf(written, "): writer "), static_cast<std::size_t>(kThreads * kLinesEach));
   for (int t = 0; t < kThreads; ++t)
   {
      EXPECT_NE(written.find("writer " + std::to_string(t) + " line " + std::to_string(kLinesEach - 1) + ";"),
                std::string::npos);
   }
}

TEST_F(LogSetup, FileRotatesAtFiveMebibytes)
{
   const std::string file = path("tovrin.log");
   initLog(file, "", LogLevel::Info, LogLevel::NoLog);
   const std::string filler(1000, 'x');
   // Even without prefixes 5400 lines of 1001 bytes are 5405400 bytes, above the limit of 5242880
   // but far below twice that. Exactly one rotation follows, hence two files.
   for (int i = 0; i < 5400; ++i) // about 5.5 MB of lines
   {
      TVRN_LOG(LogLevel::Warning) << filler;
   }
   ASSERT_TRUE(syncOn(fileReader(file), "end"));
   std::vector<std::filesystem::path> files;
   for (const auto& entry : std::filesystem::directory_iterator(mHome))
   {
      files.push_back(entry.path());
   }
   ASSERT_EQ(files.size(), 2u);
   // The file under the original name is the one started by the rotation, so it holds just the
   // remainder.
   EXPECT_LT(std::filesystem::file_size(file), 5242880u);
   for (const auto& f : files)
   {
      EXPECT_LE(std::filesystem::file_size(f), 5242880u) << f;
   }
}

TEST_F(LogSetup, SystemInfoLineJoinsTheUnameFields)
{
   struct utsname name;
   ASSERT_EQ(::uname(&name), 0);
   // Ends before the line number, which may change. The uname fields are then searched from this
   // position on.
   const std::string expected = std::string("(LogMessage.cpp:");
   const std::string fields = std::string("): ") + name.sysname + "/" + name.nodename + "/" + name.release + "/" +
                              name.version + "/" + name.machine + "\n";

   const std::string file = path("tovrin.log");
   // The line is logged as a warning, so this is the highest level that still lets it through.
   initLog(file, "", LogLevel::Warning, LogLevel::NoLog);
   Tovrin::logSystemInfo(nullptr);
   ASSERT_TRUE(syncOn(fileReader(file), "end"));
   const std::string written = readFile(file);
   const auto at = written.find(expected);
   ASSERT_NE(at, std::string::npos) << written;
   EXPECT_NE(written.find(fields, at), std::string::npos) << written;

   // Above the warning level the line is not written.
   const std::string quiet = path("quiet.log");
   initLog(quiet, "", LogLevel::Error, LogLevel::NoLog);
   Tovrin::logSystemInfo(nullptr);
   ASSERT_TRUE(syncOn(fileReader(quiet), "end"));
   EXPECT_EQ(readFile(quiet).find(expected), std::string::npos);
}

TEST_F(LogSetup, ExitWritesEverythingQueued)
{
   // In this style the child process starts the test program again and runs this test from its
   // beginning. The lines before EXPECT_EXIT therefore run in both processes, and the environment
   // variable carries the file name across.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   // The child runs this test afresh: only the parent names the file.
   if (std::getenv("TOVRIN_EXIT_LOG") == nullptr)
   {
      ::setenv("TOVRIN_EXIT_LOG", path("exit.log").c_str(), 1);
   }
   // Copied into a string, because the variable is removed before the file is read.
   const std::string file = std::getenv("TOVRIN_EXIT_LOG");
   EXPECT_EXIT(
      {
         // Write into the parent's folder; this process's own is not needed.
         std::filesystem::remove_all(mHome);
         initLog(std::getenv("TOVRIN_EXIT_LOG"), "", LogLevel::Info, LogLevel::NoLog);
         for (int i = 0; i < 3000; ++i)
         {
            TVRN_LOG(LogLevel::Warning) << "queued " << i << ";";
         }
         Tovrin::flushLog();
         std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
   ::unsetenv("TOVRIN_EXIT_LOG");
   // No syncOn is needed: EXPECT_EXIT returns after the child has ended, so whatever it wrote is
   // already in the file.
   const std::string written = readFile(file);
   EXPECT_EQ(countOf(written, "): queued "), 3000u);
   EXPECT_NE(written.find("queued 2999;"), std::string::npos);
}

} // namespace
