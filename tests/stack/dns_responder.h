/*
 * Each add function encodes its record data for the wire straight away and files it under a
 * normalised name, so answering only has to copy bytes. start() opens the socket and launches
 * run(), which polls it, passes each datagram to answer() and queues the reply with a due time.
 * answer() parses the question, counts it and picks the matching records under the mutex. Replies
 * leave from the same loop once due, so a slow name does not hold up the others. The table is
 * looked up afresh for each question, so records and delays can change while the server runs.
 */
#pragma once
// A small authoritative DNS server for the resolver tests: one UDP socket on
// 127.0.0.1 that answers A, AAAA, SRV and NAPTR questions from a table,
// NXDOMAIN for names it does not know and an empty answer for known names
// without records of the asked type. Names can be made to answer late or
// never, and every question is counted. It writes the DNS wire format
// itself and never talks to anything but the sockets that ask it.
//
// Threads: start()/stop() on the test thread; the table and counters may be
// used from any thread (one mutex); the answering loop runs on its own
// thread between start() and stop().

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sipstack/rutil/GenericIPAddress.h"

namespace dnstest
{

class DnsResponder
{
public:
   // Record type numbers as they stand in the question and in each answer; queries() and
   // waitForQuery() take the same values.
   static constexpr std::uint16_t kA = 1;
   static constexpr std::uint16_t kAAAA = 28;
   static constexpr std::uint16_t kSRV = 33;
   static constexpr std::uint16_t kNAPTR = 35;

   DnsResponder() = default;
   // Destroying a std::thread that is still joinable ends the program, so the loop is joined here
   // first.
   ~DnsResponder() { stop(); }
   DnsResponder(const DnsResponder&) = delete;
   DnsResponder& operator=(const DnsResponder&) = delete;

   // Binds a fresh port on 127.0.0.1 (never the one of the previous run)
   // and starts answering.
   void start()
   {
      // Makes a second start() a restart: the old thread is joined and its socket closed before
      // the members are reused.
      stop();
      int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
      if (fd < 0)
      {
         throw std::runtime_error("responder: no socket");
      }
      for (int attempt = 0;; ++attempt)
      {
         // sin_port stays zero, which lets the kernel pick a free port; getsockname() below reads
         // back which one.
         sockaddr_in sa{};
         sa.sin_family = AF_INET;
         sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
         if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0)
         {
            ::close(fd);
            throw std::runtime_error("responder: bind failed");
         }
         socklen_t len = sizeof(sa);
         ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
         int port = ntohs(sa.sin_port);
         // mPreviousPort is 0 before the first run, so the first port is taken at once. The
         // attempt limit keeps the loop finite: from attempt 21 on, even a repeated port is
         // accepted.
         if (port != mPreviousPort || attempt > 20)
         {
            mPort = port;
            break;
         }
         // Same port as last time: take another socket.
         ::close(fd);
         fd = ::socket(AF_INET, SOCK_DGRAM, 0);
      }
      mPreviousPort = mPort;
      mFd = fd;
      // The flag must be cleared, and mFd set, before the thread starts, because run() reads both
      // right away.
      mStop = false;
      mThread = std::thread([this] { run(); });
   }

   void stop()
   {
      // Not joinable means never started or already stopped, so repeated calls do nothing.
      if (mThread.joinable())
      {
         mStop = true;
         // Join before the close below: run() uses mFd until it returns, and a closed descriptor
         // number could be reused by another socket. The wait is about one poll timeout, 20 ms, at
         // most.
         mThread.join();
      }
      if (mFd >= 0)
      {
         ::close(mFd);
         mFd = -1;
      }
   }

   // Keeps its value after stop(); it is 0 before the first start().
   int port() const { return mPort; }
   // The server entry for the resolver: 127.0.0.1 with this port.
   resip::GenericIPAddress address() const
   {
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      sa.sin_port = htons(static_cast<std::uint16_t>(mPort));
      return resip::GenericIPAddress(sa);
   }

