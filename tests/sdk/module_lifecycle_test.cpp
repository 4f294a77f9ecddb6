// The module's life cycle through the C interface: one module per process,
// the initialise and uninitialise results, version texts and log levels.

#include "module_test_support.h"

#include "sdkcore/tovrin/LogMessage.h"
#include "sdkcore/tovrin/TovrinModule.h"
#include "stackext/Log.h"

#include <thread>
#include <vector>

namespace
{
using tovrin_test::ModuleFixture;

TEST(ModuleCreate, EveryCallerGetsTheSameUninitialisedModule)
{
   std::vector<TovrinModuleHandle> seen(8, nullptr);
   std::vector<std::thread> threads;
   for (auto& slot : seen)
   {
      threads.emplace_back([&slot] { slot = Module_Create(); });
   }
   for (auto& t : threads)
   {
      t.join();
   }
   for (TovrinModuleHandle handle : seen)
   {
      EXPECT_EQ(handle, Module_Create());
   }
   EXPECT_NE(Module_Create(), nullptr);
}

TEST(ModuleVersion, TextsAndCode)
{
   // A module that was never initialised speaks for the product itself.
   Tovrin::TovrinModule fresh;
   EXPECT_STREQ(fresh.version(), "Tovrin: 1.0.3 from 20250209_0015");
   EXPECT_EQ(fresh.versionCode(), 3);
   EXPECT_STREQ(fresh.homeFolder(), "");
   EXPECT_FALSE(fresh.isInitialized());
   EXPECT_EQ(Module_VersionCode(Module_Create()), 3);
}

class ModuleLifecycle : public ModuleFixture
{
};

TEST_F(ModuleLifecycle, InitialiseAndUninitialiseResults)
{
   EXPECT_EQ(Module_Initialize(module, nullptr), -1004);
   EXPECT_FALSE(Module_IsInitialized(module));
   EXPECT_EQ(Module_UnInitialize(module), -1001);

   ASSERT_EQ(Module_Initialize(module, iniIn(home.path())), 0);
   EXPECT_TRUE(Module_IsInitialized(module));
   // A second record is refused and still taken over (ASan would report a leak).
   EXPECT_EQ(Module_Initialize(module, iniIn(home.path())), -1000);
   EXPECT_EQ(Module_Initialize(module, nullptr), -1004);
   EXPECT_TRUE(Module_IsInitialized(module));
   // Without a brand the normalised default names the product.
   EXPECT_STREQ(Module_Version(module), "tovrin: 1.0.3 from 20250209_0015");

   EXPECT_EQ(Module_UnInitialize(module), 0);
   EXPECT_FALSE(Module_IsInitialized(module));
   EXPECT_EQ(Module_UnInitialize(module), -1001);
}

TEST_F(ModuleLifecycle, InitialisesAgainAfterUninitialise)
{
   for (int round = 0; round < 3; ++round)
   {
      ASSERT_EQ(Module_Initialize(module, iniIn(home.path())), 0) << "round " << round;
      EXPECT_FALSE(static_cast<Tovrin::TovrinModule*>(module)->isUninitializing());
      EXPECT_EQ(Callback_SetCallHeld(module, nullptr), 0);
      ASSERT_EQ(Module_UnInitialize(module), 0) << "round " << round;
      EXPECT_TRUE(static_cast<Tovrin::TovrinModule*>(module)->isUninitializing());
   }
}

TEST_F(ModuleLifecycle, LogLevelsReachSdkAndStack)
{
   const int savedStackLevel = resip::Log::gLevel;
   const struct
   {
      uint8_t file;
      uint8_t ide;
      int sdkLevel;   // levels above 5 reach the log set-up as 2
      int stackLevel; // the raw smaller level: 0-4 kept, 5 silences, others 2
   } cases[] = {
      {2, 2, 2, 2}, {0, 3, 0, 0}, {4, 1, 1, 1}, {5, 5, 5, 6}, {9, 5, 2, 6}, {7, 8, 2, 2},
   };
   for (const auto& c : cases)
   {
      IniData* ini = iniIn(home.path());
      Ini_SetLogLevelFile(ini, static_cast<LogLevel>(c.file));
      Ini_SetLogLevelIde(ini, static_cast<LogLevel>(c.ide));
      ASSERT_EQ(Module_Initialize(module, ini), 0);
      EXPECT_EQ(Tovrin::gSdkLogLevel, c.sdkLevel) << "file " << int(c.file) << " ide " << int(c.ide);
      EXPECT_EQ(resip::Log::gLevel, c.stackLevel) << "file " << int(c.file) << " ide " << int(c.ide);
      ASSERT_EQ(Module_UnInitialize(module), 0);
   }
   resip::Log::gLevel = savedStackLevel;
}

} // namespace
