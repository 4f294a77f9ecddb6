// Requests a hostile or broken peer may send to a running DUM, over UDP
// and TCP from a raw loopback socket: each is answered with a sensible code
// or dropped, the DUM keeps serving afterwards, and nothing it keeps per
// request outlives the request.

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

#include "tests/dum_review/review_node.h"
#include "tests/support/RawSipPeer.h"

using namespace std::chrono_literals;
using tovrin::test::PeerTransport;
using tovrin::test::RawSipPeer;

namespace
{

// In the templates: $T transport name, $P the DUM's port, $L the raw
// socket's port, $B a fresh branch, $C a fresh Call-ID.
std::string fill(std::string text, PeerTransport transport, int dumPort, int localPort)
{
   // The counter outlives the call, so the n-th message of the run gets branch z9hG4bK-review-n
   // and Call-ID review-call-n. With a reused branch the stack could take a new request for a
   // retransmission of an earlier one. It is a plain int, so fill() has to be called from one
   // thread at a time.
   static int counter = 0;
   ++counter;
   const std::pair<std::string, std::string> values[] = {
      {"$T", transport == PeerTransport::Tcp ? "TCP" : "UDP"},
      {"$P", std::to_string(dumPort)},
      {"$L", std::to_string(localPort)},
      {"$B", "z9hG4bK-review-" + std::to_string(counter)},
      {"$C", "review-call-" + std::to_string(counter)},
   };
   // The body is searched as well as the headers. A placeholder in a body would change its length
   // after withBody() has already counted it, so bodies must not contain one.
   for (const auto& [key, value] : values)
   {
      for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at))
      {
         // Moving on by the length of the inserted value keeps the search out of its own
         // replacement, so the loop ends even if a value held its own key.
         text.replace(at, key.size(), value);
         at += value.size();
      }
   }
   // Every template ends its headers with an empty Content-Length line
   // unless it sets one itself.
   return text;
}

// How many header lines of this name (full form) the message has.
int headerCount(const std::string& message, const std::string& name)
{
   // The CRLF put in front lets the first line match like the others, and the + 2 keeps the CRLF
   // that ends the last header. The body is cut off, so text in it cannot count as a header. If
   // there is no blank line, npos + 2 wraps round to 1, a single character is kept and the count
   // is 0.
   const std::string head = "\r\n" + message.substr(0, message.find("\r\n\r\n") + 2);
   int n = 0;
   // The leading CRLF and the colon pin the match to a whole header name: "To" does not match
   // inside "Contact:". The comparison is case-sensitive.
   for (std::size_t at = head.find("\r\n" + name + ":"); at != std::string::npos;
        at = head.find("\r\n" + name + ":", at + 2))
   {
      ++n;
   }
   return n;
}

// Returns the code as text, "200" for "SIP/2.0 200 OK", and "" for whatever does not start like a
// response, the empty string included. Callers rely on "" to mean that no answer came.
std::string statusOf(const std::string& response)
{
   // 11 is the 8 characters of "SIP/2.0 " plus 3 digits, so the substr below has a full code to
   // take.
   if (response.compare(0, 8, "SIP/2.0 ") != 0 || response.size() < 11)
   {
      return "";
   }
   return response.substr(8, 3);
}

// The bare rport parameter asks for the answer to be sent back to the port the request came from,
// which is where the raw socket listens.
const std::string kVia = "Via: SIP/2.0/$T 127.0.0.1:$L;branch=$B;rport\r\n";
const std::string kFrom = "From: <sip:mallory@127.0.0.1>;tag=m1\r\n";
// There is no tag here, so requests built with kTo stand outside any dialog. Cases about an
// unknown dialog write their own To line with a tag.
const std::string kTo = "To: <sip:bob@127.0.0.1:$P>\r\n";
const std::string kCallId = "Call-ID: $C\r\n";
const std::string kMaxForwards = "Max-Forwards: 70\r\n";
// This holds the blank line that ends the headers, so it has to come last; a header added after it
// would be read as body.
const std::string kEnd = "Content-Length: 0\r\n\r\n";

// Adds nothing but the request line. The caller supplies the headers, the blank line and any body,
// which is how a case can leave out or spoil a single header.
std::string request(const std::string& method, const std::string& headers)
{
   return method + " sip:bob@127.0.0.1:$P SIP/2.0\r\n" + headers;
}

