// Remote descriptions come from SIP peers over the network. Hostile or broken
// SDP must be answered exactly once, within bounded time and memory, and must
// leave the connection as it was when refused.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>

#include "MediaTestSupport.h"

using namespace mediatest;
using namespace std::string_literals;

namespace {

// Adds nothing to FactoryTest; it gives these tests a suite of their own.
class HostileSdpTest : public FactoryTest {};

// Starting text for the mutator: a plain RTP phone offer with one audio line and no ICE.
const char kSeedAudio[] =
    "v=0\r\no=peer 1 1 IN IP4 10.0.0.5\r\ns=-\r\nc=IN IP4 10.0.0.5\r\nt=0 0\r\n"
    "m=audio 5004 RTP/AVP 0 8 101\r\na=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\na=sendrecv\r\n";

// Starting text with bundled audio and video, ICE credentials, a fingerprint and a candidate, so
// mutations reach those parsers as well.
const char kSeedWebrtc[] =
    "v=0\r\no=- 2 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1\r\na=msid-semantic: WMS\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111 126\r\nc=IN IP4 0.0.0.0\r\na=rtcp:9 IN IP4 0.0.0.0\r\n"
    "a=ice-ufrag:abcd\r\na=ice-pwd:abcdefghijklmnopqrstuvwx\r\na=fingerprint:sha-256 AB:CD\r\n"
    "a=setup:actpass\r\na=mid:0\r\na=sendrecv\r\na=rtcp-mux\r\na=rtpmap:111 opus/48000/2\r\n"
    "a=rtcp-fb:111 transport-cc\r\na=fmtp:111 minptime=10\r\na=rtpmap:126 telephone-event/8000\r\n"
    "a=candidate:1 1 udp 2122260223 10.0.0.5 5000 typ host generation 0\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=mid:1\r\na=sendrecv\r\na=rtcp-mux\r\n"
    "a=rtpmap:96 VP8/90000\r\na=rtcp-fb:96 nack\r\n";

// Starting text whose lines end in a bare line feed, with a crypto attribute and a video line
// rejected by port 0.
const char kSeedSdes[] =
    "v=0\no=x 3 3 IN IP4 192.0.2.10\ns=-\nt=0 0\nm=audio 4000 RTP/SAVP 9 0\nc=IN IP4 192.0.2.10\n"
    "b=AS:64\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n"
    "a=sendonly\nm=video 0 RTP/AVP 34\n";

// Reserves the full size up front, as the tests build texts of up to 200000 pieces. With n = 0 the
// result is empty.
std::string repeat(const std::string& piece, size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// Every answer of one request is counted; the first one fulfils the promise.
struct AnswerCount {
  std::atomic<int> answers{0};
  std::atomic<bool> ok{false};
  // A plain string: the first answer writes it before fulfilling the promise, and the tests read
  // it after answered() has returned, which orders the two.
  std::string error;
  std::promise<void> done;
};

// Starts the request and returns without waiting. Both callbacks share ownership of the counter,
// so an answer that comes after the test has let go of it still finds it alive.
std::shared_ptr<AnswerCount> setRemote(RTCPeerConnection& pc, const std::string& sdp, const std::string& type) {
  auto count = std::make_shared<AnswerCount>();
  pc.SetRemoteDescription(
      sdp, type,
      [count] {
        // The result is stored before the promise is fulfilled, so whoever waits on it sees the
        // final value.
        count->ok = true;
        // fetch_add returns the count from before, so only the first answer sees 0. Fulfilling a
        // promise twice would throw, and a surplus answer should be counted instead.
        if (count->answers.fetch_add(1) == 0) count->done.set_value();
      },
      [count](const char* e) {
        count->error = e;
        if (count->answers.fetch_add(1) == 0) count->done.set_value();
      });
  return count;
}

// Call it once per request, since a promise hands out its future only once and a second
// get_future() throws. Returns false if no answer came within ms milliseconds.
bool answered(const std::shared_ptr<AnswerCount>& c, int ms) {
  return c->done.get_future().wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}

TEST_F(HostileSdpTest, HostileRemoteOffersAreAnsweredQuicklyAndLeaveNoDamage) {
  struct Case {
    const char* name;
    std::string sdp;
    bool accepted;
    const char* errorPart;  // for refusals
  };
  // A valid session part ending in a line break, so that a case can append its media lines
  // directly.
  const std::string head = "v=0\r\no=x 1 1 IN IP4 10.0.0.5\r\ns=-\r\nc=IN IP4 10.0.0.5\r\nt=0 0\r\n";
  // The texts with a NUL use the s suffix, without which the string would end at the NUL. "40\0"
  // "00" is split because \000 would be read as a single escape. Port 65536 is one more than 16
  // bits hold, and the twenty-digit number does not fit 64 bits either. Junk that is merely
  // useless is accepted, while broken lines and an excessive number of media lines are refused.
  const Case cases[] = {
      {"empty", "", false, "Empty"},
      {"only blank lines", "\r\n\n\r\n", false, "Empty"},
      {"line without equals sign", head + "m=audio 4000 RTP/AVP 0\r\nhello\r\n", false, "Invalid line"},
      {"embedded NUL", head + "m=audio 4000 RTP/AVP 0\r\na=x\0y\r\n"s, true, ""},
      {"NUL inside the m= line", head + "m=audio 40\0" "00 RTP/AVP 0\r\n"s, false, "media line"},
      {"port beyond 16 bits", head + "m=audio 65536 RTP/AVP 0\r\n", false, "media line"},
      {"port of twenty digits", head + "m=audio 99999999999999999999 RTP/AVP 0\r\n", false, "media line"},
      {"negative port", head + "m=audio -1 RTP/AVP 0\r\n", false, "media line"},
      {"m= without protocol", head + "m=audio 4000\r\n", false, "media line"},
      {"m= without formats", head + "m=audio 4000 RTP/AVP\r\n", true, ""},
      {"huge rtpmap numbers", head + "m=audio 4000 RTP/AVP 96\r\na=rtpmap:96 PCMU/99999999999999999999/99999999\r\n",
       true, ""},
      {"payload types out of range", head + "m=audio 4000 RTP/AVP 128 999 -1 0x0 0\r\na=rtpmap:128 PCMU/8000\r\n",
       true, ""},
      {"very long line", head + "m=audio 4000 RTP/AVP 0\r\na=x:" + std::string(4 << 20, 'y') + "\r\n", true, ""},
      {"very many attribute lines", head + "m=audio 4000 RTP/AVP 0\r\n" + repeat("a=sendrecv\r\n", 200000), true, ""},
      {"many formats and rtpmaps", head + "m=audio 4000 RTP/AVP" + repeat(" 0 96", 20000) + "\r\n" +
                                       repeat("a=rtpmap:96 PCMU/8000\r\na=fmtp:96 x\r\n", 20000),
       true, ""},
      {"candidate garbage", head + "m=audio 4000 RTP/AVP 0\r\na=candidate:\r\na=candidate\r\n"
                                   "a=candidate:x 99999999999999999999 udp -5 :: 70000 typ\r\n",
       true, ""},
      {"thousands of media lines", head + repeat("m=audio 4000 RTP/AVP 0\r\n", 5000), false, "media lines"},
  };
  int handle = 700;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pc = makeConnection(0, handle++, nullptr);
    auto t = addAudio(*pc);
    // Taken with one local audio track in place; a refused offer must leave exactly this number.
    size_t before = pc->GetTransceivers().size();
    auto start = std::chrono::steady_clock::now();
    auto count = setRemote(*pc, c.sdp, "offer");
    // Two limits: without an answer in 5 seconds the test stops, while one that takes 2 seconds or
    // more is reported and the remaining cases still run.
    ASSERT_TRUE(answered(count, 5000)) << "not answered";
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LT(took.count(), 2000) << "slow";
    EXPECT_EQ(count->ok, c.accepted) << count->error;
    if (c.accepted) {
      // Signaling state 3 means a remote offer is pending, 1 a local one, and 0 is stable.
      EXPECT_EQ(pc->GetSignalingState(), 3);
      auto answer = run(createAnswer(*pc));
      EXPECT_TRUE(answer.ok) << answer.error;
      // The offers reach several megabytes (4 << 20 bytes in one line alone), so this bound shows
      // that their content is not echoed.
      EXPECT_LT(answer.sdp.size(), 64u * 1024) << "answer grows with the offer's junk";
    } else {
      EXPECT_NE(count->error.find(c.errorPart), std::string::npos) << count->error;
      EXPECT_EQ(pc->GetSignalingState(), 0);
      EXPECT_EQ(pc->GetTransceivers().size(), before) << "a refused offer left transceivers behind";
    }
    // Leaves time for a wrong second answer before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(count->answers, 1);
    pc->Close();
  }
}

TEST_F(HostileSdpTest, AnswersKeepOnlyValidDistinctPayloadTypes) {
  struct Case {
    const char* name;
    const char* mline;
    const char* rtpmaps;
    const char* expectedM;
  };
  // Numbers are compared by value and the first occurrence keeps its place: "0 0 8 0 8" becomes "0
  // 8", and "008 8" becomes "8". Types 128 and 200 go although their rtpmap names a codec.
  const Case cases[] = {
      {"repeated static types", "m=audio 4000 RTP/AVP 0 0 8 0 8", "", "m=audio 9 RTP/AVP 0 8"},
      {"repeated dynamic type", "m=audio 4000 RTP/AVP 96 96 0", "a=rtpmap:96 PCMA/8000\r\n", "m=audio 9 RTP/AVP 96 0"},
      {"types above 127 dropped", "m=audio 4000 RTP/AVP 128 200 0", "a=rtpmap:128 PCMA/8000\r\na=rtpmap:200 G722/8000\r\n",
       "m=audio 9 RTP/AVP 0"},
      {"leading zeros name one type", "m=audio 4000 RTP/AVP 008 8", "", "m=audio 9 RTP/AVP 8"},
  };
  int handle = 760;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pc = makeConnection(0, handle++, nullptr);
    addAudio(*pc);
    std::string sdp = std::string("v=0\r\no=x 1 1 IN IP4 10.0.0.5\r\ns=-\r\nc=IN IP4 10.0.0.5\r\nt=0 0\r\n") + c.mline +
                      "\r\n" + c.rtpmaps;
    ASSERT_TRUE(run(setDescription(*pc, false, sdp, "offer")).ok);
    auto answer = run(createAnswer(*pc));
    ASSERT_TRUE(answer.ok) << answer.error;
    auto lines = SdpLines::of(answer.sdp);
    ASSERT_EQ(lines.media.size(), 1u);
    // The first string of a media section is its m= line.
    EXPECT_EQ(lines.media[0][0], c.expectedM);
    pc->Close();
  }
}

