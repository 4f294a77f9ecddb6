#pragma once
// Shared pieces of the TLS tests: capture of the stack's log lines and a
// guard that restores the process-wide peer-verification switch.
//
// Threads: LogCapture collects lines from any thread under its own lock;
// one capture may be active at a time.

#include <mutex>
#include <string>
#include <vector>

#include "stackext/Log.h"
#include "stackext/TlsVerifyPeer.h"

namespace tlstest
{

class LogCapture
{
public:
   LogCapture() : mOldLevel(resip::Log::gLevel), mOldCallback(resip::Log::callback())
   {
      instance() = this;
      resip::Log::gLevel = 0;
      resip::Log::setCallback(&LogCapture::record);
   }
   ~LogCapture()
   {
      resip::Log::setCallback(mOldCallback);
      resip::Log::gLevel = mOldLevel;
      instance() = nullptr;
   }
   LogCapture(const LogCapture&) = delete;
   LogCapture& operator=(const LogCapture&) = delete;

   std::vector<std::string> lines() const
   {
      std::lock_guard<std::mutex> lock(mMutex);
      return mLines;
   }
   // Lines of at least minLevel that contain text.
   std::vector<std::string> find(const std::string& text, int minLevel = 0) const
   {
      std::lock_guard<std::mutex> lock(mMutex);
      std::vector<std::string> hits;
      for (std::size_t i = 0; i < mLines.size(); ++i)
      {
         if (mLevels[i] >= minLevel && mLines[i].find(text) != std::string::npos)
         {
            hits.push_back(mLines[i]);
         }
      }
      return hits;
   }
   bool contains(const std::string& text, int minLevel = 0) const { return !find(text, minLevel).empty(); }
   std::string all() const
   {
      std::string out;
      for (const std::string& line : lines())
      {
         out += line;
         out += '\n';
      }
      return out;
   }
   void clear()
   {
      std::lock_guard<std::mutex> lock(mMutex);
      mLines.clear();
      mLevels.clear();
   }

private:
   static LogCapture*& instance()
   {
      static LogCapture* current = nullptr;
      return current;
   }
   static void record(int level, std::string& line)
   {
      LogCapture* self = instance();
      if (self != nullptr)
      {
         std::lock_guard<std::mutex> lock(self->mMutex);
         self->mLines.push_back(line);
         self->mLevels.push_back(level);
      }
   }

   int mOldLevel;
   resip::Log::Callback mOldCallback;
   mutable std::mutex mMutex;
   std::vector<std::string> mLines;
   std::vector<int> mLevels;
};

class VerifySwitch
{
public:
   explicit VerifySwitch(bool on) : mOld(resip::tlsVerifyPeer.load()) { resip::tlsVerifyPeer = on; }
   ~VerifySwitch() { resip::tlsVerifyPeer = mOld; }
   VerifySwitch(const VerifySwitch&) = delete;
   VerifySwitch& operator=(const VerifySwitch&) = delete;

private:
   bool mOld;
};

} // namespace tlstest
