#pragma once
// Waits on a raw peer for the next request of a method, skipping the rest.
//
// Threads: the test thread that owns the peer.

#include <chrono>
#include <string>

#include "tests/support/RawSipPeer.h"

namespace invite_test
{

inline std::string waitForRequest(tovrin::test::RawSipPeer& peer, const std::string& method)
{
   const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
   while (std::chrono::steady_clock::now() < end)
   {
      const std::string msg = peer.receive(std::chrono::milliseconds(300));
      if (msg.rfind(method + " ", 0) == 0)
      {
         return msg;
      }
   }
   return std::string();
}

// An answer of the raw callee with a Contact (2xx to INVITE need one).
inline std::string answerWithContact(const std::string& request, int code, const char* reason,
                                     const std::string& tag, int port)
{
   std::string msg = tovrin::test::sipResponseTo(request, code, reason, tag);
   const std::string cl = "Content-Length: 0\r\n";
   msg.replace(msg.find(cl), cl.size(),
               "Contact: <sip:bob@127.0.0.1:" + std::to_string(port) + ">\r\n" + cl);
   return msg;
}

} // namespace invite_test
