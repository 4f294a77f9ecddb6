#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::test
{

// A peer program started with fork and exec, so its pid is known and it can
// be stopped by that pid. It runs in a process group of its own under a
// small watchdog process: when the program ends, the watchdog kills what is
// left of its group (workers the program forked), and when the test process
// dies without stopping it (a crash, an abort), the watchdog stops the
// program and its workers, so no peer outlives its test. The destructor
// stops it (SIGTERM, then SIGKILL) and reaps it.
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
   // start, including when exec fails.
   bool start(const std::vector<std::string>& argv, const std::string& workDir,
              const std::string& stdoutPath, const std::string& stderrPath, std::string& error);

   // The program's pid (also its process group), -1 when not running.
   pid_t pid() const { return mPid; }
   bool running();

   // The exit code once the program has ended within the deadline; a program
   // killed by a signal gives 128 + the signal number.
   std::optional<int> waitExit(std::chrono::milliseconds deadline);

   // SIGTERM to the program, then SIGKILL to its group when it is still
   // there after `grace`. Answers the exit code, if there was a program.
   std::optional<int> stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

   std::optional<int> exitCode() const { return mExitCode; }

private:
   bool reap(bool block);
   void closeLifeline();

   pid_t mPid = -1;
   pid_t mWatchdog = -1;
   int mLifeline = -1; // write end; its closing tells the watchdog to stop the program
   std::optional<int> mExitCode;
};

} // namespace tovrin::test
