#pragma once
// Test harness for transports before the transaction layer exists: one
// poll group, the fifo the transports feed, and a pump that runs the poll
// and every transport's process() until a condition holds or time runs
// out. Also a capture of the stack's log lines and a few raw-socket
// helpers for peers that misbehave.
//
// Threads: everything runs on the test's thread, which plays the stack
// thread.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sipstack/rutil/FdPollGrp.h"
#include "sipstack/rutil/Fifo.h"
#include "sipstack/rutil/Socket.h"
#include "sipstack/rutil/Tuple.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/TransactionMessage.h"
#include "sipstack/stack/Transport.h"
#include "stackext/Log.h"

namespace transport_test
{

// Collects every stack log line while it lives; restores level and
// callback afterwards.
class LogCapture
{
public:
   explicit LogCapture(int level = 0)
      : mOldLevel(resip::Log::gLevel), mOldCallback(resip::Log::callback())
   {
      std::lock_guard<std::mutex> lk(mutex());
      lines().clear();
      resip::Log::gLevel = level;
      resip::Log::setCallback(&LogCapture::collect);
   }
   ~LogCapture()
   {
      resip::Log::setCallback(mOldCallback);
      resip::Log::gLevel = mOldLevel;
   }
   LogCapture(const LogCapture&) = delete;
   LogCapture& operator=(const LogCapture&) = delete;

   // Lines that contain text.
   static std::size_t count(const std::string& text)
   {
      std::lock_guard<std::mutex> lk(mutex());
      std::size_t n = 0;
      for (const auto& l : lines())
      {
         n += l.second.find(text) != std::string::npos ? 1 : 0;
      }
      return n;
   }
   static bool contains(const std::string& text) { return count(text) > 0; }
   // The first line that contains text, with its level; empty when none.
   static std::string find(const std::string& text, int* level = nullptr)
   {
      std::lock_guard<std::mutex> lk(mutex());
      for (const auto& l : lines())
      {
         if (l.second.find(text) != std::string::npos)
         {
            if (level)
            {
               *level = l.first;
            }
            return l.second;
         }
      }
      return std::string();
   }
   static void clear()
   {
      std::lock_guard<std::mutex> lk(mutex());
      lines().clear();
   }

private:
   static void collect(int level, std::string& line)
   {
      std::lock_guard<std::mutex> lk(mutex());
      lines().emplace_back(level, line);
   }
   static std::mutex& mutex()
   {
      static std::mutex m;
      return m;
   }
   static std::vector<std::pair<int, std::string>>& lines()
   {
      static std::vector<std::pair<int, std::string>> l;
      return l;
   }

   int mOldLevel;
   resip::Log::Callback mOldCallback;
};

class Harness
{
public:
   Harness() : mPoll(resip::FdPollGrp::create()) {}
   ~Harness()
   {
      // Transports go before the poll group and the fifo they use.
      mTransports.clear();
   }

   resip::Fifo<resip::TransactionMessage>& fifo() { return mFifo; }
   resip::FdPollGrp& poll() { return *mPoll; }

   // Builds a transport on this harness's fifo, gives it its key and
   // registers it in the poll group.
   template <class T, class... Args>
   T& add(resip::TransportKey key, Args&&... args)
   {
      auto t = std::make_unique<T>(mFifo, std::forward<Args>(args)...);
      t->setKey(key);
      t->setPollGrp(mPoll.get());
      T& ref = *t;
      mTransports.push_back(std::move(t));
      return ref;
   }

   // One pass: poll, then every transport's process(), then collect.
   void step(int ms = 5)
   {
      mPoll->waitAndProcess(ms);
      for (auto& t : mTransports)
      {
         t->process();
      }
      collect();
   }

   // Pumps until pred() holds; false when timeoutMs passed first.
   bool runUntil(const std::function<bool()>& pred, int timeoutMs = 3000)
   {
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
      collect();
      while (!pred())
      {
         if (std::chrono::steady_clock::now() >= end)
         {
            return false;
         }
         step();
      }
      return true;
   }
   // Pumps for a while regardless (to show that nothing comes).
   void runFor(int ms)
   {
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      while (std::chrono::steady_clock::now() < end)
      {
         step(2);
      }
   }

   // What the transports handed up so far, in order.
   std::vector<std::unique_ptr<resip::TransactionMessage>>& received() { return mReceived; }

   template <class M>
   std::vector<M*> all()
   {
      collect();
      std::vector<M*> out;
      for (auto& m : mReceived)
      {
         if (auto* p = dynamic_cast<M*>(m.get()))
         {
            out.push_back(p);
         }
      }
      return out;
   }
   template <class M>
   std::size_t countOf()
   {
      return all<M>().size();
   }
   // SIP messages whose source is on the transport with this key.
   std::vector<resip::SipMessage*> sipFor(resip::TransportKey key)
   {
      std::vector<resip::SipMessage*> out;
      for (auto* m : all<resip::SipMessage>())
      {
         if (m->getSource().getTransportKey() == key)
         {
            out.push_back(m);
         }
      }
      return out;
   }
   void clearReceived() { mReceived.clear(); }