// extra goes in after the valid headers, so a second Call-ID or From given there follows the good
// one. It has to be made of whole lines, each ended by CRLF. With "" this is the valid request
// that the test also uses as its probe.
std::string options(const std::string& extra)
{
   return request("OPTIONS", kVia + kFrom + kTo + kCallId + "CSeq: 1 OPTIONS\r\n" + kMaxForwards +
                                extra + kEnd);
}

// The method goes into both the request line and CSeq, so the two agree, and Content-Length is
// taken from the real body. Cases that need a wrong length or a mismatched CSeq spell out their
// headers with request() instead.
std::string withBody(const std::string& method, const std::string& extra, const std::string& body)
{
   return request(method, kVia + kFrom + kTo + kCallId + "CSeq: 1 " + method + "\r\n" +
                             kMaxForwards + extra + "Content-Type: text/plain\r\n" +
                             "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

// Answered with a 4xx, or dropped: either is sound for a request we cannot
// read.
constexpr int kRefusedOrDropped = -1;
// No answer at all (ACK, responses).
constexpr int kNoAnswer = 0;
// Any answer or none; one that comes still names one dialog (duplicates of
// single headers are read leniently by the parser).
constexpr int kAnyWellFormed = -2;

// One row of the table. text is still a template here, because the ports are known only once a
// socket is connected; exchange() fills it in just before sending.
struct HostileCase
{
   const char* name;
   std::string text;
   int code; // the answer's status code, or one of the two above
};


// 20000 bytes are far more than an ordinary header holds, yet still fit in one UDP datagram (at
// most 65507 bytes over IPv4), so the same cases can run over both transports.
const std::string kBigValue(20000, 'x');

// The valid requests come first and show that the node answers well-formed traffic, so a later
// refusal can be put down to the one thing a case spoils. A new row needs a name that tells it
// apart, since the name is what a failure prints.
std::vector<HostileCase> hostileCases()
{
   // Some codes follow from the node's setup. GuardingAuth demands credentials when the From user
   // is "guarded" or an Authorization is present, hence the 401s, and it hands back an empty A1
   // for "nobody", where 403 is expected. A request with no Via gives no route for an answer, so
   // silence is expected. 99999999999 is above 4294967295, the largest 32-bit number. A
   // Content-Length of 900 with 2 bytes of body leaves a TCP reader waiting for the rest, so a
   // drop has to be accepted there.
   return {
      {"plain_options", options(""), 200},
      {"plain_message", withBody("MESSAGE", "", "hello"), 200},
      {"plain_notify_out_of_dialog",
       request("NOTIFY", kVia + kFrom + kTo + kCallId + "CSeq: 1 NOTIFY\r\n" + kMaxForwards +
                            "Event: message-summary\r\nSubscription-State: active\r\n" + kEnd),
       200},
      {"plain_refer",
       request("REFER", kVia + kFrom + kTo + kCallId + "CSeq: 1 REFER\r\n" + kMaxForwards +
                           "Refer-To: <sip:carol@127.0.0.1>\r\nContact: <sip:m@127.0.0.1:$L>\r\n" +
                           kEnd),
       202},
      {"missing_call_id",
       request("OPTIONS", kVia + kFrom + kTo + "CSeq: 1 OPTIONS\r\n" + kMaxForwards + kEnd),
       kRefusedOrDropped},
      {"missing_from",
       request("OPTIONS", kVia + kTo + kCallId + "CSeq: 1 OPTIONS\r\n" + kMaxForwards + kEnd),
       kRefusedOrDropped},
      {"missing_to",
       request("OPTIONS", kVia + kFrom + kCallId + "CSeq: 1 OPTIONS\r\n" + kMaxForwards + kEnd),
       kRefusedOrDropped},
      {"missing_cseq", request("OPTIONS", kVia + kFrom + kTo + kCallId + kMaxForwards + kEnd),
       kRefusedOrDropped},
      {"missing_via",
       request("OPTIONS", kFrom + kTo + kCallId + "CSeq: 1 OPTIONS\r\n" + kMaxForwards + kEnd),
       kNoAnswer},
      {"two_call_ids", options("Call-ID: another-one\r\n"), kAnyWellFormed},
      {"two_froms", options("From: <sip:eve@127.0.0.1>;tag=e2\r\n"), kAnyWellFormed},
      {"two_tos", options("To: <sip:eve@127.0.0.1>\r\n"), kAnyWellFormed},
      {"two_cseqs", options("CSeq: 7 OPTIONS\r\n"), kAnyWellFormed},
      {"cseq_method_mismatch",
       request("OPTIONS", kVia + kFrom + kTo + kCallId + "CSeq: 1 MESSAGE\r\n" + kMaxForwards + kEnd),
       kRefusedOrDropped},
      {"cseq_not_a_number",
       request("OPTIONS", kVia + kFrom + kTo + kCallId + "CSeq: x OPTIONS\r\n" + kMaxForwards + kEnd),
       kRefusedOrDropped},
      {"cseq_too_large",
       request("OPTIONS",
               kVia + kFrom + kTo + kCallId + "CSeq: 99999999999 OPTIONS\r\n" + kMaxForwards + kEnd),
       kRefusedOrDropped},
      {"from_without_tag",
       request("MESSAGE", kVia + "From: <sip:mallory@127.0.0.1>\r\n" + kTo + kCallId +
                             "CSeq: 1 MESSAGE\r\n" + kMaxForwards +
                             "Content-Type: text/plain\r\nContent-Length: 2\r\n\r\nhi"),
       200},
      {"from_with_empty_tag",
       request("OPTIONS", kVia + "From: <sip:mallory@127.0.0.1>;tag=\r\n" + kTo + kCallId +
                             "CSeq: 1 OPTIONS\r\n" + kMaxForwards + kEnd),
       kRefusedOrDropped},
      {"to_tag_of_no_dialog",
       request("OPTIONS", kVia + kFrom + "To: <sip:bob@127.0.0.1:$P>;tag=nodialog\r\n" + kCallId +
                             "CSeq: 1 OPTIONS\r\n" + kMaxForwards + kEnd),
       481},
      {"bye_of_no_dialog",
       request("BYE", kVia + kFrom + "To: <sip:bob@127.0.0.1:$P>;tag=nodialog\r\n" + kCallId +
                         "CSeq: 2 BYE\r\n" + kMaxForwards + kEnd),
       481},
      {"notify_with_to_tag_of_no_dialog",
       request("NOTIFY", kVia + kFrom + "To: <sip:bob@127.0.0.1:$P>;tag=nodialog\r\n" + kCallId +
                            "CSeq: 3 NOTIFY\r\n" + kMaxForwards +
                            "Event: refer\r\nSubscription-State: terminated\r\n" + kEnd),
       200},
      {"cancel_of_nothing",
       request("CANCEL", kVia + kFrom + kTo + kCallId + "CSeq: 1 CANCEL\r\n" + kMaxForwards + kEnd),
       481},
      {"ack_of_nothing",
       request("ACK", kVia + kFrom + "To: <sip:bob@127.0.0.1:$P>;tag=x\r\n" + kCallId +
                         "CSeq: 1 ACK\r\n" + kMaxForwards + kEnd),
       kNoAnswer},
      {"unknown_method",
       request("FROB", kVia + kFrom + kTo + kCallId + "CSeq: 1 FROB\r\n" + kMaxForwards + kEnd),
       405},
      {"unsupported_scheme",
       "OPTIONS tel:+123 SIP/2.0\r\n" + kVia + kFrom + kTo + kCallId + "CSeq: 1 OPTIONS\r\n" +
          kMaxForwards + kEnd,
       416},
      {"unsupported_require", options("Require: frobnication\r\n"), 420},
      {"subscribe_without_event",
       request("SUBSCRIBE", kVia + kFrom + kTo + kCallId + "CSeq: 1 SUBSCRIBE\r\n" + kMaxForwards +
                               "Contact: <sip:m@127.0.0.1:$L>\r\n" + kEnd),
       489},
      {"huge_header_value", options("Subject: " + kBigValue + "\r\n"), 200},
      {"huge_user_in_from",
       request("OPTIONS", kVia + "From: <sip:" + kBigValue + "@127.0.0.1>;tag=big\r\n" + kTo +
                             kCallId + "CSeq: 1 OPTIONS\r\n" + kMaxForwards + kEnd),
       200},
      {"huge_call_id",
       request("MESSAGE", kVia + kFrom + kTo + "Call-ID: " + kBigValue + "\r\n" +
                             "CSeq: 1 MESSAGE\r\n" + kMaxForwards +
                             "Content-Type: text/plain\r\nContent-Length: 2\r\n\r\nhi"),
       200},
      {"negative_expires", withBody("MESSAGE", "Expires: -1\r\n", "hi"), 200},
      {"huge_expires", withBody("MESSAGE", "Expires: 99999999999999999999\r\n", "hi"), 200},
      {"garbage_expires", withBody("MESSAGE", "Expires: soon\r\n", "hi"), 200},
      {"star_contact_on_message", withBody("MESSAGE", "Contact: *\r\n", "hi"), 200},
      {"star_contact_on_options", options("Contact: *\r\n"), 200},
      {"contact_with_garbage_expires",
       options("Contact: <sip:m@127.0.0.1:$L>;expires=-5\r\n"), 200},
      {"content_length_beyond_body",
       request("MESSAGE", kVia + kFrom + kTo + kCallId + "CSeq: 1 MESSAGE\r\n" + kMaxForwards +
                             "Content-Type: text/plain\r\nContent-Length: 900\r\n\r\nhi"),
       kRefusedOrDropped},
      {"negative_content_length",
       request("MESSAGE", kVia + kFrom + kTo + kCallId + "CSeq: 1 MESSAGE\r\n" + kMaxForwards +
                             "Content-Type: text/plain\r\nContent-Length: -2\r\n\r\nhi"),
       kRefusedOrDropped},
      {"guarded_user_is_challenged",
       request("MESSAGE", kVia + "From: <sip:guarded@example.com>;tag=g1\r\n" + kTo + kCallId +
                             "CSeq: 1 MESSAGE\r\n" + kMaxForwards +
                             "Content-Type: text/plain\r\nContent-Length: 2\r\n\r\nhi"),
       401},
      {"authorization_for_another_realm",
       options("Authorization: Digest username=\"alice\", realm=\"elsewhere.org\", "
               "nonce=\"abc\", uri=\"sip:bob@127.0.0.1\", response=\"00\"\r\n"),
       401},
      {"authorization_without_user",
       options("Authorization: Digest realm=\"example.com\", nonce=\"abc\", "
               "uri=\"sip:bob@127.0.0.1\", response=\"00\"\r\n"),
       400},
      {"authorization_with_forged_nonce",
       options("Authorization: Digest username=\"alice\", realm=\"example.com\", "
               "nonce=\"not-ours\", uri=\"sip:bob@127.0.0.1\", response=\"00\"\r\n"),
       kRefusedOrDropped},
      {"authorization_for_unknown_user",
       options("Authorization: Digest username=\"nobody\", realm=\"example.com\", "
               "nonce=\"abc\", uri=\"sip:bob@127.0.0.1\", response=\"00\"\r\n"),
       403},
      {"authorization_garbage", options("Authorization: Digest ,,,=\"\r\n"), kRefusedOrDropped},
      {"authorization_other_scheme", options("Authorization: Basic YWxpY2U6c2VjcmV0\r\n"), 401},
      {"response_to_no_transaction",
       "SIP/2.0 200 OK\r\n" + kVia + kFrom + "To: <sip:bob@127.0.0.1>;tag=t\r\n" + kCallId +
          "CSeq: 1 OPTIONS\r\n" + kEnd,
       kNoAnswer},
      {"response_without_cseq",
       "SIP/2.0 200 OK\r\n" + kVia + kFrom + "To: <sip:bob@127.0.0.1>;tag=t\r\n" + kCallId + kEnd,
       kNoAnswer},
      {"response_with_dum_like_branch",
       "SIP/2.0 401 Unauthorized\r\nVia: SIP/2.0/$T 127.0.0.1:$P;branch=z9hG4bK-guess\r\n" + kFrom +
          "To: <sip:bob@127.0.0.1>;tag=t\r\n" + kCallId + "CSeq: 1 REGISTER\r\n" +
          "WWW-Authenticate: Digest realm=\"x\"\r\n" + kEnd,
       kNoAnswer},
   };
}

// The transport is the parameter. GoogleTest builds a new fixture for each parameter value, so UDP
// and TCP get a node each, while the cases within one run share it. Whatever a case leaves behind
// is therefore still there for the checks at the end.
class HostileRequestTest : public ::testing::TestWithParam<PeerTransport>
{
protected:
   // Sends text and returns the status of the first answer ("" for none).
   std::string exchange(RawSipPeer& peer, const std::string& text)
   {
      // The peer must be connected already, because its local port goes into Via and Contact.
      // EXPECT is used since ASSERT cannot return from a function that gives back a string.
      EXPECT_TRUE(peer.send(fill(text, GetParam(), node.port, peer.localPort())));
      // An empty string is taken as "no answer within 800 ms".
      std::string answer = peer.receive(800ms);
      // A provisional answer first: the final one follows.
      while (statusOf(answer) == "100")
      {
         // The loop ends on silence too, since statusOf("") is "" and not "100". Only 100 is
         // skipped; another 1xx would be returned as the status.
         answer = peer.receive(800ms);
      }
      if (!answer.empty())
      {
         // Whatever the request carried, the answer names one dialog and
         // one transaction.
         for (const char* name : {"Call-ID", "From", "To", "CSeq"})
         {
            // For two_call_ids the request carries Call-ID twice, and an answer that copied both
            // would count 2 and fail here. This also runs for the probes, and it is the one check
            // on answers to kAnyWellFormed cases.
            EXPECT_EQ(headerCount(answer, name), 1) << name << " in\n" << answer;
         }
      }
      return statusOf(answer);
   }

   dum_review::ReviewNode node;
};

TEST_P(HostileRequestTest, EachRequestIsAnsweredSensiblyAndTheDumKeepsServing)
{
   // The cases run in table order against the same DUM, with a probe after each, so damage shows
   // up next to the case that did it.
   for (const HostileCase& c : hostileCases())
   {
      // Adds the case name to failures reported from inside exchange(), which does not know which
      // case it is sending.
      SCOPED_TRACE(c.name);
      RawSipPeer peer(GetParam());
      ASSERT_TRUE(peer.connectTo(static_cast<std::uint16_t>(node.port)));
      const std::string status = exchange(peer, c.text);
      // The special values are sorted out before the comparison with a number, because they are
      // not status codes: -1 as text would match no answer. kAnyWellFormed has an empty branch
      // since exchange() has already checked the headers.
      if (c.code == kRefusedOrDropped)
      {
         // status[0] is read only when status is not empty. "400" passes, while "200" and "500"
         // fail.
         EXPECT_TRUE(status.empty() || status[0] == '4') << "answered " << status;
      }
      else if (c.code == kAnyWellFormed)
      {
      }
      else if (c.code == kNoAnswer)
      {
         EXPECT_EQ(status, "");
      }
      else
      {
         EXPECT_EQ(status, std::to_string(c.code));
      }
      // Still serving, on a fresh socket (TCP may have closed the old one).
      RawSipPeer probe(GetParam());
      // A failed connect ends the whole test, not just this case: if the node no longer takes
      // connections, the remaining cases would tell nothing.
      ASSERT_TRUE(probe.connectTo(static_cast<std::uint16_t>(node.port)));
      // fill() gives the probe its own branch and Call-ID, so its 200 is an answer to a new
      // request and not a repeat of an earlier one.
      EXPECT_EQ(exchange(probe, options("")), "200") << "after " << c.name;
   }
   // Dialog sets may be taken down a little after the answer has gone out, so the count is polled,
   // by default for up to 5 s.
   EXPECT_TRUE(dum_review::waitUntil([&] { return node.dialogSets() == 0; }));
   // Read once, without polling: by now no request may still be waiting in the auth manager for a
   // credential.
   EXPECT_EQ(node.heldRequests(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Transports, HostileRequestTest,
                         ::testing::Values(PeerTransport::Udp, PeerTransport::Tcp),
                         [](const auto& info) {
                            // GoogleTest appends this to the test name, so it has to be unique and
                            // made of letters, digits or underscores.
                            return info.param == PeerTransport::Tcp ? "tcp" : "udp";
                         });

} // namespace
