// The runtime's log lines: slow dispatches and late time-sensitive messages,
// read back from a real log file.

#include "runtime_test_support.h"

#include "sdkcore/tovrin/LogMessage.h"
#include "sdkcore/tovrin/tvrn_rtc/messagequeue.h"
#include "sdkcore/tovrin/tvrn_rtc/nullsocketserver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace tvrn_rtc;
using runtime_test::FakeClock;

namespace
{

// Drives a MessageQueue on the test thread under a fake clock and checks which log lines come out
// of it. A test opens the log with startLog, then dispatches or fetches messages while the clock
// jumps by exact amounts, and searches the text from logged() for the expected line. No real time
// has to pass, so the limits can be tested to the millisecond. startLog must come before logged(),
// which waits for its own marker to appear in the file.
class LogCapture : public ::testing::Test
{
protected:
   void TearDown() override
   {
      Tovrin::initLog("", "", Tovrin::LogLevel::NoLog, Tovrin::LogLevel::NoLog);
      std::filesystem::remove_all(mFolder);
   }

   void startLog(int level)
   {
      Tovrin::initLog(mPath.string(), "", level, Tovrin::LogLevel::NoLog);
   }

   // Everything logged so far, once a fresh marker line has reached the file.
   std::string logged()
   {
      // The counter makes each marker new, so one left in the file by an earlier call cannot end
      // the wait too soon.
      const std::string marker = "capture marker " + std::to_string(++mMarkers);
      TVRN_LOG(Tovrin::LogLevel::Error) << marker;
      std::string text;
      runtime_test::eventually([&] {
         Tovrin::flushLog();
         std::ifstream in(mPath);
         std::stringstream all;
         all << in.rdbuf();
         text = all.str();
         return text.find(marker) != std::string::npos;
      });
      return text;
   }

   // The process id keeps test programs that run at the same time out of each other's folder.
   std::filesystem::path mFolder = std::filesystem::path(::testing::TempDir()) /
                                   ("runtime_log_" + std::to_string(getpid()));
   std::filesystem::path mPath = mFolder / "runtime.log";
   int mMarkers = 0;
   // Declared before the queue, so the fake time is in place when the queue is built and still
   // there when it is destroyed.
   FakeClock clock{500000};
   MessageQueue queue{std::make_unique<NullSocketServer>()};
};

// Moves the fake clock forward while the message is being handled.
class SlowHandler : public MessageHandler
{
public:
   SlowHandler(FakeClock& clock, int64_t takesMs) : mClock(clock), mTakesMs(takesMs) {}
   void handleMessage(QueuedMessage* msg) override
   {
      mClock.AdvanceMs(mTakesMs);
      delete msg->payload;
   }

private:
   FakeClock& mClock;
   int64_t mTakesMs;
};

TEST_F(LogCapture, SlowDispatchIsReportedFromFiftyMsAtInfoLevelOrBelow)
{
   struct Case
   {
      int level;
      int64_t takesMs;
      bool reported;
   };
   // The limit is inclusive: 49 ms stays silent and 50 ms is reported. At level 3 even 80 ms is
   // not. Each duration differs, so a line from an earlier case cannot satisfy a later one.
   const Case cases[] = {{2, 49, false}, {2, 50, true}, {1, 120, true}, {3, 80, false}};
   for (const Case& c : cases)
   {
      SCOPED_TRACE("level " + std::to_string(c.level) + ", " + std::to_string(c.takesMs) + " ms");
      startLog(c.level);
      SlowHandler handler(clock, c.takesMs);
      QueuedMessage msg;
      msg.handler = &handler;
      queue.Dispatch(&msg);
      const std::string line = "Message took " + std::to_string(c.takesMs) + "ms to dispatch.";
      EXPECT_EQ(logged().find(line) != std::string::npos, c.reported);
   }
}

TEST_F(LogCapture, LateTimeSensitiveMessageIsReportedWithItsWholeWait)
{
   startLog(Tovrin::LogLevel::Warning);
   runtime_test::RecordingHandler handler;
   struct Case
   {
      uint32_t id;
      int64_t pickedUpAfterMs;
      bool reported;
   };
   // Here the limit is exclusive: 150 ms is still in time and 151 ms is late. The line must give
   // the full 160 ms, not the 10 ms beyond the limit.
   const Case cases[] = {{7, 160, true}, {8, 150, false}, {9, 151, true}};
   for (const Case& c : cases)
   {
      // Each message is posted after the previous one was fetched, so the clock steps do not add
      // up across cases.
      queue.Post(TVRN_FROM_HERE, &handler, c.id, nullptr, true);
      clock.AdvanceMs(c.pickedUpAfterMs);
      QueuedMessage msg;
      ASSERT_TRUE(queue.Get(&msg, 0));
      EXPECT_EQ(msg.id, c.id);
   }
   const std::string text = logged();
   for (const Case& c : cases)
   {
      const std::string line = "id: " + std::to_string(c.id) + "  delay: " + std::to_string(c.pickedUpAfterMs) + "ms";
      EXPECT_EQ(text.find(line) != std::string::npos, c.reported) << line;
   }
}

} // namespace