TEST_F(HostileSdpTest, RefusedReofferLeavesTransceiversAndLinesAsTheyWere) {
  auto pc = makeConnection(0, 780, nullptr);
  addAudio(*pc);
  const std::string head = "v=0\r\no=x 1 1 IN IP4 10.0.0.5\r\ns=-\r\nc=IN IP4 10.0.0.5\r\nt=0 0\r\n";
  // Audio, a rejected audio line (no transceiver) and video.
  std::string offer = head + "m=audio 4000 RTP/AVP 0\r\na=mid:a\r\nm=audio 0 RTP/AVP 0\r\na=mid:r\r\n"
                             "m=video 4004 RTP/AVP 34\r\na=mid:v\r\n";
  ASSERT_TRUE(run(setDescription(*pc, false, offer, "offer")).ok);
  auto answer = run(createAnswer(*pc));
  ASSERT_TRUE(answer.ok);
  // Completes the exchange, so the refused offer below arrives in the stable state and has
  // something to damage.
  ASSERT_TRUE(run(setDescription(*pc, true, answer.sdp, "answer")).ok);
  auto before = pc->GetTransceivers();
  std::vector<std::string> mids;
  // The mids are copied as text, because a rewrite inside a transceiver would also show through
  // the pointers held in before.
  for (auto& t : before) mids.push_back(t->mid().std_string());
  // Line 0 gets another mid, line 1 comes back to life (a transceiver would be made for it),
  // line 2 changes its kind: the whole offer is refused.
  std::string refused = head + "m=audio 4000 RTP/AVP 0\r\na=mid:x\r\nm=audio 4002 RTP/AVP 0\r\na=mid:r\r\n"
                               "m=audio 4004 RTP/AVP 0\r\na=mid:v\r\n";
  auto o = run(setDescription(*pc, false, refused, "offer"));
  EXPECT_FALSE(o.ok);
  EXPECT_NE(o.error.find("changed"), std::string::npos) << o.error;
  EXPECT_EQ(pc->GetSignalingState(), 0);
  auto after = pc->GetTransceivers();
  ASSERT_EQ(after.size(), before.size()) << "a refused offer left a transceiver behind";
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i]->mid().std_string(), mids[i]) << "mid rewritten";
  // The connection still renegotiates with the lines it had.
  auto again = run(setDescription(*pc, false, offer, "offer"));
  EXPECT_TRUE(again.ok) << again.error;
  auto reanswer = run(createAnswer(*pc));
  ASSERT_TRUE(reanswer.ok);
  auto lines = SdpLines::of(reanswer.sdp);
  // The rejected audio line keeps its place in the answer, which is why video is still found at
  // index 2.
  ASSERT_EQ(lines.media.size(), 3u);
  EXPECT_TRUE(SdpLines::any(lines.media[0], "a=mid:a"));
  EXPECT_TRUE(SdpLines::any(lines.media[2], "a=mid:v"));
}

