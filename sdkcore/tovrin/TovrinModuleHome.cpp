#include "sdkcore/tovrin/TovrinModuleHome.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>

namespace Tovrin
{
namespace
{
bool isDirectory(const std::string& path)
{
   struct stat info;
   return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void appendSlash(std::string& path)
{
   if (path.empty() || path.back() != '/')
   {
      path += '/';
   }
}

// A text that can stand as one folder name: no path separators and none of
// the characters file systems reject.
bool isPlainFolderName(const std::string& name)
{
   return !name.empty() && name.find_first_of("*/:<>?\\|\"") == std::string::npos;
}
} // namespace

std::string normalizedBrandName(const std::string& brandName)
{
   std::string brand = brandName;
   brand.erase(std::remove(brand.begin(), brand.end(), ' '), brand.end());
   if (brand.empty())
   {
      brand = "tovrin";
   }
   return brand;
}

std::string logFileNameFor(const std::string& brandName)
{
   return brandName + ".log";
}

std::string resolveHomeFolder(const std::string& appFolder, const std::string& brandName, const char* homeEnv)
{
   if (!appFolder.empty() && isDirectory(appFolder))
   {
      std::string folder = appFolder;
      appendSlash(folder);
      return folder;
   }

   // Without HOME there is no user folder to fall back on: a bare
   // "/Library/Application Support/" would be the machine-wide one.
   std::string base = homeEnv ? homeEnv : "";
   if (base.empty())
   {
      return appFolder;
   }
   if (base.find("/Library") == std::string::npos)
   {
      base += "/Library/Application Support/";
   }
   if (!isDirectory(base))
   {
      return appFolder;
   }
   appendSlash(base);

   const std::string folderName = isPlainFolderName(appFolder) ? appFolder : brandName;
   const std::string folder = base + folderName + "/";
   if (isDirectory(folder) || ::mkdir(folder.c_str(), 0755) == 0)
   {
      return folder;
   }
   return appFolder;
}

} // namespace Tovrin
