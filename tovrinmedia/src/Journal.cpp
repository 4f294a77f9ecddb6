/*
 * Appends text entries to one process-wide list under a mutex and hands out copies of it, so a
 * snapshot stays unchanged while other threads add.
 */
#include "tovrinmedia/src/Journal.h"

#include <mutex>
#include <vector>

namespace tovrinmedia {

namespace {
std::mutex journalMutex;
std::vector<std::string> entries;
constexpr size_t kMaxEntries = 100000;  // a long-running process must not grow without bound
}  // namespace

void journalAdd(const std::string& entry) {
  std::lock_guard<std::mutex> lock(journalMutex);
  // At 100000 entries the oldest 50000 go at once, leaving order intact.
  if (entries.size() >= kMaxEntries) entries.erase(entries.begin(), entries.begin() + kMaxEntries / 2);
  entries.push_back(entry);
}

std::vector<std::string> journalSnapshot() {
  std::lock_guard<std::mutex> lock(journalMutex);
  return entries;
}

void journalClear() {
  std::lock_guard<std::mutex> lock(journalMutex);
  entries.clear();
}

}  // namespace tovrinmedia
