// Where the module puts its files: the home-folder rules on their own, and
// through Module_Initialize with the log file that lands there.

#include "module_test_support.h"

#include "sdkcore/tovrin/TovrinModuleHome.h"

#include <fstream>

namespace
{
using tovrin_test::isDirectory;
using tovrin_test::isFile;
using tovrin_test::ModuleFixture;
using tovrin_test::TempFolder;

// Replaces each "$T" in the text with the root folder, so the tables below can spell out paths
// before the temporary folder has a name: "$T/app" with root "/tmp/x" gives "/tmp/x/app". Text
// without the marker, such as "MyApp" or "", comes back unchanged.
std::string expand(const std::string& text, const std::string& root)
{
   std::string out = text;
   // The search resumes behind the inserted root; resuming at the same position would loop forever
   // if the root itself contained "$T".
   for (size_t at = out.find("$T"); at != std::string::npos; at = out.find("$T", at + root.size()))
   {
      out.replace(at, 2, root);
   }
   return out;
}

TEST(ModuleHomeFolder, BrandNameAndLogFileName)
{
   // Spaces are dropped wherever they stand, while a tab survives. A brand with nothing left after
   // that, like "   ", becomes "tovrin".
   const struct
   {
      const char* brand;
      const char* normalized;
   } cases[] = {
      {"", "tovrin"}, {"   ", "tovrin"}, {"My Phone", "MyPhone"}, {" A b  c ", "Abc"}, {"Tab\tKept", "Tab\tKept"},
   };
   for (const auto& c : cases)
   {
      EXPECT_EQ(Tovrin::normalizedBrandName(c.brand), c.normalized) << "brand '" << c.brand << "'";
      EXPECT_EQ(Tovrin::logFileNameFor(c.normalized), std::string(c.normalized) + ".log");
   }
}

// One folder layout for every case:
//   $T/app                                   an application folder
//   $T/home/Library/Application Support      a user home with its support folder
//   $T/mac/Library/Containers/app/Data       a sandboxed home (already inside /Library)
//   $T/bare                                  a home without a support folder
//   $T/blocked/Library/Application Support/tovrin   a regular file, not a folder
class ModuleHomeFolderRules : public ::testing::Test
{
protected:
   void SetUp() override
   {
      namespace fs = std::filesystem;
      fs::create_directories(root.path() + "/app");
      fs::create_directories(root.path() + "/home/Library/Application Support");
      fs::create_directories(root.path() + "/mac/Library/Containers/app/Data");
      fs::create_directories(root.path() + "/bare");
      fs::create_directories(root.path() + "/blocked/Library/Application Support");
      // The temporary stream closes at the end of the statement and leaves a regular file under
      // the brand's name, so no folder of that name can be made there.
      std::ofstream(root.path() + "/blocked/Library/Application Support/tovrin") << "x";
   }

