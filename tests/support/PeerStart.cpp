/*
 * Splits a peer's start into checks made before there is a process and a poll that watches the
 * process and its sockets together.
 */
#include "tests/support/PeerStart.h"

#include <unistd.h>

#include <thread>

namespace tovrin::test
{

std::string whyPeerCannotStart(const char* program, const TempDir& dir)
{
   if (::access(program, X_OK) != 0)
   {
      return std::string(program) + " is not installed";
   }
   if (dir.path().empty())
   {
      return "cannot make a temp folder";
   }
   return std::string();
}

bool waitListeningWhileRunning(ChildProcess& process, std::initializer_list<PeerTransport> transports,
                               std::uint16_t port, std::chrono::milliseconds deadline)
{
   const auto until = std::chrono::steady_clock::now() + deadline;
   for (;;)
   {
      // Asked on every round before the sockets, so an early exit ends the wait.
      if (!process.running())
      {
         return false;
      }
      bool all = true;
      for (const PeerTransport t : transports)
      {
         // After the first transport that is not ready, && skips the remaining probes of this
         // round.
         all = all && listensOnLoopback(process.pid(), t, port);
      }
      if (all)
      {
         return true;
      }
      if (std::chrono::steady_clock::now() >= until)
      {
         return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
   }
}

} // namespace tovrin::test
