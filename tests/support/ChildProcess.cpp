#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace tovrin::test
{

ChildProcess::~ChildProcess()
{
   stop();
}

bool ChildProcess::start(const std::vector<std::string>& argv, const std::string& workDir,
                         const std::string& stdoutPath, const std::string& stderrPath,
                         std::string& error)
{
   if (mPid > 0)
   {
      error = "already started";
      return false;
   }
   if (argv.empty())
   {
      error = "no program given";
      return false;
   }
   // Everything the child needs is prepared before fork: between fork and
   // exec only async-signal-safe calls are allowed in a threaded process.
   std::vector<char*> args;
   args.reserve(argv.size() + 1);
   for (const auto& a : argv)
   {
      args.push_back(const_cast<char*>(a.c_str()));
   }
   args.push_back(nullptr);

   const int out = ::open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
   const int err = ::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
   const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
   int report[2] = {-1, -1};
   if (out < 0 || err < 0 || devNull < 0 || ::pipe2(report, O_CLOEXEC) != 0)
   {
      error = std::string("cannot prepare the child's files: ") + std::strerror(errno);
      for (int fd : {out, err, devNull, report[0], report[1]})
      {
         if (fd >= 0) ::close(fd);
      }
      return false;
   }

   const pid_t pid = ::fork();
   if (pid == 0)
   {
      // Its own process group, so a terminal's signals meant for the test do
      // not reach it and it never outlives a stop by accident of inheritance.
      ::setpgid(0, 0);
      ::dup2(devNull, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      if (!workDir.empty() && ::chdir(workDir.c_str()) != 0)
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
   ::close(out);
   ::close(err);
   ::close(devNull);
   ::close(report[1]);
   if (pid < 0)
   {
      error = std::string("fork failed: ") + std::strerror(errno);
      ::close(report[0]);
      return false;
   }
   mPid = pid;
   mExitCode.reset();

   // The pipe closes on a successful exec; otherwise it carries errno.
   int childErrno = 0;
   ssize_t n;
   do
   {
      n = ::read(report[0], &childErrno, sizeof(childErrno));
   } while (n < 0 && errno == EINTR);
   ::close(report[0]);
   if (n == static_cast<ssize_t>(sizeof(childErrno)))
   {
      reap(true);
      mPid = -1;
      error = "cannot run " + argv[0] + ": " + std::strerror(childErrno);
      return false;
   }
   return true;
}

bool ChildProcess::reap(bool block)
{
   if (mPid <= 0)
   {
      return true;
   }
   int status = 0;
   pid_t r;
   do
   {
      r = ::waitpid(mPid, &status, block ? 0 : WNOHANG);
   } while (r < 0 && errno == EINTR);
   if (r == 0)
   {
      return false;
   }
   if (r == mPid)
   {
      if (WIFEXITED(status))
      {
         mExitCode = WEXITSTATUS(status);
      }
      else if (WIFSIGNALED(status))
      {
         mExitCode = 128 + WTERMSIG(status);
      }
   }
   // r < 0: no such child any more (reaped elsewhere); nothing to wait for.
   mPid = -1;
   return true;
}

bool ChildProcess::running()
{
   return mPid > 0 && !reap(false);
}

std::optional<int> ChildProcess::waitExit(std::chrono::milliseconds deadline)
{
   const auto until = std::chrono::steady_clock::now() + deadline;
   while (mPid > 0)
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
   if (mPid <= 0)
   {
      return mExitCode;
   }
   ::kill(mPid, SIGTERM);
   if (!waitExit(grace))
   {
      // The whole group: a peer that forks workers leaves none behind.
      ::kill(-mPid, SIGKILL);
      ::kill(mPid, SIGKILL);
      reap(true);
   }
   return mExitCode;
}

} // namespace tovrin::test