TEST_F(HostileSdpTest, RemoteAnswerMustKeepTheOfferedKindOfEachLine) {
  auto pc = makeConnection(0, 790, nullptr);
  addAudio(*pc);
  addVideo(*pc);
  auto offer = run(createOffer(*pc));
  ASSERT_TRUE(offer.ok);
  ASSERT_TRUE(run(setDescription(*pc, true, offer.sdp, "offer")).ok);
  const std::string head = "v=0\r\no=x 1 1 IN IP4 10.0.0.5\r\ns=-\r\nc=IN IP4 10.0.0.5\r\nt=0 0\r\n";
  const std::string audio = "m=audio 4000 RTP/AVP 0\r\n", video = "m=video 4002 RTP/AVP 96\r\na=rtpmap:96 VP8/90000\r\n";
  auto swapped = run(setDescription(*pc, false, head + video + audio, "answer"));
  EXPECT_FALSE(swapped.ok);
  EXPECT_NE(swapped.error.find("answers audio with video"), std::string::npos) << swapped.error;
  // The refusal leaves the local offer pending, so the correct answer can follow without a new
  // offer.
  EXPECT_EQ(pc->GetSignalingState(), 1);
  auto right = run(setDescription(*pc, false, head + audio + video, "answer"));
  EXPECT_TRUE(right.ok) << right.error;
  EXPECT_EQ(pc->GetSignalingState(), 0);
}