   void collect()
   {
      for (auto& m : mFifo.getAll())
      {
         mReceived.push_back(std::move(m));
      }
   }

private:
   resip::Fifo<resip::TransactionMessage> mFifo;
   std::unique_ptr<resip::FdPollGrp> mPoll;
   std::vector<std::unique_ptr<resip::TransactionMessage>> mReceived;
   std::vector<std::unique_ptr<resip::Transport>> mTransports;
};

inline const char*
loopback(resip::IpVersion v)
{
   return v == resip::V4 ? "127.0.0.1" : "::1";
}

// Host text for a Via or URI: IPv6 in brackets.
inline std::string
hostText(resip::IpVersion v)
{
   return v == resip::V4 ? "127.0.0.1" : "[::1]";
}

// A minimal request. via is the whole Via value after "SIP/2.0/<proto> ".
inline std::string
request(const std::string& method, const std::string& proto, const std::string& via,
        const std::string& callId, const std::string& body = std::string())
{
   std::string s = method + " sip:bob@example.com SIP/2.0\r\n";
   s += "Via: SIP/2.0/" + proto + " " + via + "\r\n";
   s += "Max-Forwards: 70\r\n";
   s += "To: <sip:bob@example.com>\r\n";
   s += "From: <sip:alice@example.com>;tag=1928301774\r\n";
   s += "Call-ID: " + callId + "\r\n";
   s += "CSeq: 1 " + method + "\r\n";
   s += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
   s += body;
   return s;
}

// A response to request(): same Via, To with a tag.
inline std::string
response(int code, const std::string& proto, const std::string& via, const std::string& callId,
         const std::string& method = "OPTIONS")
{
   std::string s = "SIP/2.0 " + std::to_string(code) + " OK\r\n";
   s += "Via: SIP/2.0/" + proto + " " + via + "\r\n";
   s += "To: <sip:bob@example.com>;tag=a6c85cf\r\n";
   s += "From: <sip:alice@example.com>;tag=1928301774\r\n";
   s += "Call-ID: " + callId + "\r\n";
   s += "CSeq: 1 " + method + "\r\n";
   s += "Content-Length: 0\r\n\r\n";
   return s;
}

// Raw stream client to a transport, for peers that send bad bytes.
class RawStream
{
public:
   explicit RawStream(const resip::Tuple& to)
   {
      mFd = ::socket(to.isV4() ? AF_INET : AF_INET6, SOCK_STREAM, 0);
      if (mFd < 0 || ::connect(mFd, &to.getSockaddr(), to.length()) != 0)
      {
         ADD_FAILURE() << "raw connect failed: " << resip::errorText(errno).c_str();
      }
   }
   ~RawStream() { close(); }
   RawStream(const RawStream&) = delete;
   RawStream& operator=(const RawStream&) = delete;

   bool send(const std::string& bytes)
   {
      std::size_t done = 0;
      while (done < bytes.size())
      {
         const ssize_t n = ::send(mFd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
         if (n <= 0)
         {
            return false;
         }
         done += static_cast<std::size_t>(n);
      }
      return true;
   }
   // What has arrived, without waiting; appended to buffer(). False once
   // the peer closed.
   bool poll()
   {
      char buf[4096];
      for (;;)
      {
         const ssize_t n = ::recv(mFd, buf, sizeof(buf), MSG_DONTWAIT);
         if (n > 0)
         {
            mBuffer.append(buf, static_cast<std::size_t>(n));
            continue;
         }
         if (n == 0)
         {
            mClosed = true;
         }
         return !mClosed;
      }
   }
   const std::string& buffer() const { return mBuffer; }
   bool closed() const { return mClosed; }
   void close()
   {
      if (mFd >= 0)
      {
         ::close(mFd);
         mFd = -1;
      }
   }
   int fd() const { return mFd; }

private:
   int mFd = -1;
   std::string mBuffer;
   bool mClosed = false;
};

// The local port a socket is bound to.
inline int
localPort(resip::Socket fd)
{
   sockaddr_storage ss{};
   socklen_t len = sizeof(ss);
   if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0)
   {
      return -1;
   }
   if (ss.ss_family == AF_INET)
   {
      return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
   }
   return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
}

// Whether the host can use IPv6 loopback (some containers cannot).
inline bool
haveIpv6Loopback()
{
   int fd = ::socket(AF_INET6, SOCK_DGRAM, 0);
   if (fd < 0)
   {
      return false;
   }
   sockaddr_in6 a{};
   a.sin6_family = AF_INET6;
   a.sin6_addr = in6addr_loopback;
   const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
   ::close(fd);
   return ok;
}

} // namespace transport_test
