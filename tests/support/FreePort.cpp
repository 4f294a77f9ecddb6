/*
 * Finds free ports by trial: it draws a random base, binds and closes a TCP and a UDP socket on
 * each port of the block, and draws again as soon as one is taken.
 */
#include "tests/support/FreePort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <random>

namespace tovrin::test
{
namespace
{

constexpr unsigned kLowest = 20000;
constexpr unsigned kHighest = 32000; // Linux starts its ephemeral ports at 32768.
constexpr int kAttempts = 200;

bool bindable(int type, std::uint16_t port)
{
   const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
   if (fd < 0)
   {
      return false;
   }
   sockaddr_in addr{};
   addr.sin_family = AF_INET;
   addr.sin_port = htons(port);
   addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
   const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
   ::close(fd);
   return ok;
}

bool freeForBoth(std::uint16_t port)
{
   return bindable(SOCK_STREAM, port) && bindable(SOCK_DGRAM, port);
}

unsigned randomPort(unsigned count)
{
   // The engine is shared between calling threads and has no locking of its own, so the draw
   // happens under the mutex.
   static std::mutex mutex;
   static std::mt19937 engine{std::random_device{}()};
   std::lock_guard<std::mutex> lock(mutex);
   // The upper bound keeps the whole block below kHighest: with count 64 the base is at most 31936
   // and the last port 31999.
   std::uniform_int_distribution<unsigned> pick(kLowest, kHighest - count);
   return pick(engine);
}

} // namespace

std::uint16_t freeLoopbackPortBlock(unsigned count)
{
   if (count == 0 || count > 64)
   {
      return 0;
   }
   for (int attempt = 0; attempt < kAttempts; ++attempt)
   {
      const unsigned base = randomPort(count);
      bool all = true;
      for (unsigned i = 0; i < count && all; ++i)
      {
         all = freeForBoth(static_cast<std::uint16_t>(base + i));
      }
      if (all)
      {
         return static_cast<std::uint16_t>(base);
      }
   }
   return 0;
}

std::uint16_t freeLoopbackPort()
{
   return freeLoopbackPortBlock(1);
}

} // namespace tovrin::test