TEST_F(HostileSdpTest, RemoteCandidatesStayDistinctAndBoundedAcrossReoffers) {
  auto pc = makeConnection(0, 795, nullptr);
  addAudio(*pc);
  const std::string head = "v=0\r\no=x 1 1 IN IP4 10.0.0.5\r\ns=-\r\nc=IN IP4 10.0.0.5\r\nt=0 0\r\n"
                           "m=audio 4000 RTP/AVP 0\r\n";
  std::string three;
  // The three differ only in their address; foundation, priority and port are equal, so the
  // address has to count when duplicates are looked for.
  for (int i = 0; i < 3; ++i)
    three += "a=candidate:1 1 udp 2122260223 10.0.0." + std::to_string(i + 1) + " 4000 typ host\r\n";
  // The answer is created but not applied, so each round after the first replaces a remote offer
  // that is still pending. Simply appending would give 60 candidates.
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(run(setDescription(*pc, false, head + three, "offer")).ok);
    ASSERT_TRUE(run(createAnswer(*pc)).ok);
  }
  // Trickled again, a known candidate is taken and not kept twice; a new one is kept.
  EXPECT_TRUE(pc->AddCandidate("", 0, "candidate:1 1 udp 2122260223 10.0.0.1 4000 typ host"));
  EXPECT_TRUE(pc->AddCandidate("", 0, "candidate:1 1 udp 2122260223 10.0.0.9 4000 typ host"));
  EXPECT_EQ(tovrinmedia_test::remoteCandidateCount(795), 4u) << "re-offers piled up the same candidates";
  std::string many;
  for (int i = 0; i < 5000; ++i)
    many += "a=candidate:" + std::to_string(i) + " 1 udp 1 10.1." + std::to_string(i / 250) + "." +
            std::to_string(i % 250) + " 4000 typ host\r\n";
  ASSERT_TRUE(run(setDescription(*pc, false, head + many, "offer")).ok);
  // An offer with too many candidates is still accepted; only the number kept is limited.
  EXPECT_LE(tovrinmedia_test::remoteCandidateCount(795), 1024u);
}

