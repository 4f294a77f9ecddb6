#pragma once
// Helpers for the record tests: owning pointers for records a test builds
// and never hands on, and a log that writes into a temporary file so that a
// test can read the lines the setters log.
//
// Threads: used only by the test's own thread.

#include "sdkcore/tovrin/LogMessage.h"
#include "sdkcore/tovrin/Records.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace records_test
{

// A record the test keeps: built by the C builder, deleted by the test.
template <typename Record>
std::unique_ptr<Record>
keep(Record* record)
{
   return std::unique_ptr<Record>(record);
}

// The SDK log written to a file of a fresh folder, at the given level; the
// process is left without a logger afterwards.
class LogCapture
{
public:
   explicit LogCapture(int level)
   {
      std::string pattern = (std::filesystem::temp_directory_path() / "tovrin-records-XXXXXX").string();
      EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
      mFolder = pattern;
      mFile = mFolder + "/records.log";
      Tovrin::initLog(mFile, "", level, Tovrin::LogLevel::NoLog);
   }
   ~LogCapture()
   {
      Tovrin::initLog("", "", Tovrin::LogLevel::NoLog, Tovrin::LogLevel::NoLog);
      Tovrin::gSdkLogLevel = Tovrin::LogLevel::Info;
      std::error_code ignored;
      std::filesystem::remove_all(mFolder, ignored);
   }
   LogCapture(const LogCapture&) = delete;
   LogCapture& operator=(const LogCapture&) = delete;

   // Everything logged so far: an error line is issued as a marker and the
   // file is read once the asynchronous writer has written it.
   std::string text()
   {
      const std::string marker = "records-marker-" + std::to_string(++mMarkers);
      TVRN_LOG(Tovrin::LogLevel::Error) << marker;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      std::string content;
      while (std::chrono::steady_clock::now() < deadline)
      {
         Tovrin::flushLog();
         std::ifstream in(mFile, std::ios::binary);
         std::ostringstream out;
         out << in.rdbuf();
         content = out.str();
         if (content.find(marker) != std::string::npos)
         {
            return content;
         }
         std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ADD_FAILURE() << "the log writer did not write the marker";
      return content;
   }

private:
   std::string mFolder;
   std::string mFile;
   int mMarkers = 0;
};

// Every is-set flag of an account record, by field name.
inline std::vector<std::pair<const char*, std::function<bool(const AccData&)>>>
accountFlags()
{
   return {
      {"sipServer", [](const AccData& a) { return a.sipServer.isSet; }},
      {"sipExtension", [](const AccData& a) { return a.sipExtension.isSet; }},
      {"sipAuthId", [](const AccData& a) { return a.sipAuthId.isSet; }},
      {"sipPassword", [](const AccData& a) { return a.sipPassword.isSet; }},
      {"expireTime", [](const AccData& a) { return a.expireTime.isSet; }},
      {"sipProxy", [](const AccData& a) { return a.sipProxy.isSet; }},
      {"stunServer", [](const AccData& a) { return a.stunServer.isSet; }},
      {"turnServer", [](const AccData& a) { return a.turnServer.isSet; }},
      {"turnUser", [](const AccData& a) { return a.turnUser.isSet; }},
      {"turnPassword", [](const AccData& a) { return a.turnPassword.isSet; }},
      {"userAgent", [](const AccData& a) { return a.userAgent.isSet; }},
      {"displName", [](const AccData& a) { return a.displName.isSet; }},
      {"instanceId", [](const AccData& a) { return a.instanceId.isSet; }},
      {"ringTonePath", [](const AccData& a) { return a.ringTonePath.isSet; }},
      {"secureMedia", [](const AccData& a) { return a.secureMedia.isSet; }},
      {"rtcpMuxEnabled", [](const AccData& a) { return a.rtcpMuxEnabled.isSet; }},
      {"tlsUseSipScheme", [](const AccData& a) { return a.tlsUseSipScheme.isSet; }},
      {"iceEnabled", [](const AccData& a) { return a.iceEnabled.isSet; }},
      {"rewriteContactIp", [](const AccData& a) { return a.rewriteContactIp.isSet; }},
      {"verifyIncomingCall", [](const AccData& a) { return a.verifyIncomingCall.isSet; }},
      {"forceSipProxy", [](const AccData& a) { return a.forceSipProxy.isSet; }},
      {"keepAliveTime", [](const AccData& a) { return a.keepAliveTime.isSet; }},
      {"transport", [](const AccData& a) { return a.transport.isSet; }},
      {"transpPreferIPv6", [](const AccData& a) { return a.transpPreferIPv6.isSet; }},
      {"port", [](const AccData& a) { return a.port.isSet; }},
      {"tlsCaCertPath", [](const AccData& a) { return a.tlsCaCertPath.isSet; }},
      {"transpBindAddr", [](const AccData& a) { return a.transpBindAddr.isSet; }},
      {"xheaders", [](const AccData& a) { return a.xheaders.isSet; }},
      {"xContactUriParams", [](const AccData& a) { return a.xContactUriParams.isSet; }},
      {"aCodecs", [](const AccData& a) { return a.aCodecs.isSet; }},
      {"vCodecs", [](const AccData& a) { return a.vCodecs.isSet; }},
   };
}

// The names of the flags that are set: a setter must raise its own only.
inline std::vector<std::string>
raisedAccountFlags(const AccData& acc)
{
   std::vector<std::string> raised;
   for (const auto& [name, isSet] : accountFlags())
   {
      if (isSet(acc))
      {
         raised.emplace_back(name);
      }
   }
   return raised;
}

} // namespace records_test
