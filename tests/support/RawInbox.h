#pragma once
// What a raw peer received, handed to a test in the order it asks for it:
// a message no wait took yet is kept for a later one, so a test can wait
// for the answer to its request while the other side's requests queue up.
//
// Threads: the test's thread only.

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <utility>

#include "tests/support/RawSipPeer.h"
#include "tests/support/RawSipText.h"

namespace tovrin::test
{

class RawInbox
{
public:
   explicit RawInbox(RawSipPeer& peer) : mPeer(peer) {}

   // The first message (kept ones first) that pred takes; empty after ms.
   std::string next(const std::function<bool(const std::string&)>& pred, int ms = 3000)
   {
      for (auto it = mKept.begin(); it != mKept.end(); ++it)
      {
         if (pred(*it))
         {
            std::string found = std::move(*it);
            mKept.erase(it);
            return found;
         }
      }
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      while (std::chrono::steady_clock::now() < end)
      {
         std::string msg = mPeer.receive(std::chrono::milliseconds(100));
         if (msg.empty())
         {
            continue;
         }
         if (pred(msg))
         {
            return msg;
         }
         mKept.push_back(std::move(msg));
      }
      return std::string();
   }

   // The final answer to our request "cseq method".
   std::string answerTo(int cseq, const std::string& method, int ms = 3000)
   {
      const std::string wanted = std::to_string(cseq) + " " + method;
      return next(
         [&](const std::string& m) {
            return isResponse(m) && sipHeader(m, "CSeq") == wanted && codeOf(m) >= 200;
         },
         ms);
   }

   // The next request of the method with a CSeq above after (UDP
   // retransmissions of earlier ones are skipped).
   std::string requestOf(const std::string& method, int ms = 3000, int after = 0)
   {
      return next(
         [&](const std::string& m) { return m.rfind(method + " ", 0) == 0 && cseqOf(m) > after; },
         ms);
   }

private:
   RawSipPeer& mPeer;
   std::deque<std::string> mKept;
};

} // namespace tovrin::test