   // ---- the table ----
   void addA(const std::string& name, const std::string& address)
   {
      // An A record's data is the four address bytes in network order, which is just what
      // inet_pton() writes.
      std::vector<std::uint8_t> rdata(4);
      if (inet_pton(AF_INET, address.c_str(), rdata.data()) != 1)
      {
         throw std::invalid_argument("responder: bad IPv4 " + address);
      }
      add(name, kA, std::move(rdata));
   }
   void addAAAA(const std::string& name, const std::string& address)
   {
      std::vector<std::uint8_t> rdata(16);
      if (inet_pton(AF_INET6, address.c_str(), rdata.data()) != 1)
      {
         throw std::invalid_argument("responder: bad IPv6 " + address);
      }
      add(name, kAAAA, std::move(rdata));
   }
   // The data is priority, weight and port as 16-bit numbers, then the target name. The order is
   // fixed by the wire format.
   void addSrv(const std::string& name, int priority, int weight, int port,
               const std::string& target)
   {
      std::vector<std::uint8_t> rdata;
      put16(rdata, priority);
      put16(rdata, weight);
      put16(rdata, port);
      putName(rdata, target);
      add(name, kSRV, std::move(rdata));
   }
   // Flags, service and regexp are length-prefixed strings, while the replacement is a domain
   // name. regexp comes last in the parameters for its default value but goes before the
   // replacement on the wire.
   void addNaptr(const std::string& name, int order, int preference, const std::string& flags,
                 const std::string& service, const std::string& replacement,
                 const std::string& regexp = "")
   {
      std::vector<std::uint8_t> rdata;
      put16(rdata, order);
      put16(rdata, preference);
      putString(rdata, flags);
      putString(rdata, service);
      putString(rdata, regexp);
      putName(rdata, replacement);
      add(name, kNAPTR, std::move(rdata));
   }
   // The name exists (no NXDOMAIN) even without records.
   void addName(const std::string& name)
   {
      std::lock_guard<std::mutex> lk(mMutex);
      // operator[] creates an empty record list for a new name and leaves an existing one as it
      // is.
      mRecords[lower(name)];
   }
   // Answers for name go out delayMs late; a negative delay never answers.
   void setDelay(const std::string& name, int delayMs)
   {
      std::lock_guard<std::mutex> lk(mMutex);
      // Holds for every record type of the name, and also for names without an entry in mRecords,
      // whose NXDOMAIN is then late too.
      mDelays[lower(name)] = delayMs;
   }
   // The counts are kept, so queries() and totalQueries() still include what was asked before.
   void clear()
   {
      std::lock_guard<std::mutex> lk(mMutex);
      mRecords.clear();
      mDelays.clear();
   }

   // ---- what was asked ----
   int queries(const std::string& name, std::uint16_t type) const
   {
      std::lock_guard<std::mutex> lk(mMutex);
      auto it = mCounts.find({lower(name), type});
      return it == mCounts.end() ? 0 : it->second;
   }
   int totalQueries() const
   {
      std::lock_guard<std::mutex> lk(mMutex);
      int n = 0;
      for (const auto& [key, count] : mCounts)
      {
         n += count;
      }
      return n;
   }
   // Waits until name/type was asked at least once.
   bool waitForQuery(const std::string& name, std::uint16_t type, int timeoutMs) const
   {
      // The wait releases the mutex, which answer() needs to count the question. The condition is
      // tested before waiting, so a question asked earlier returns true at once.
      std::unique_lock<std::mutex> lk(mMutex);
      return mAsked.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] {
         auto it = mCounts.find({lower(name), type});
         return it != mCounts.end() && it->second > 0;
      });
   }

