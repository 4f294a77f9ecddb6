#pragma once

#include <string>

namespace tovrin::test
{

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when
// the object dies. Setting TOVRIN_KEEP_PEER_FILES in the environment keeps it
// for a look after a failed run.
// Thread: owned by the thread that made it.
class TempDir
{
public:
   explicit TempDir(const std::string& prefix = "tovrin-peer-");
   ~TempDir();
   TempDir(const TempDir&) = delete;
   TempDir& operator=(const TempDir&) = delete;

   // Empty when the folder could not be made.
   const std::string& path() const { return mPath; }
   std::string file(const std::string& name) const { return mPath + "/" + name; }

private:
   std::string mPath;
};

// Whole contents of a file; empty when it cannot be read.
std::string readTextFile(const std::string& path);

// Writes (replaces) a file; false when it could not be written completely.
bool writeTextFile(const std::string& path, const std::string& text);

} // namespace tovrin::test
