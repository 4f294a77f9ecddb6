// Answers a hostile or broken server may give to our REGISTER and MESSAGE
// requests: challenges that never end, redirects that never end, 423s that
// keep raising the bar, expiry and retry times at the edge of their range.
// Each must end in a failure (or a success) the handler hears of, after a
// bounded number of requests, and never in a tight loop of requests.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include "sipstack/stack/PlainContents.h"
#include "tests/dum_review/review_node.h"
#include "tests/support/FreePort.h"
#include "tests/support/RawSipPeer.h"

using namespace std::chrono_literals;
using tovrin::test::PeerTransport;
using tovrin::test::RawSipPeer;
using tovrin::test::sipHeader;
using tovrin::test::sipResponseTo;

namespace
{

// The answer to the n-th request (from 0) the server got; port is the
// server's own.
using Answerer = std::function<std::string(const std::string& request, int n, int port)>;

// An answer with extra header lines right after the status line.
std::string answer(const std::string& request, int code, const std::string& reason,
                   const std::string& extra)
{
   std::string text = sipResponseTo(request, code, reason);
   return text.insert(text.find("\r\n") + 2, extra);
}

Answerer always(int code, const std::string& reason, const std::string& extra)
{
   return [=](const std::string& req, int, int) { return answer(req, code, reason, extra); };
}

Answerer challengeEachTime(const std::string& realmBase, bool newRealm, const std::string& more)
{
   return [=](const std::string& req, int n, int) {
      const std::string realm = newRealm ? realmBase + std::to_string(n) : realmBase;
      return answer(req, 401, "Unauthorized",
                    "WWW-Authenticate: Digest realm=\"" + realm + "\", nonce=\"nonce" +
                       std::to_string(n) + "\", qop=\"auth\"" + more + "\r\n");
   };
}

enum class Send
{
   Register,
   Message
};

struct AnswerCase
{
   const char* name;
   Send send;
   Answerer answerer;
   int outcome;      // what the handler hears: code, negative for a failure
   int maxRequests;  // at most this many requests reach the server
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

// A redirect to a target never seen before, every time.
std::string freshRedirect(const std::string& req, int n, int port)
{
   return answer(req, 302, "Moved",
                 "Contact: <sip:hop" + std::to_string(n) + "@127.0.0.1:" + std::to_string(port) +
                    ">\r\n");
}

std::string manyContacts(int port)
{
   std::string list = "Contact: ";
   for (int i = 0; i < 300; ++i)
   {
      list += (i ? ", <sip:t" : "<sip:t") + std::to_string(i) + "@127.0.0.1:" +
              std::to_string(port) + ">";
   }
   return list + "\r\n";
}

// The answer with one header's value replaced.
Answerer alteredOk(const std::string& name, const std::string& value)
{
   return [=](const std::string& req, int, int) {
      std::string text = answer(req, 200, "OK", "");
      const std::size_t at = text.find("\r\n" + name + ": ") + 2;
      const std::size_t end = text.find("\r\n", at);
      return text.replace(at, end - at, name + ": " + value);
   };
}

std::vector<AnswerCase> answerCases()
{
   return {
      // Answers that do not belong to the request: the request times out
      // (the stack's own 408), retransmissions included in the count.
      {"answer_with_other_cseq_method", Send::Message, alteredOk("CSeq", "1 REGISTER"), -408, 20},
      {"answer_with_other_call_id", Send::Message, alteredOk("Call-ID", "someone-else"), -408, 20},
      {"register_answer_with_other_call_id", Send::Register, alteredOk("Call-ID", "someone-else"),
       -408, 20},
      {"answer_with_other_from_tag", Send::Message,
       [](const std::string& req, int, int) {
          std::string text = answer(req, 200, "OK", "");
          const std::size_t at = text.find(";tag=", text.find("\r\nFrom: "));
          return text.insert(at + 5, "x");
       },
       -408, 20},
      {"register_ok", Send::Register, always(200, "OK", ""), 200, 1},
      {"challenge_with_new_nonce_each_time", Send::Register,
       challengeEachTime("example.com", false, ""), -401, 2},
      {"challenge_calling_every_answer_stale", Send::Register,
       challengeEachTime("example.com", false, ", stale=true"), -401, 5},
      {"challenge_with_new_realm_each_time", Send::Register, challengeEachTime("realm", true, ""),
       -401, 12},
      {"message_challenge_with_new_realm_each_time", Send::Message,
       challengeEachTime("realm", true, ""), -401, 12},
      {"challenge_without_realm", Send::Register,
       always(401, "Unauthorized", "WWW-Authenticate: Digest nonce=\"n\"\r\n"), -401, 1},
      {"challenge_without_nonce", Send::Register,
       always(401, "Unauthorized", "WWW-Authenticate: Digest realm=\"example.com\"\r\n"), -401, 1},
      {"challenge_without_header", Send::Register, always(401, "Unauthorized", ""), -401, 1},
      {"challenge_garbage", Send::Register,
       always(401, "Unauthorized", "WWW-Authenticate: Digest ,,,,=\"\r\n"), -401, 1},
      {"proxy_challenge_in_a_401", Send::Register,
       always(401, "Unauthorized",
              "Proxy-Authenticate: Digest realm=\"example.com\", nonce=\"n\"\r\n"),
       -401, 2},
      {"min_expires_rising_each_time", Send::Register,
       [](const std::string& req, int n, int) {
          return answer(req, 423, "Interval Too Brief",
                        "Min-Expires: " + std::to_string(4000 + n * 1000) + "\r\n");
       },
       -423, 4},
      {"min_expires_negative", Send::Register,
       always(423, "Interval Too Brief", "Min-Expires: -1\r\n"), -423, 1},
      {"min_expires_garbage", Send::Register,
       always(423, "Interval Too Brief", "Min-Expires: later\r\n"), -423, 1},
      {"min_expires_too_large", Send::Register,
       always(423, "Interval Too Brief", "Min-Expires: 99999999999\r\n"), -423, 1},
      // 4772186 s in ms, less the refresh margin, is just above 2^32 ms: a
      // timer that keeps only 32 bits fires after 104 ms.
      {"granted_expiry_beyond_32_bit_ms", Send::Register,
       always(200, "OK", "Expires: 4772186\r\n"), 200, 1},
      {"granted_contact_expiry_beyond_32_bit_ms", Send::Register,
       [](const std::string& req, int, int) {
          return answer(req, 200, "OK", "Contact: " + sipHeader(req, "Contact") +
                                           ";expires=4772186\r\n");
       },
       200, 1},
      {"granted_expiry_negative", Send::Register, always(200, "OK", "Expires: -20\r\n"), 200, 1},
      {"granted_expiry_garbage", Send::Register, always(200, "OK", "Expires: never\r\n"), 200, 1},
      {"granted_expiry_too_large", Send::Register,
       always(200, "OK", "Expires: 99999999999999\r\n"), 200, 1},
      {"granted_contact_expiry_garbage", Send::Register,
       [](const std::string& req, int, int) {
          return answer(req, 200, "OK", "Contact: " + sipHeader(req, "Contact") +
                                           ";expires=-1\r\n");
       },
       200, 1},
      {"granted_expiry_one_second", Send::Register, always(200, "OK", "Expires: 1\r\n"), 200, 4},
      {"star_contact_in_register_answer", Send::Register, always(200, "OK", "Contact: *\r\n"),
       200, 1},
      {"retry_after_beyond_32_bit_ms", Send::Register,
       always(503, "Busy", "Retry-After: 4294968\r\n"), -503, 1},
      {"retry_after_garbage", Send::Register, always(503, "Busy", "Retry-After: soon\r\n"), -503, 1},
      {"register_redirected", Send::Register,
       [](const std::string& req, int n, int port) { return freshRedirect(req, n, port); }, -302,
       1},
      {"redirect_back_to_the_same_target", Send::Message,
       [](const std::string& req, int, int port) {
          return answer(req, 302, "Moved",
                        "Contact: <sip:bob@127.0.0.1:" + std::to_string(port) + ">\r\n");
       },
       -302, 1},
      {"redirect_to_star", Send::Message, always(302, "Moved", "Contact: *\r\n"), -302, 1},
      {"redirect_to_a_new_target_each_time", Send::Message,
       [](const std::string& req, int n, int port) { return freshRedirect(req, n, port); }, -302,
       20},
      {"redirect_to_hundreds_of_targets", Send::Message,
       [](const std::string& req, int, int port) {
          return answer(req, 302, "Moved", manyContacts(port));
       },
       -302, 20},
      // The Contact does not parse: not followed, and the 302 is the failure.
      {"redirect_with_garbage_q", Send::Message,
       [](const std::string& req, int, int port) {
          return answer(req, 302, "Moved",
                        "Contact: <sip:q@127.0.0.1:" + std::to_string(port) + ">;q=lots\r\n");
       },
       -302, 1},
   };
}

class HostileAnswerTest : public ::testing::TestWithParam<AnswerCase>
{
protected:
   dum_review::ReviewNode node;
};

TEST_P(HostileAnswerTest, EndsInABoundedNumberOfRequests)
{
   const AnswerCase& c = GetParam();
   node.handlers().takeOfferedRetry = true;
   const std::uint16_t port = tovrin::test::freeLoopbackPort();
   ASSERT_NE(port, 0);
   RawSipPeer server(PeerTransport::Udp);
   ASSERT_TRUE(server.listenOn(port));
   const resip::NameAddr target(resip::Data("<sip:bob@127.0.0.1:") + resip::Data(port) + ">");
   std::vector<int>& outcomes =
      c.send == Send::Register ? node.outcomes.registration : node.outcomes.pager;

   node.run([&](resip::DialogUsageManager& dum) {
      if (c.send == Send::Register)
      {
         dum.send(dum.makeRegistration(target, node.profile));
      }
      else
      {
         resip::ClientPagerMessageHandle pager = dum.makePagerMessage(target, node.profile);
         ASSERT_TRUE(pager.isValid());
         pager->page(std::make_unique<resip::PlainContents>(resip::Data("hi")));
      }
   });

   // Serve for a while after the outcome: whatever follows it (refreshes,
   // retries) counts too.
   int requests = 0;
   auto until = std::chrono::steady_clock::now() + 4s;
   bool outcomeSeen = false;
   while (std::chrono::steady_clock::now() < until && requests <= c.maxRequests + 50)
   {
      const std::string req = server.receive(100ms);
      if (!req.empty() && req.compare(0, 4, "SIP/") != 0 && req.compare(0, 4, "ACK ") != 0)
      {
         server.send(c.answerer(req, requests, port));
         ++requests;
      }
      if (!outcomeSeen && node.outcomes.count(outcomes) > 0)
      {
         outcomeSeen = true;
         until = std::min(until, std::chrono::steady_clock::now() + 2500ms);
      }
   }
   EXPECT_LE(requests, c.maxRequests);
   EXPECT_EQ(node.outcomes.first(outcomes), c.outcome);
   EXPECT_LE(node.dialogSets(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Answers, HostileAnswerTest, ::testing::ValuesIn(answerCases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
