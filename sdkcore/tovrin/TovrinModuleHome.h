#pragma once
// Where the module keeps its files: the brand-derived log file name and the
// home folder resolved from the application's text and HOME.
//
// Threads: pure functions apart from the file system; the module calls them
// under its mutex while initialising.

#include <string>

namespace Tovrin
{

// The brand name with every blank removed; "tovrin" when nothing is left.
std::string normalizedBrandName(const std::string& brandName);

// The log file's name for a normalised brand name: brand + ".log".
std::string logFileNameFor(const std::string& brandName);

// The home folder for the application's text:
// - an existing directory is used as given, with a trailing "/";
// - otherwise a folder named after the text (or after the brand when the text
//   is empty or not a plain name) under HOME's "Library/Application Support"
//   (HOME itself when it already lies in a "/Library" tree), created with mode
//   0755 when missing;
// - when HOME is unset or empty, that base folder is missing or the folder
//   cannot be created, the application's text is returned unchanged.
// homeEnv is the value of HOME, or null when unset.
std::string resolveHomeFolder(const std::string& appFolder, const std::string& brandName, const char* homeEnv);

} // namespace Tovrin