// A deterministic mutator over the seeds: lines dropped, repeated, swapped and cut, bytes
// replaced (NUL, line ends, '='), numbers made huge, garbage candidates and extra m= lines.
std::string mutate(std::mt19937& rng, const std::string& seed) {
  // Each entry keeps its line end, so joining the entries restores the seed, whether it uses CRLF
  // or a bare line feed.
  std::vector<std::string> lines;
  {
    std::string line;
    for (char ch : seed) {
      line += ch;
      if (ch == '\n') {
        lines.push_back(line);
        line.clear();
      }
    }
    if (!line.empty()) lines.push_back(line);
  }
  // Random index from 0 to n - 1. Zero is handled apart because n - 1 would wrap around to the
  // largest size_t.
  auto pick = [&](size_t n) { return n == 0 ? size_t(0) : std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  static const char* const kPieces[] = {
      "a=candidate:tovrin_no_ice 1 UDP 555 10.0.0.5 5004 typ host ufrag X network-id \r\n",
      "a=candidate:1 1 udp 99999999999 ::1 99999 typ\r\n", "a=candidate:\r\n", "m=audio 1 RTP/AVP 0\r\n",
      "m=video 2 RTP/AVP 96\r\n", "a=rtpmap:96 VP8/90000\r\n", "a=rtpmap:0 PCMU/0/0\r\n", "a=mid:0\r\n",
      "a=group:BUNDLE 0 0 0 x\r\n", "a=ice-ufrag:\r\n", "a=ice-pwd:==\r\n", "a=crypto:1 AES_CM_128_HMAC_SHA1_80\r\n",
      "a=setup:active\r\n", "a=inactive\r\n", "b=AS:99999999999999999999\r\n", "c=\r\n", "=\r\n", "m=\r\n",
      "a=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level\r\n", "a=rtcp-fb:* nack\r\n"};
  static const char kBytes[] = {'\0', '\r', '\n', '=', ' ', ':', '/', '9', '-', '\xff'};
  // One to six steps, each working on the result of those before it, so the list may already be
  // empty or hold cut lines.
  int steps = 1 + static_cast<int>(pick(6));
  for (int s = 0; s < steps; ++s) {
    switch (pick(8)) {
      case 0:
        if (!lines.empty()) lines.erase(lines.begin() + pick(lines.size()));
        break;
      case 1:
        if (!lines.empty()) {
          // A copy, because the insertion below can move the vector's storage.
          auto l = lines[pick(lines.size())];
          lines.insert(lines.begin() + pick(lines.size() + 1), 1 + pick(300), l);
        }
        break;
      case 2:
        if (lines.size() > 1) std::swap(lines[pick(lines.size())], lines[pick(lines.size())]);
        break;
      case 3:
        if (!lines.empty()) {
          auto& l = lines[pick(lines.size())];
          // Any length from nothing to the whole line. A cut line loses its line end and runs into
          // the next one.
          l = l.substr(0, pick(l.size() + 1));
        }
        break;
      case 4:
        if (!lines.empty()) {
          auto& l = lines[pick(lines.size())];
          // The byte hit may be the line feed itself, which also joins two lines. Lines emptied by
          // an earlier cut are skipped.
          if (!l.empty()) l[pick(l.size())] = kBytes[pick(sizeof kBytes)];
        }
        break;
      case 5:
        if (!lines.empty()) {
          auto& l = lines[pick(lines.size())];
          auto at = l.find_first_of("0123456789");
          // Goes in front of the first digit, so a port 4000 becomes -4000 or a number of 24
          // digits.
          if (at != std::string::npos) l.insert(at, pick(2) ? "99999999999999999999" : "-");
        }
        break;
      case 6:
        lines.insert(lines.begin() + pick(lines.size() + 1), 1 + pick(3), kPieces[pick(std::size(kPieces))]);
        break;
      default:
        // Appended behind the line end, so the filler usually lands at the start of the following
        // line.
        if (!lines.empty()) lines[pick(lines.size())] += std::string(pick(2) ? 1 : 5000, 'x');
        break;
    }
  }
  std::string out;
  for (auto& l : lines) out += l;
  return out;
}

TEST_F(HostileSdpTest, MutatedRemoteOffersAreEachAnsweredOnce) {
  const std::string seeds[] = {kSeedAudio, kSeedWebrtc, kSeedSdes};
  // A fixed seed, so a failing iteration can be repeated with the same standard library.
  std::mt19937 rng(20261219);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<std::shared_ptr<AnswerCount>> requests;
  scoped_refptr<RTCPeerConnection> pc;
  int handle = 800, accepted = 0, iterations = 0;
  // Stops after 2000 rounds or 20 seconds, whichever comes first; iterations holds the number
  // really run, for the ratio checks at the end.
  for (int i = 0; i < 2000 && std::chrono::steady_clock::now() < deadline; ++i, ++iterations) {
    // A connection takes 25 descriptions in a row, so later ones meet the state left by earlier
    // ones. At i = 0, 25, 50 the first argument is 0, 1, 2, and every second connection has a
    // local audio track.
    if (i % 25 == 0) {
      if (pc) pc->Close();
      pc = makeConnection(i % 3, handle++, nullptr);
      if (i % 2) addAudio(*pc);
    }
    const std::string sdp = mutate(rng, seeds[i % std::size(seeds)]);
    // Every tenth text is passed as an answer, although this test never makes an offer of its own.
    auto count = setRemote(*pc, sdp, i % 10 == 9 ? "answer" : "offer");
    ASSERT_TRUE(answered(count, 5000)) << "not answered: iteration " << i << "\n" << sdp.substr(0, 2000);
    requests.push_back(count);
    if (count->ok) {
      ++accepted;
      // Whatever was accepted must also be answerable.
      auto answer = run(createAnswer(*pc));
      ASSERT_TRUE(answer.ok) << answer.error << "\n" << sdp.substr(0, 2000);
    }
  }
  // Late second answers would show up here.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Counts are checked again for the whole run, since an extra answer may arrive long after its
  // request.
  for (size_t i = 0; i < requests.size(); ++i) ASSERT_EQ(requests[i]->answers, 1) << "request " << i;
  // Guards the test itself: if nearly everything or nothing were refused, the mutations would
  // exercise only one of the two paths. After 2000 rounds more than 200 must have been accepted.
  EXPECT_GT(accepted, iterations / 10) << "the mutator rarely leaves a usable offer";
  EXPECT_LT(accepted, iterations) << "the mutator never breaks an offer";
}

}  // namespace
