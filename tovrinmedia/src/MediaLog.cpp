/*
 * Passes log lines to one installed handler, dropping those below the minimum severity or arriving
 * while no handler is set. mediaLogOnce filters by key first, then uses the same path.
 */
#include "tovrinmedia/src/MediaLog.h"

#include <mutex>
#include <set>

#include "tovrinmedia/libwebrtc.h"

namespace tovrinmedia {

namespace {
// Held while the handler runs, so removing it waits for a line in flight.
std::recursive_mutex handlerMutex;
libwebrtc::LogMessageHandler handler;
int minimum = libwebrtc::kNone;
}  // namespace

void installLogHandler(libwebrtc::LogMessageHandler h, int minimumSeverity) {
  std::lock_guard<std::recursive_mutex> lock(handlerMutex);
  handler = h;
  minimum = minimumSeverity;
}

void removeLogHandler() {
  std::lock_guard<std::recursive_mutex> lock(handlerMutex);
  handler = libwebrtc::LogMessageHandler();
  minimum = libwebrtc::kNone;
}

// The mutex is recursive, so a handler may itself log or remove the handler on the same thread.
void mediaLog(int severity, const std::string& text) {
  std::lock_guard<std::recursive_mutex> lock(handlerMutex);
  if (!handler || severity < minimum) return;
  handler(severity, portable::string("(tovrinmedia) " + text + "\n"));
}

namespace {
std::mutex onceMutex;
std::set<std::string> seen;
}  // namespace

void resetLogOnce() {
  std::lock_guard<std::mutex> lock(onceMutex);
  seen.clear();
}

void mediaLogOnce(const std::string& key, int severity, const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(onceMutex);
    // The key counts as seen even if mediaLog then drops the line. onceMutex is released before
    // the handler runs.
    if (!seen.insert(key).second) return;
  }
  mediaLog(severity, text);
}

}  // namespace tovrinmedia
