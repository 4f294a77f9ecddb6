#include "LogTestSupport.h"

#include <atomic>
#include <sstream>
#include <thread>
#include <vector>

namespace
{

using logtest::LogFixture;
using logtest::readFile;
using Tovrin::initLog;
using Tovrin::LogLevel;

using LogConcurrency = LogFixture;

// Record setters log from any application thread, also while another one
// initialises the module: a new set-up must not tear the level, the brand or
// the logger out from under a statement in flight. Long brands keep the text
// off the small-string buffer, so a torn copy reads freed memory.
TEST_F(LogConcurrency, StatementsWhileTheSetUpIsReplacedSeeOneWholeBrand)
{
   const std::string file = path("brand.log");
   const std::string brands[] = {"FirstBrandWithAQuiteLongNameForTheHeap",
                                 "SecondBrandWithAnEvenLongerNameForTheHeapToo"};
   initLog(file, brands[0], LogLevel::Info, LogLevel::NoLog);

   std::atomic<bool> stop{false};
   std::vector<std::thread> writers;
   for (int t = 0; t < 3; ++t)
   {
      writers.emplace_back([&stop, t] {
         for (int i = 0; !stop.load() || i < 200; ++i)
         {
            TVRN_LOG(LogLevel::Warning) << "Tovrin writer " << t << " line " << i << ";";
         }
      });
   }
   for (int round = 0; round < 40; ++round)
   {
      initLog(file, brands[round % 2], LogLevel::Info, LogLevel::NoLog);
   }
   stop = true;
   for (auto& w : writers)
   {
      w.join();
   }
   ASSERT_TRUE(syncOn(fileReader(file), "end"));

   std::istringstream lines(readFile(file));
   std::string line;
   std::size_t seen = 0;
   while (std::getline(lines, line))
   {
      if (line.find(" writer ") == std::string::npos)
      {
         continue;
      }
      ++seen;
      const bool whole = line.find("): " + brands[0] + " writer ") != std::string::npos ||
                         line.find("): " + brands[1] + " writer ") != std::string::npos;
      EXPECT_TRUE(whole) << line;
      EXPECT_EQ(line.find("Tovrin"), std::string::npos) << line;
   }
   EXPECT_GT(seen, 0u);
}

} // namespace