private:
   // One record of a name. The data is complete wire bytes; owner, class, TTL and length are added
   // in answer().
   struct Answer
   {
      std::uint16_t type;
      std::vector<std::uint8_t> rdata;
   };
   // A finished reply waiting for its time, with the address it goes back to.
   struct Delayed
   {
      std::chrono::steady_clock::time_point due;
      std::vector<std::uint8_t> packet;
      sockaddr_storage to;
      socklen_t toLen;
   };

   // The one key form for all three maps: "Host.Test." and "host.test" become the same entry. Each
   // access by name must go through it, or the lookup misses.
   static std::string lower(std::string s)
   {
      std::transform(s.begin(), s.end(), s.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      while (!s.empty() && s.back() == '.')
      {
         s.pop_back();
      }
      return s;
   }
   // High byte first, as DNS wants it: 5060 is 0x13c4 and goes out as 0x13, 0xc4. Bits above the
   // low 16 are dropped.
   static void put16(std::vector<std::uint8_t>& out, int v)
   {
      out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
      out.push_back(static_cast<std::uint8_t>(v & 0xff));
   }
   // The length has a single byte, so s must have at most 255 bytes.
   static void putString(std::vector<std::uint8_t>& out, const std::string& s)
   {
      out.push_back(static_cast<std::uint8_t>(s.size()));
      out.insert(out.end(), s.begin(), s.end());
   }
   // Writes each label with its length and ends with a zero byte: "a.test" becomes 1 a 4 t e s t
   // 0. An empty name gives only the zero, which is the root. No compression is used.
   static void putName(std::vector<std::uint8_t>& out, const std::string& name)
   {
      std::string n = lower(name);
      std::size_t start = 0;
      while (start < n.size())
      {
         std::size_t dot = n.find('.', start);
         if (dot == std::string::npos)
         {
            dot = n.size();
         }
         putString(out, n.substr(start, dot - start));
         start = dot + 1;
      }
      out.push_back(0);
   }

   void add(const std::string& name, std::uint16_t type, std::vector<std::uint8_t> rdata)
   {
      std::lock_guard<std::mutex> lk(mMutex);
      mRecords[lower(name)].push_back(Answer{type, std::move(rdata)});
   }

   void run()
   {
      std::vector<Delayed> delayed;
      // The list is local to the loop, so replies still waiting when mStop is set are never sent.
      while (!mStop)
      {
         pollfd p{mFd, POLLIN, 0};
         // The 20 ms timeout wakes the loop without traffic, to notice mStop and send delayed
         // replies. A delayed reply can therefore leave up to about 20 ms after its due time.
         int n = ::poll(&p, 1, 20);
         if (n > 0 && (p.revents & POLLIN))
         {
            std::uint8_t buf[1500];
            sockaddr_storage from{};
            socklen_t fromLen = sizeof(from);
            ssize_t got = ::recvfrom(mFd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from),
                                     &fromLen);
            if (got > 0)
            {
               int delayMs = 0;
               std::vector<std::uint8_t> reply =
                  answer(buf, static_cast<std::size_t>(got), delayMs);
               // A negative delay drops the reply here, after answer() has already counted the
               // question.
               if (!reply.empty() && delayMs >= 0)
               {
                  delayed.push_back(Delayed{std::chrono::steady_clock::now() +
                                               std::chrono::milliseconds(delayMs),
                                            std::move(reply), from, fromLen});
               }
            }
         }
         // Taken after the receive, so a reply with delay 0 is due already and leaves in this same
         // turn.
         auto now = std::chrono::steady_clock::now();
         for (auto it = delayed.begin(); it != delayed.end();)
         {
            if (it->due <= now)
            {
               ::sendto(mFd, it->packet.data(), it->packet.size(), 0,
                        reinterpret_cast<const sockaddr*>(&it->to), it->toLen);
               it = delayed.erase(it);
            }
            else
            {
               ++it;
            }
         }
      }
   }

   // The reply to one query packet; empty for packets that are no query.
   std::vector<std::uint8_t> answer(const std::uint8_t* q, std::size_t len, int& delayMs)
   {
      // The header has 12 bytes. The top bit of byte 2 marks a response, and bytes 4 and 5 hold
      // the question count, which must be at least one.
      if (len < 12 || (q[2] & 0x80) != 0 || ((q[4] << 8) | q[5]) < 1)
      {
         return {};
      }
      std::size_t pos = 12;
      std::string name;
      while (pos < len && q[pos] != 0)
      {
         std::size_t labelLen = q[pos];
         // A label length has its top two bits clear, so it is at most 63; compression pointers
         // are refused. The second test keeps the label inside the packet.
         if ((labelLen & 0xc0) != 0 || pos + 1 + labelLen > len)
         {
            return {};
         }
         if (!name.empty())
         {
            name += '.';
         }
         name.append(reinterpret_cast<const char*>(q + pos + 1), labelLen);
         pos += 1 + labelLen;
      }
      // Needs the name's zero byte plus two bytes each of type and class. This also catches a name
      // that ran to the end without its zero.
      if (pos + 5 > len)
      {
         return {};
      }
      pos += 1;
      std::uint16_t type = static_cast<std::uint16_t>((q[pos] << 8) | q[pos + 1]);
      std::size_t questionEnd = pos + 4;
      name = lower(name);

      std::vector<Answer> matches;
      bool known;
      {
         // The count, the delay and copies of the records are taken in one locked step; the packet
         // is then built without the lock.
         std::lock_guard<std::mutex> lk(mMutex);
         ++mCounts[{name, type}];
         auto d = mDelays.find(name);
         delayMs = d == mDelays.end() ? 0 : d->second;
         auto it = mRecords.find(name);
         known = it != mRecords.end();
         if (known)
         {
            for (const Answer& a : it->second)
            {
               if (a.type == type)
               {
                  matches.push_back(a);
               }
            }
         }
         mAsked.notify_all();
      }

      // Copies the header, with the asker's ID, and the first question only. Anything after it is
      // left out, so the section counts are rewritten below.
      std::vector<std::uint8_t> out(q, q + questionEnd);
      // 0x79 keeps the opcode bits 0x78 and the recursion-desired bit 0x01. A plain query with
      // byte 0x01 is answered with 0x85.
      out[2] = static_cast<std::uint8_t>(0x80 | 0x04 | (q[2] & 0x79));  // QR, AA, opcode, RD
      // A known name without matching records gives code 0 and no answers, which differs from the
      // NXDOMAIN of an unknown name.
      out[3] = static_cast<std::uint8_t>(0x80 | (known ? 0 : 3));        // RA, NOERROR/NXDOMAIN
      out[4] = 0;
      out[5] = 1;
      out[6] = static_cast<std::uint8_t>(matches.size() >> 8);
      out[7] = static_cast<std::uint8_t>(matches.size() & 0xff);
      out[8] = out[9] = out[10] = out[11] = 0;
      for (const Answer& a : matches)
      {
         // 0xc0 and 12 form a compression pointer to offset 12, where the copied question's name
         // begins just after the header.
         out.push_back(0xc0);  // owner: the question's name
         out.push_back(12);
         put16(out, a.type);
         put16(out, 1);  // IN
         // The TTL has 32 bits, written as two 16-bit halves.
         put16(out, 0);  // TTL 60
         put16(out, 60);
         put16(out, static_cast<int>(a.rdata.size()));
         out.insert(out.end(), a.rdata.begin(), a.rdata.end());
      }
      return out;
   }

   int mFd = -1;
   int mPort = 0;
   int mPreviousPort = 0;
   std::atomic<bool> mStop{false};
   std::thread mThread;
   // mutable, like mAsked, so the const counting and waiting methods can lock it. It guards the
   // three maps below.
   mutable std::mutex mMutex;
   mutable std::condition_variable mAsked;
   std::map<std::string, std::vector<Answer>> mRecords;
   std::map<std::string, int> mDelays;
   // Keyed by normalised name and type; only answer() adds to it.
   std::map<std::pair<std::string, std::uint16_t>, int> mCounts;
};

} // namespace dnstest
