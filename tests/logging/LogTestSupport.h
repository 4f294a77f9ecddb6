#pragma once
// Shared helpers for the logging tests: a temporary HOME with the log files,
// bounded waits for the asynchronous worker, and a capture of standard output
// that can be read while the worker is still writing to it.
//
// Threads: used only by the test's own thread.

#include "sdkcore/tovrin/LogMessage.h"
#include "stackext/Log.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace logtest
{

inline std::string
readFile(const std::string& path)
{
   std::ifstream in(path, std::ios::binary);
   std::ostringstream out;
   out << in.rdbuf();
   return out.str();
}

// Polls until read() contains needle; the worker writes asynchronously.
inline bool
waitForText(const std::function<std::string()>& read, const std::string& needle,
            std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
   const auto deadline = std::chrono::steady_clock::now() + timeout;
   while (std::chrono::steady_clock::now() < deadline)
   {
      if (read().find(needle) != std::string::npos)
      {
         return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
   }
   return false;
}

// Redirects file descriptor 1 into a file for the capture's lifetime.
class StdoutCapture
{
public:
   explicit StdoutCapture(const std::string& path)
      : mPath(path)
   {
      std::fflush(stdout);
      mSaved = ::dup(1);
      const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
      ::dup2(fd, 1);
      ::close(fd);
   }
   ~StdoutCapture()
   {
      std::fflush(stdout);
      ::dup2(mSaved, 1);
      ::close(mSaved);
   }
   std::string text() const
   {
      std::fflush(stdout);
      return readFile(mPath);
   }

private:
   std::string mPath;
   int mSaved = -1;
};

// Each test gets its own HOME holding its log files, and leaves the process
// without a logger and with the stack's defaults.
class LogFixture : public ::testing::Test
{
protected:
   void SetUp() override
   {
      char pattern[] = "/tmp/tovrin-logtest-XXXXXX";
      ASSERT_NE(::mkdtemp(pattern), nullptr);
      mHome = pattern;
      const char* oldHome = std::getenv("HOME");
      mOldHome = oldHome ? oldHome : "";
      ::setenv("HOME", mHome.c_str(), 1);
   }

   void TearDown() override
   {
      Tovrin::initLog("", "", Tovrin::LogLevel::NoLog, Tovrin::LogLevel::NoLog);
      Tovrin::gSdkLogLevel = Tovrin::LogLevel::Info;
      resip::Log::gLevel = 2;
      resip::Log::setCallback(nullptr);
      ::setenv("HOME", mOldHome.c_str(), 1);
      std::error_code ignored;
      std::filesystem::remove_all(mHome, ignored);
   }

   std::string path(const std::string& name) const { return mHome + "/" + name; }

   // Issues an error line and waits until the worker has written it: every
   // line queued before it has then been written too.
   bool syncOn(const std::function<std::string()>& read, const std::string& marker)
   {
      TVRN_LOG(Tovrin::LogLevel::Error) << marker;
      return waitForText(read, marker);
   }

   std::function<std::string()> fileReader(const std::string& file) const
   {
      return [file] { return readFile(file); };
   }

   std::string mHome;
   std::string mOldHome;
};

} // namespace logtest
