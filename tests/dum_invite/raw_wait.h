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

// msg (no body yet) with extra header lines and an SDP body named name.
inline std::string withHeadersAndSdp(const std::string& msg, const std::string& headers,
                                     const char* name)
{
   std::string sdp;
   if (name != nullptr)
   {
      sdp = std::string("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=") + name +
            "\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio 5000 RTP/AVP 0\r\n";
   }
   const std::string cl = "Content-Length: 0\r\n";
   std::string out = msg;
   out.replace(out.find(cl), cl.size(),
               headers + (sdp.empty() ? std::string() : "Content-Type: application/sdp\r\n") +
                  "Content-Length: " + std::to_string(sdp.size()) + "\r\n");
   return out + sdp;
}

// Whether no request of method arrives within ms.
inline bool quietFor(tovrin::test::RawSipPeer& peer, const std::string& method, int ms)
{
   const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
   while (std::chrono::steady_clock::now() < end)
   {
      if (peer.receive(std::chrono::milliseconds(50)).rfind(method + " ", 0) == 0)
      {
         return false;
      }
   }
   return true;
}

} // namespace invite_test