   TempFolder root;
};

TEST_F(ModuleHomeFolderRules, ResolvesFromApplicationTextAndHome)
{
   const struct
   {
      const char* label;
      const char* app;
      const char* home; // null: HOME unset
      const char* expected;
   } cases[] = {
      {"existing folder gets a slash", "$T/app", "$T/home", "$T/app/"},
      {"existing folder keeps its slash", "$T/app/", "$T/home", "$T/app/"},
      {"existing folder wins without HOME", "$T/app", nullptr, "$T/app/"},
      {"empty text: brand folder in support folder", "", "$T/home", "$T/home/Library/Application Support/tovrin/"},
      {"plain name: folder of that name", "MyApp", "$T/home", "$T/home/Library/Application Support/MyApp/"},
      {"home inside /Library: no support folder added", "", "$T/mac/Library/Containers/app/Data",
       "$T/mac/Library/Containers/app/Data/tovrin/"},
      {"missing path is no plain name: brand folder", "$T/nowhere", "$T/home",
       "$T/home/Library/Application Support/tovrin/"},
      {"HOME unset: text unchanged", "MyApp", nullptr, "MyApp"},
      {"HOME empty: text unchanged", "MyApp", "", "MyApp"},
      {"no support folder: text unchanged", "MyApp", "$T/bare", "MyApp"},
      {"folder cannot be made: text unchanged", "", "$T/blocked", ""},
   };
   // The rows share one folder tree, so what an early row creates is still there for later ones:
   // the brand folder under $T/home is first needed by the empty text and met again by the missing
   // path.
   for (const auto& c : cases)
   {
      // The named string keeps the characters behind home.c_str() alive during the call. The null
      // check on c.home is repeated there so that an unset HOME stays distinct from an empty one.
      const std::string home = c.home ? expand(c.home, root.path()) : "";
      const std::string got =
         Tovrin::resolveHomeFolder(expand(c.app, root.path()), "tovrin", c.home ? home.c_str() : nullptr);
      const std::string expected = expand(c.expected, root.path());
      EXPECT_EQ(got, expected) << c.label;
      // A trailing slash marks a row that resolves to a folder, which must then exist on disk. The
      // rows that give back "MyApp" or "" skip this check.
      if (expected.size() > 1 && expected.back() == '/')
      {
         EXPECT_TRUE(isDirectory(expected)) << c.label << ": folder not created";
      }
   }
}

TEST_F(ModuleHomeFolderRules, NamesWithReservedCharactersFallBackToTheBrand)
{
   const std::string home = root.path() + "/home";
   const std::string support = home + "/Library/Application Support/";
   for (char reserved : std::string("*/:<>?\\|\""))
   {
      const std::string app = std::string("a") + reserved + "b";
      EXPECT_EQ(Tovrin::resolveHomeFolder(app, "Brand", home.c_str()), support + "Brand/") << "name " << app;
   }
   // A space is not reserved in a folder name, so "a b" keeps it, although normalizedBrandName
   // would drop it from a brand.
   EXPECT_EQ(Tovrin::resolveHomeFolder("a b", "Brand", home.c_str()), support + "a b/");
}

class ModuleHomeFolderInit : public ModuleFixture
{
};

TEST_F(ModuleHomeFolderInit, ExistingFolderHoldsTheLogFile)
{
   const std::string folder = home.path() + "/data";
   std::filesystem::create_directories(folder);

   ASSERT_EQ(Module_Initialize(module, iniIn(folder)), 0);
   EXPECT_EQ(std::string(Module_HomeFolder(module)), folder + "/");
   ASSERT_EQ(Module_UnInitialize(module), 0);

   EXPECT_TRUE(isFile(folder + "/tovrin.log"));
   // The folder of the last initialisation stays readable afterwards.
   EXPECT_EQ(std::string(Module_HomeFolder(module)), folder + "/");
}

TEST_F(ModuleHomeFolderInit, BrandNameNamesFolderLogAndVersion)
{
   // The support folder has to exist before initialisation; without it the empty home-folder text
   // would come back unchanged instead of leading to the brand folder.
   std::filesystem::create_directories(home.path() + "/Library/Application Support");
   IniData* ini = iniIn("");
   Ini_SetBrandName(ini, "My Phone");

   ASSERT_EQ(Module_Initialize(module, ini), 0);
   const std::string folder = home.path() + "/Library/Application Support/MyPhone/";
   EXPECT_EQ(std::string(Module_HomeFolder(module)), folder);
   EXPECT_STREQ(Module_Version(module), "MyPhone: 1.0.3 from 20250209_0015");
   ASSERT_EQ(Module_UnInitialize(module), 0);

   EXPECT_TRUE(isFile(folder + "MyPhone.log"));
}

TEST_F(ModuleHomeFolderInit, UnresolvableFolderStillInitialises)
{
   // Hides the fixture's HOME for this case only. As a local it is destroyed before the fixture's
   // own ScopedHome, so the two values are restored in reverse order.
   tovrin_test::ScopedHome noHome(nullptr);
   // Nothing creates "missing" here, so the log check at the end also requires that its parent
   // folder was made during the module's run. With no slash added, the file is
   // "missing/subtovrin.log".
   const std::string text = home.path() + "/missing/sub";

   ASSERT_EQ(Module_Initialize(module, iniIn(text)), 0);
   EXPECT_TRUE(Module_IsInitialized(module));
   EXPECT_EQ(std::string(Module_HomeFolder(module)), text);
   ASSERT_EQ(Module_UnInitialize(module), 0);
   // The log path is formed from the text as given.
   EXPECT_TRUE(isFile(text + "tovrin.log"));
}

} // namespace
