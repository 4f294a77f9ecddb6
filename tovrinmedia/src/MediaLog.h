#pragma once
// The framework's own log lines, handed to the installed log message handler.
// Thread ownership: any thread.

#include <string>

namespace tovrinmedia {

// severity: 0 verbose, 1 info, 2 warning, 3 error.
void mediaLog(int severity, const std::string& text);
// Logs text at most once per process for each key.
void mediaLogOnce(const std::string& key, int severity, const std::string& text);

}  // namespace tovrinmedia

#include "tovrinmedia/libwebrtc.h"

namespace tovrinmedia {
void installLogHandler(libwebrtc::LogMessageHandler handler, int minimumSeverity);
void removeLogHandler();
// Lets every once-only line be logged again (tests).
void resetLogOnce();
}  // namespace tovrinmedia
