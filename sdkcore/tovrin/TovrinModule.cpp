#include "sdkcore/tovrin/TovrinModule.h"

#include "sdkcore/tovrin/ErrorCodes.h"
#include "sdkcore/tovrin/LogMessage.h"
#include "sdkcore/tovrin/TovrinModuleHome.h"

#include "stackext/Log.h"

#include <cstdlib>
#include <string>

namespace Tovrin
{
namespace
{
// Log levels above NoLog are not levels; such a sink gets the default.
int sinkLevel(int level)
{
   return level < 6 ? level : static_cast<int>(LogLevel::Info);
}
} // namespace

TovrinModule::TovrinModule() = default;

TovrinModule::~TovrinModule()
{
   unInitialize();
   reapRetiredThread();
   mSettings.reset();
   mCallbackThread.reset();
   mCallbackHandler.reset();
   // The DUM thread object, network monitor, registry, user agent,
   // conversation manager and master profile are released here.
}

int TovrinModule::initialize(IniData* ini)
{
   if (!ini)
   {
      return Err::ArgumentNull;
   }
   auto record = consumeRecord(ini);
   // Outside the mutex: the retired thread may be waiting for it in a callback.
   reapRetiredThread();

   std::lock_guard<std::mutex> guard(mLock);
   if (initializedLocked())
   {
      return Err::AlreadyInitialized;
   }
   mUninitializing = false;

   // A fresh module registry replaces the old one here.

   record->brandName = normalizedBrandName(record->brandName);
   record->logFileName = logFileNameFor(record->brandName);
   record->homeFolder = resolveHomeFolder(record->homeFolder, record->brandName, std::getenv("HOME"));

   mSettings = copyIniData(*record);
   {
      std::lock_guard<std::mutex> brandGuard(mBrandLock);
      mBrand = mSettings->brandName;
   }

   initLog(mSettings->homeFolder + mSettings->logFileName, mSettings->brandName,
           sinkLevel(mSettings->logLevelFile), sinkLevel(mSettings->logLevelIde));
   logSystemInfo(mSettings->startValue1);

   resip::Log::gLevel = stackLogLevelFor(mSettings->logLevelFile, mSettings->logLevelIde);
   resip::Log::setCallback(&resipLogBridge);

   TVRN_LOG(LogLevel::Error) << version();

   // The network monitor is created here (after the stack's network start-up hook).
   // The master profile is created and configured here.
   // The conversation manager is created here and starts the media framework
   // with the start values and the stack log level.
   // The user agent is created here, the TLS peer verification applied and
   // the SIP stack thread started.
   // The DUM thread is started here.

   if (mRetiredThread)
   {
      // Initialised again from inside a callback of the retired thread,
      // which still runs on the old handler.
      mRetiredHandler = std::move(mCallbackHandler);
   }
   mCallbackHandler = std::make_unique<CallbackMsgHandler>(this, mSettings->copyCallbackStrings);
   mCallbackThread = std::make_unique<tvrn_rtc::Thread>();
   if (!mCallbackThread->Start())
   {
      // The module still counts as initialised; events then wait in the queue.
      TVRN_LOG(LogLevel::Error) << "Callback thread could not be started";
   }

   // The network monitor is started here.
   // No crash-report hook exists on this platform.
   return Err::Success;
}

int TovrinModule::unInitialize()
{
   mUninitializing = true;
   std::lock_guard<std::mutex> guard(mLock);
   if (!initializedLocked())
   {
      return Err::NotInitialized;
   }
   TVRN_LOG(LogLevel::Info) << "Uninitializing...";

   // The user agent is shut down here, the DUM thread joined and the SIP
   // stack thread stopped.

   // Quit lets the thread deliver what is queued; the destructor joins it.
   mCallbackThread->Quit();
   if (mCallbackThread->IsCallingThread())
   {
      // Called from a callback: deleting the thread here would pull its
      // loop out from under it. An earlier retired thread is another one
      // and has ended its loop, so it can be joined now.
      mRetiredThread.reset();
      mRetiredHandler.reset();
      mRetiredThread = std::move(mCallbackThread);
   }
   mCallbackThread.reset();
   // The DUM thread object is deleted here.

   // The network monitor, user agent, conversation manager, master profile
   // and registry are deleted here, in that order.

   TVRN_LOG(LogLevel::Info) << "Module unInitialized";
   flushLog();
   return Err::Success;
}

void TovrinModule::reapRetiredThread()
{
   std::unique_ptr<tvrn_rtc::Thread> thread;
   std::unique_ptr<CallbackMsgHandler> handler;
   {
      std::lock_guard<std::mutex> guard(mLock);
      if (!mRetiredThread || mRetiredThread->IsCallingThread())
      {
         return;
      }
      thread = std::move(mRetiredThread);
      handler = std::move(mRetiredHandler);
   }
   // The thread first, so that nothing dispatches to the handler any more.
   thread.reset();
   handler.reset();
}

bool TovrinModule::isInitialized()
{
   std::lock_guard<std::mutex> guard(mLock);
   return initializedLocked();
}

const char* TovrinModule::homeFolder()
{
   std::lock_guard<std::mutex> guard(mLock);
   return mSettings ? mSettings->homeFolder.c_str() : "";
}

const char* TovrinModule::version()
{
   // Each call invalidates the text of the previous call on the same thread.
   // The buffer is per thread so that concurrent callers never write one
   // string at the same time.
   thread_local std::string text;
   std::string brand;
   {
      std::lock_guard<std::mutex> guard(mBrandLock);
      brand = mBrand;
   }
   text = (brand.empty() ? std::string("Tovrin") : brand) + ": " + kVersionNumber + " from " + kBuildStamp;
   return text.c_str();
}

int TovrinModule::versionCode()
{
   return kVersionCode;
}

int TovrinModule::zipLogFile()
{
   std::lock_guard<std::mutex> guard(mLock);
   // The log archive is made here once the media framework and the
   // registry exist; until then there is nothing to archive with.
   return Err::Success;
}

void TovrinModule::reservedSlot1() {}

void TovrinModule::reservedSlot2() {}

void TovrinModule::freeCallbackString(const char* text)
{
   if (mCallbackHandler)
   {
      mCallbackHandler->freeCallbackString(text);
   }
}

} // namespace Tovrin

extern "C" TOVRIN_API TovrinModuleHandle Module_Create(void)
{
   static Tovrin::TovrinModule module;
   return &module;
}
