#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::test
{

// A peer program started with fork and exec, so its pid is known and it can
// be stopped by that pid alone. The destructor stops it (SIGTERM, then
// SIGKILL) and reaps it.
// Thread: owned by the thread that started it.
class ChildProcess
{
public:
   ChildProcess() = default;
   ~ChildProcess();
   ChildProcess(const ChildProcess&) = delete;
   ChildProcess& operator=(const ChildProcess&) = delete;

   // argv[0] is the program's full path. stdout and stderr go to the given
   // files (created or truncated). False with `error` set when it could not
   // start, including when exec fails in the child.
   bool start(const std::vector<std::string>& argv, const std::string& workDir,
              const std::string& stdoutPath, const std::string& stderrPath, std::string& error);

   pid_t pid() const { return mPid; }
   bool running();

   // The exit code once the program has ended within the deadline; a program
   // killed by a signal gives 128 + the signal number.
   std::optional<int> waitExit(std::chrono::milliseconds deadline);

   // SIGTERM, then SIGKILL when it is still there after `grace`. Answers the
   // exit code, if there was a program to stop.
   std::optional<int> stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

   std::optional<int> exitCode() const { return mExitCode; }

private:
   bool reap(bool block);

   pid_t mPid = -1;
   std::optional<int> mExitCode;
};

} // namespace tovrin::test
