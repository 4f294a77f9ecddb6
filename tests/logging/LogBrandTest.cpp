/*
 * Checks how a brand name given to initLog replaces the product word in log output. The brand is
 * shared module state: initLog stores it, and replaceProductWord, LogMessage and the bridge for
 * stack lines apply it afterwards. The first test calls the replacement directly, the others write
 * lines, wait with syncOn until they are in the file and then search it.
 */
#include "LogTestSupport.h"

namespace
{

using logtest::LogFixture;
using logtest::readFile;
using Tovrin::initLog;
using Tovrin::LogLevel;

struct BrandCase
{
   const char* brand;
   const char* text;
   const char* expected;
};

using LogBrand = LogFixture;

TEST_F(LogBrand, ProductWordIsReplacedOnlyForAForeignBrand)
{
   // A brand that itself contains the product word, like MyTovrinPhone, leaves the text alone. The
   // all-capitals TOVRIN counts as foreign.
   const BrandCase cases[] = {
      {"Acme", "Tovrin and Tovrin", "Acme and Acme"},
      {"Acme", "TovrinTovrin", "AcmeAcme"},
      {"Acme", "tovrin TOVRIN Tovri", "tovrin TOVRIN Tovri"},
      {"Acme", "", ""},
      // Scanning goes on after the inserted text, so it is never replaced again.
      {"Tov", "Tovrinrin", "Tovrin"},
      {"TOVRIN", "Tovrin", "TOVRIN"},
      // No brand, or the product word itself in either capitalisation: unchanged.
      {"", "Tovrin", "Tovrin"},
      {"Tovrin", "Tovrin", "Tovrin"},
      {"tovrin", "Tovrin", "Tovrin"},
      {"MyTovrinPhone", "Tovrin", "Tovrin"},
   };
   for (const auto& c : cases)
   {
      // With no path and both levels at NoLog, the call is made for the brand alone.
      initLog("", c.brand, LogLevel::NoLog, LogLevel::NoLog);
      std::string text = c.text;
      Tovrin::replaceProductWord(text);
      EXPECT_EQ(text, c.expected) << "brand '" << c.brand << "' text '" << c.text << "'";
   }
}

TEST_F(LogBrand, BrandNameReachesPrefixTextAndStackLinesButNotTheBanner)
{
   const std::string file = path("tovrin.log");
   initLog(file, "Acme", LogLevel::Info, LogLevel::NoLog);
   resip::Log::setCallback(&Tovrin::resipLogBridge);
   {
      // The inner block matters: the line is handed over when the message object is destroyed. The
      // folder is cut from the path and the brand applied to the file name.
      Tovrin::LogMessage message("/src/sdkcore/tovrin/TovrinModule.cpp", 7);
      message.stream() << "Tovrin ready, tovrin stays";
   }
   {
      resip::Log::Guard guard(3, "/src/stack/TovrinTransport.cpp", 9);
      guard.asStream() << "via Tovrin";
   }
   ASSERT_TRUE(syncOn(fileReader(file), "end"));
   const std::string written = readFile(file);
   EXPECT_NE(written.find("] (AcmeModule.cpp:7): Acme ready, tovrin stays\n"), std::string::npos) << written;
   EXPECT_NE(written.find("] (AcmeTransport.cpp:9): via Acme\n"), std::string::npos) << written;
   // Covers prefixes as well as texts.
   EXPECT_EQ(written.find("Tovrin"), std::string::npos) << written;
   EXPECT_NE(written.find("]  === Init: "), std::string::npos) << written;
}

TEST_F(LogBrand, WithoutBrandLinesKeepTheProductWord)
{
   const std::string file = path("tovrin.log");
   initLog(file, "", LogLevel::Info, LogLevel::NoLog);
   {
      Tovrin::LogMessage message("TovrinModule.cpp", 7);
      message.stream() << "Tovrin";
   }
   ASSERT_TRUE(syncOn(fileReader(file), "end"));
   EXPECT_NE(readFile(file).find("] (TovrinModule.cpp:7): Tovrin\n"), std::string::npos);
}

} // namespace
