/*
 * Feeds trusted root certificates to BaseSecurity, from a folder or from single files. The folder
 * pass gathers the matching paths, sorts them and gives each to loadCAFile(), which reads the
 * whole file and passes its text to addRootCertPEM(). The result for one file is not checked in
 * that pass, so a bad file does not stop the rest.
 */
#include "sipstack/stack/Security.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "stackext/Log.h"

namespace resip
{

Security::Security(const Data& pathToCerts, const Data& cipherList,
                   const Data& privateKeyPassPhrase, const Data& dhParamsFilename)
   : BaseSecurity(cipherList, privateKeyPassPhrase, dhParamsFilename), mPath(pathToCerts)
{
}

void Security::loadStoredMaterial()
{
   namespace fs = std::filesystem;
   if (mPath.empty())
   {
      return;
   }
   std::error_code ec;
   fs::directory_iterator it(fs::path(mPath.str()), ec);
   if (ec)
   {
      InfoLog(<< "No certificate folder " << mPath << ": " << ec.message());
      return;
   }
   std::vector<fs::path> files;
   for (; it != fs::directory_iterator(); it.increment(ec))
   {
      if (ec)
      {
         WarningLog(<< "Reading certificate folder " << mPath << " stopped: " << ec.message());
         break;
      }
      Data ext(it->path().extension().string());
      if (ext.isEqualNoCase(".pem") && it->is_regular_file(ec))
      {
         files.push_back(it->path());
      }
   }
   // Directory iteration has no specified order; sorting makes the load order the same on each
   // run.
   std::sort(files.begin(), files.end());
   for (const fs::path& file : files)
   {
      loadCAFile(Data(file.string()));
   }
}

bool Security::loadCAFile(const Data& fileName)
{
   Data pem;
   // A read error becomes a false return here, so it does not end the folder pass.
   try
   {
      pem = Data::fromFile(fileName);
   }
   catch (const BaseException& e)
   {
      ErrLog(<< "CA file " << fileName << " not read: " << e.getMessage());
      return false;
   }
   return addRootCertPEM(pem, fileName);
}

} // namespace resip
