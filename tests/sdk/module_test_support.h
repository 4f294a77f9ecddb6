#pragma once
// Helpers for tests of the process-wide module: temporary folders, a HOME
// that points into one, and a fixture that leaves the module uninitialised.

#include "tovrin/ITovrinModule.h"
#include "tovrin/Tovrin.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace tovrin_test
{

// A fresh folder that is removed with everything in it.
class TempFolder
{
public:
   TempFolder()
   {
      std::string pattern = (std::filesystem::temp_directory_path() / "tovrin-module-XXXXXX").string();
      char* made = ::mkdtemp(pattern.data());
      EXPECT_NE(made, nullptr);
      mPath = pattern;
   }
   ~TempFolder()
   {
      std::error_code ignored;
      std::filesystem::remove_all(mPath, ignored);
   }
   TempFolder(const TempFolder&) = delete;
   TempFolder& operator=(const TempFolder&) = delete;

   const std::string& path() const { return mPath; }

private:
   std::string mPath;
};

inline bool isDirectory(const std::string& path)
{
   struct stat info;
   return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

inline bool isFile(const std::string& path)
{
   struct stat info;
   return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Sets HOME (or unsets it for a null value) and restores it afterwards.
class ScopedHome
{
public:
   explicit ScopedHome(const char* value)
   {
      if (const char* old = std::getenv("HOME"))
      {
         mOld = old;
      }
      if (value)
      {
         ::setenv("HOME", value, 1);
      }
      else
      {
         ::unsetenv("HOME");
      }
   }
   ~ScopedHome()
   {
      if (mOld)
      {
         ::setenv("HOME", mOld->c_str(), 1);
      }
      else
      {
         ::unsetenv("HOME");
      }
   }
   ScopedHome(const ScopedHome&) = delete;
   ScopedHome& operator=(const ScopedHome&) = delete;

private:
   std::optional<std::string> mOld;
};

// Every case starts and ends with the process's module uninitialised, with
// HOME pointing at a temporary folder of its own.
class ModuleFixture : public ::testing::Test
{
protected:
   void SetUp() override
   {
      module = Module_Create();
      ASSERT_FALSE(Module_IsInitialized(module)) << "an earlier case left the module initialised";
   }
   void TearDown() override
   {
      if (Module_IsInitialized(module))
      {
         Module_UnInitialize(module);
      }
   }

   // An initialisation record with its home folder in the case's folder.
   IniData* iniIn(const std::string& folder)
   {
      IniData* ini = Ini_GetDefault();
      Ini_SetHomeFolder(ini, folder.c_str());
      return ini;
   }

   TempFolder home;
   ScopedHome scopedHome{home.path().c_str()};
   TovrinModuleHandle module = nullptr;
};

} // namespace tovrin_test
