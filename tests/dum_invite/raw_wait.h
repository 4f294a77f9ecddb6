#pragma once
// Waits on a raw peer for the next message that matters to a test,
// skipping the rest (100 Trying, retransmissions, other requests).
//
// Threads: the test thread that owns the peer.

#include <algorithm>
#include <chrono>
#include <string>

#include "tests/support/RawSipPeer.h"
#include "tests/support/RawSipText.h"

namespace invite_test
{

// The invite tests reach the raw text helpers through this header too.
using tovrin::test::answerWithContact;
using tovrin::test::withHeadersAndSdp;

// The first message pred takes within the time; empty if none came.
template <class Pred>
std::string nextMessage(tovrin::test::RawSipPeer& peer, Pred pred,
                        std::chrono::milliseconds within = std::chrono::seconds(3))
{
   const auto end = std::chrono::steady_clock::now() + within;
   for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now())
   {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
      const std::string msg = peer.receive(std::min(left, std::chrono::milliseconds(100)));
      if (!msg.empty() && pred(msg))
      {
         return msg;
      }
   }
   return std::string();
}

inline std::string waitForRequest(tovrin::test::RawSipPeer& peer, const std::string& method,
                                  std::chrono::milliseconds within = std::chrono::seconds(3))
{
   return nextMessage(
      peer, [&](const std::string& m) { return m.rfind(method + " ", 0) == 0; }, within);
}

// The next final answer (to the request whose CSeq header is cseq, "2
// INVITE", unless that is empty), skipping provisional ones.
inline std::string finalAnswer(tovrin::test::RawSipPeer& peer, const std::string& cseq = "")
{
   return nextMessage(peer, [&](const std::string& m) {
      return tovrin::test::codeOf(m) >= 200 &&
             (cseq.empty() || tovrin::test::sipHeader(m, "CSeq") == cseq);
   });
}

// Whether no request of method arrives within ms.
inline bool quietFor(tovrin::test::RawSipPeer& peer, const std::string& method, int ms)
{
   return waitForRequest(peer, method, std::chrono::milliseconds(ms)).empty();
}

} // namespace invite_test
