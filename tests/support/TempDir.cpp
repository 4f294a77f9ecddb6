/*
 * Makes and removes a temp folder, and reads and writes whole files in binary mode, so line ends
 * stay as they are.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace tovrin::test
{

TempDir::TempDir(const std::string& prefix)
{
   const char* base = std::getenv("TMPDIR");
   std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
   // mkdtemp() replaces the X characters in place, so it needs a writable, NUL-terminated copy.
   std::vector<char> buffer(pattern.begin(), pattern.end());
   buffer.push_back('\0');
   if (::mkdtemp(buffer.data()) != nullptr)
   {
      mPath = buffer.data();
   }
}

TempDir::~TempDir()
{
   if (mPath.empty() || std::getenv("TOVRIN_KEEP_PEER_FILES") != nullptr)
   {
      return;
   }
   // With an error code, a failed removal does not throw out of the destructor.
   std::error_code ignored;
   std::filesystem::remove_all(mPath, ignored);
}

std::string readTextFile(const std::string& path)
{
   std::ifstream in(path, std::ios::binary);
   if (!in)
   {
      return {};
   }
   std::ostringstream out;
   out << in.rdbuf();
   return out.str();
}

bool writeTextFile(const std::string& path, const std::string& text)
{
   std::ofstream out(path, std::ios::binary | std::ios::trunc);
   out << text;
   // Closing flushes the buffer, so a write that fails only then still shows in the result.
   out.close();
   return static_cast<bool>(out);
}

} // namespace tovrin::test
