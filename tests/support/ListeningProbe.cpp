#include "tests/support/ListeningProbe.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tovrin::test
{
namespace
{

// Socket inodes bound to 127.0.0.1:port in /proc/net/udp or /proc/net/tcp.
std::set<unsigned long> loopbackInodes(PeerTransport transport, std::uint16_t port)
{
   std::set<unsigned long> inodes;
   std::ifstream table(transport == PeerTransport::Udp ? "/proc/net/udp" : "/proc/net/tcp");
   std::string line;
   std::getline(table, line); // column titles
   char wanted[32];
   std::snprintf(wanted, sizeof(wanted), "0100007F:%04X", static_cast<unsigned>(port));
   while (std::getline(table, line))
   {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
      unsigned long inode = 0;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      if (!fields || local != wanted)
      {
         continue;
      }
      // 0A is the listening state; without this test an established connection with the same local
      // port would count. A UDP socket only has to be bound.
      if (transport == PeerTransport::Tcp && state != "0A")
      {
         continue;
      }
      inodes.insert(inode);
   }
   return inodes;
}

bool holdsAny(pid_t pid, const std::set<unsigned long>& inodes)
{
   const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
   DIR* d = ::opendir(dir.c_str());
   if (d == nullptr)
   {
      return false;
   }
   bool found = false;
   while (dirent* e = ::readdir(d))
   {
      char target[128];
      const std::string link = dir + "/" + e->d_name;
      const ssize_t n = ::readlink(link.c_str(), target, sizeof(target) - 1);
      // Fails for "." and "..", which are not links, and for a descriptor closed since it was
      // listed.
      if (n <= 0)
      {
         continue;
      }
      // readlink adds no terminator; the size passed above leaves room for it.
      target[n] = '\0';
      unsigned long inode = 0;
      if (std::sscanf(target, "socket:[%lu]", &inode) == 1 && inodes.count(inode) != 0)
      {
         found = true;
         break;
      }
   }
   ::closedir(d);
   return found;
}

std::vector<pid_t> childrenOf(pid_t parent)
{
   std::vector<pid_t> children;
   DIR* d = ::opendir("/proc");
   if (d == nullptr)
   {
      return children;
   }
   while (dirent* e = ::readdir(d))
   {
      char* end = nullptr;
      const long pid = std::strtol(e->d_name, &end, 10);
      // Keeps only the all-digit names, which are the processes.
      if (pid <= 0 || *end != '\0')
      {
         continue;
      }
      std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
      std::string text;
      std::getline(stat, text);
      // The command name in parentheses may hold spaces; the fields after
      // the last ')' are state, then parent pid.
      const auto close = text.rfind(')');
      // Also taken when the process ended after readdir listed it, as the line is then empty.
      if (close == std::string::npos)
      {
         continue;
      }
      std::istringstream rest(text.substr(close + 1));
      std::string state;
      long ppid = 0;
      rest >> state >> ppid;
      if (rest && ppid == parent)
      {
         children.push_back(static_cast<pid_t>(pid));
      }
   }
   ::closedir(d);
   return children;
}

} // namespace

bool listensOnLoopback(pid_t pid, PeerTransport transport, std::uint16_t port)
{
   if (pid <= 0)
   {
      return false;
   }
   const auto inodes = loopbackInodes(transport, port);
   if (inodes.empty())
   {
      return false;
   }
   if (holdsAny(pid, inodes))
   {
      return true;
   }
   for (pid_t child : childrenOf(pid))
   {
      if (holdsAny(child, inodes))
      {
         return true;
      }
   }
   return false;
}

bool waitListening(pid_t pid, PeerTransport transport, std::uint16_t port,
                   std::chrono::milliseconds deadline)
{
   const auto until = std::chrono::steady_clock::now() + deadline;
   for (;;)
   {
      if (listensOnLoopback(pid, transport, port))
      {
         return true;
      }
      // Tested after the probe, so even a zero deadline gets one look.
      if (std::chrono::steady_clock::now() >= until)
      {
         return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
   }
}

} // namespace tovrin::test
