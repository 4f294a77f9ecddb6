#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace tovrin::test
{
namespace
{

// Everything below runs in the forked watchdog or program before exec, where
// a threaded process may only make async-signal-safe calls.

constexpr int kHighestInheritedFd = 4096;

void closeAllBut(const int* keep, int count)
{
   for (int fd = 3; fd < kHighestInheritedFd; ++fd)
   {
      bool kept = false;
      for (int i = 0; i < count; ++i)
      {
         kept = kept || keep[i] == fd;
      }
      if (!kept)
      {
         ::close(fd);
      }
   }
}

void setDisposition(int signal, void (*handler)(int))
{
   struct sigaction action;
   std::memset(&action, 0, sizeof(action));
   action.sa_handler = handler;
   ::sigemptyset(&action.sa_mask);
   ::sigaction(signal, &action, nullptr);
}

int statusCode(int status)
{
   if (WIFEXITED(status)) return WEXITSTATUS(status);
   if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
   return 255;
}

void pauseMs(int ms)
{
   ::poll(nullptr, 0, ms);
}

// Waits up to ms for the program; true (with its status) once it has ended.
bool waitProgram(pid_t program, int ms, int& status)
{
   for (int waited = 0;; waited += 10)
   {
      const pid_t r = ::waitpid(program, &status, WNOHANG);
      if (r == program || (r < 0 && errno != EINTR))
      {
         return true;
      }
      if (waited >= ms)
      {
         return false;
      }
      pauseMs(10);
   }
}

[[noreturn]] void runWatchdog(pid_t program, int lifeline)
{
   int status = 0;
   for (;;)
   {
      if (waitProgram(program, 0, status))
      {
         break;
      }
      pollfd p{lifeline, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0)
      {
         // The test closed its end or died: stop the program, then make sure.
         ::kill(program, SIGTERM);
         if (!waitProgram(program, 3000, status))
         {
            ::kill(-program, SIGKILL);
            ::kill(program, SIGKILL);
            waitProgram(program, 3000, status);
         }
         break;
      }
   }
   // Workers the program forked may outlive it; they go with it.
   ::kill(-program, SIGKILL);
   ::_exit(statusCode(status));
}

} // namespace

ChildProcess::~ChildProcess()
{
   stop();
}

bool ChildProcess::start(const std::vector<std::string>& argv, const std::string& workDir,
                         const std::string& stdoutPath, const std::string& stderrPath,
                         std::string& error)
{
   if (mWatchdog > 0)
   {
      error = "already started";
      return false;
   }
   if (argv.empty())
   {
      error = "no program given";
      return false;
   }
   std::vector<char*> args;
   args.reserve(argv.size() + 1);
   for (const auto& a : argv)
   {
      args.push_back(const_cast<char*>(a.c_str()));
   }
   args.push_back(nullptr);
   const char* dir = workDir.empty() ? nullptr : workDir.c_str();

   const int out = ::open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
   const int err = ::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
   const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
   int report[2] = {-1, -1};   // the program's errno when exec fails; EOF on success
   int pidPipe[2] = {-1, -1};  // the program's pid, from the watchdog
   int lifeline[2] = {-1, -1}; // the watchdog reads; we hold the write end
   auto closeAll = [&] {
      for (int fd : {out, err, devNull, report[0], report[1], pidPipe[0], pidPipe[1], lifeline[0], lifeline[1]})
      {
         if (fd >= 0) ::close(fd);
      }
   };
   if (out < 0 || err < 0 || devNull < 0 || ::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(pidPipe, O_CLOEXEC) != 0 ||
       ::pipe2(lifeline, O_CLOEXEC) != 0)
   {
      error = std::string("cannot prepare the child's files: ") + std::strerror(errno);
      closeAll();
      return false;
   }

   const pid_t watchdog = ::fork();
   if (watchdog == 0)
   {
      // Signals meant for the test (a terminal's, ctest's) must not take the
      // watchdog away before it has cleaned up.
      setDisposition(SIGTERM, SIG_IGN);
      setDisposition(SIGINT, SIG_IGN);
      setDisposition(SIGHUP, SIG_IGN);
      setDisposition(SIGPIPE, SIG_IGN);
      // Only our own descriptors: a lifeline of another peer held here would
      // keep that peer's watchdog from ever seeing its test end.
      const int keep[] = {out, err, devNull, report[1], pidPipe[1], lifeline[0]};
      closeAllBut(keep, 6);
      const pid_t program = ::fork();
      if (program == 0)
      {
         for (int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
         {
            setDisposition(s, SIG_DFL);
         }
         ::setpgid(0, 0);
         ::close(lifeline[0]);
         ::close(pidPipe[1]);
         ::dup2(devNull, 0);
         ::dup2(out, 1);
         ::dup2(err, 2);
         if (dir != nullptr && ::chdir(dir) != 0)
         {
            int code = errno;
            (void)!::write(report[1], &code, sizeof(code));
            ::_exit(127);
         }
         ::execv(args[0], args.data());
         int code = errno;
         (void)!::write(report[1], &code, sizeof(code));
         ::_exit(127);
      }
      // Also set from this side, so the group exists before anyone signals it.
      if (program > 0)
      {
         ::setpgid(program, program);
      }
      ::close(out);
      ::close(err);
      ::close(devNull);
      ::close(report[1]);
      const pid_t sent = program;
      (void)!::write(pidPipe[1], &sent, sizeof(sent));
      ::close(pidPipe[1]);
      if (program < 0)
      {
         ::_exit(126);
      }
      runWatchdog(program, lifeline[0]);
   }
   ::close(out);
   ::close(err);
   ::close(devNull);
   ::close(report[1]);
   ::close(pidPipe[1]);
   ::close(lifeline[0]);
   if (watchdog < 0)
   {
      error = std::string("fork failed: ") + std::strerror(errno);
      ::close(report[0]);
      ::close(pidPipe[0]);
      ::close(lifeline[1]);
      return false;
   }
   mWatchdog = watchdog;
   mLifeline = lifeline[1];
   mExitCode.reset();

   pid_t program = -1;
   ssize_t n;
   do
   {
      n = ::read(pidPipe[0], &program, sizeof(program));
   } while (n < 0 && errno == EINTR);
   ::close(pidPipe[0]);
   if (n != static_cast<ssize_t>(sizeof(program)) || program <= 0)
   {
      ::close(report[0]);
      stop();
      error = "cannot start the program: fork failed";
      return false;
   }
   mPid = program;

   // The report pipe closes on a successful exec; otherwise it carries errno.
   int childErrno = 0;
   do
   {
      n = ::read(report[0], &childErrno, sizeof(childErrno));
   } while (n < 0 && errno == EINTR);
   ::close(report[0]);
   if (n == static_cast<ssize_t>(sizeof(childErrno)))
   {
      reap(true);
      error = "cannot run " + argv[0] + ": " + std::strerror(childErrno);
      return false;
   }
   return true;
}

void ChildProcess::closeLifeline()
{
   if (mLifeline >= 0)
   {
      ::close(mLifeline);
      mLifeline = -1;
   }
}

bool ChildProcess::reap(bool block)
{
   if (mWatchdog <= 0)
   {
      return true;
   }
   int status = 0;
   pid_t r;
   do
   {
      r = ::waitpid(mWatchdog, &status, block ? 0 : WNOHANG);
   } while (r < 0 && errno == EINTR);
   if (r == 0)
   {
      return false;
   }
   // The watchdog exits with the program's code.
   if (r == mWatchdog)
   {
      mExitCode = statusCode(status);
   }
   mWatchdog = -1;
   mPid = -1;
   closeLifeline();
   return true;
}

bool ChildProcess::running()
{
   return mWatchdog > 0 && !reap(false);
}

std::optional<int> ChildProcess::waitExit(std::chrono::milliseconds deadline)
{
   const auto until = std::chrono::steady_clock::now() + deadline;
   while (mWatchdog > 0)
   {
      if (reap(false))
      {
         break;
      }
      if (std::chrono::steady_clock::now() >= until)
      {
         return std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
   }
   return mExitCode;
}

std::optional<int> ChildProcess::stop(std::chrono::milliseconds grace)
{
   if (mWatchdog <= 0)
   {
      return mExitCode;
   }
   if (mPid > 0)
   {
      ::kill(mPid, SIGTERM);
   }
   if (!waitExit(grace))
   {
      if (mPid > 0)
      {
         ::kill(-mPid, SIGKILL);
         ::kill(mPid, SIGKILL);
      }
      closeLifeline();
      if (!waitExit(std::chrono::milliseconds(3000)))
      {
         ::kill(mWatchdog, SIGKILL);
         reap(true);
      }
   }
   return mExitCode;
}

} // namespace tovrin::test
