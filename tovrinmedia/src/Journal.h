#pragma once
// The record of framework calls kept for tests.
// Thread ownership: any thread.

#include <string>

namespace tovrinmedia {

void journalAdd(const std::string& entry);

}  // namespace tovrinmedia

#include <vector>

namespace tovrinmedia {
std::vector<std::string> journalSnapshot();
void journalClear();
}  // namespace tovrinmedia
