// Offers and answers of the peer connection, checked line by line against the
// offer/answer rules (RFC 3264), ICE attributes (RFC 8839), SDES (RFC 4568),
// fingerprints (RFC 8122), rtcp-mux and BUNDLE.

#include <gtest/gtest.h>

#include "MediaTestSupport.h"

using namespace mediatest;

namespace {

// Expectations per line: patterns that must match some line of the section, and ones that must not.
struct LineCheck {
  // Patterns are tried independently of each other: the order of the lines is not checked, and a
  // line that appears twice is not noticed.
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

// The lines vector holds one entry per media section, in SDP order. Its size is also the asserted
// number of sections, so a section with nothing to check still needs an empty entry.
struct OfferCase {
  const char* name;
  int srtpMode;
  bool audio, video;
  const char* audioLetters;
  // Becomes the OfferToReceiveVideo constraint. With true and no video track the offer must still
  // gain a video section, marked recvonly.
  bool offerToReceiveVideo;
  LineCheck session;
  std::vector<LineCheck> lines;
};

// Whole-line matching makes the lengths exact. Each character carries 6 bits, so 4 give the 24
// bits and 24 give 144 bits, above the 128 that ICE demands at least for the fragment and the
// password.
const char* kIce[] = {"a=ice-ufrag:[A-Za-z0-9+/]{4}", "a=ice-pwd:[A-Za-z0-9+/]{24}", "a=ice-options:trickle"};
// A SHA-256 digest has 32 bytes: 31 pairs with a colon and a last one without, 95 characters in
// all. Lower-case hex would not match.
const std::string kFingerprint = "a=fingerprint:sha-256 ([0-9A-F]{2}:){31}[0-9A-F]{2}";

// Takes the list by value, so the shared patterns can be extended for one case without changing
// them for the others.
std::vector<std::string> with(std::vector<std::string> v, std::initializer_list<const char*> more) {
  v.insert(v.end(), more.begin(), more.end());
  return v;
}
std::vector<std::string> common() {
  return {kIce[0], kIce[1], kIce[2], "c=IN IP4 0.0.0.0", "a=rtcp:9 IN IP4 0.0.0.0", "a=rtcp-mux", "a=sendrecv"};
}

// The 40 characters after inline: are the base64 form of 30 bytes, a 16-byte key and a 14-byte
// salt, since 30 * 8 / 6 = 40. In ReceiveVideoWithoutCamera one track still leads to two sections;
// the second sends nothing, so it must have neither a=ssrc nor a=msid. Cases that only care about
// one feature leave the session check empty.
const OfferCase kOffers[] = {
    {"AudioOnlyPlain", 0, true, false, "", false,
     {{"v=0", "o=- [0-9]+ [0-9]+ IN IP4 127\\.0\\.0\\.1", "s=-", "t=0 0", "a=group:BUNDLE 0", "a=msid-semantic: WMS",
       "a=extmap-allow-mixed"},
      {}},
     {{with(common(), {"m=audio 9 RTP/AVPF 111 9 0 8 13 110 126", "a=mid:0", "a=rtpmap:111 opus/48000/2",
                       "a=fmtp:111 minptime=10;useinbandfec=1", "a=rtcp-fb:111 transport-cc", "a=rtpmap:0 PCMU/8000",
                       "a=rtpmap:126 telephone-event/8000", "a=ssrc:[0-9]+ cname:.+", "a=msid:- tovrinAudio"}),
       {"a=crypto:.*", "a=fingerprint:.*", "a=setup:.*"}}}},
    {"AudioVideoDtls", 2, true, true, "", false,
     {{"a=group:BUNDLE 0 1"}, {}},
     {{with(common(), {"m=audio 9 UDP/TLS/RTP/SAVPF .*", "a=mid:0", "a=setup:actpass"}), {"a=crypto:.*"}},
      {with(common(), {"m=video 9 UDP/TLS/RTP/SAVPF 96 102", "a=mid:1", "a=setup:actpass", "a=rtpmap:96 VP8/90000",
                       "a=rtcp-fb:96 goog-remb", "a=rtcp-fb:96 transport-cc", "a=rtcp-fb:96 ccm fir",
                       "a=rtcp-fb:96 nack", "a=rtcp-fb:96 nack pli", "a=rtpmap:102 H264/90000", "a=rtcp-rsize"}),
       {"a=rtpmap:.* telephone-event/.*"}}}},
    {"AudioSdes", 1, true, false, "", false,
     {{}, {}},
     {{with(common(), {"m=audio 9 RTP/SAVPF .*", "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:[A-Za-z0-9+/]{40}",
                       "a=crypto:2 AES_CM_128_HMAC_SHA1_32 inline:[A-Za-z0-9+/]{40}"}),
       {"a=fingerprint:.*"}}}},
    {"CodecLettersChooseAndOrder", 0, true, false, "GFH", false,
     {{}, {}},
     {{{"m=audio 9 RTP/AVPF 8 0 126", "a=rtpmap:8 PCMA/8000", "a=rtpmap:0 PCMU/8000", "a=rtpmap:126 telephone-event/8000"},
       {"a=rtpmap:111 .*", "a=rtpmap:110 .*"}}}},
    {"ReceiveVideoWithoutCamera", 0, true, false, "", true,
     {{"a=group:BUNDLE 0 1"}, {}},
     {{{"m=audio .*", "a=sendrecv"}, {}},
      {{"m=video 9 RTP/AVPF 96 102", "a=mid:1", "a=recvonly"}, {"a=ssrc:.*", "a=msid:.*"}}}},
};

// Uses EXPECT throughout, so one run lists all the mismatches of a section, each with the full
// SDP.
void checkSection(const std::vector<std::string>& lines, const LineCheck& check, const std::string& where,
                  const std::string& sdp) {
  for (auto& p : check.present) EXPECT_TRUE(SdpLines::any(lines, p)) << where << " lacks " << p << "\n" << sdp;
  for (auto& p : check.absent) EXPECT_FALSE(SdpLines::any(lines, p)) << where << " has " << p << "\n" << sdp;
}

// gtest finds this by argument-dependent lookup, so it must stay in the same namespace as
// OfferCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const OfferCase& c, std::ostream* os) { *os << c.name; }

// The parameter comes in through a second base class, which leaves FactoryTest usable for plain
// TEST_F tests too.
class OfferSdpTest : public FactoryTest, public ::testing::WithParamInterface<OfferCase> {};

TEST_P(OfferSdpTest, OfferCarriesTheExpectedLines) {
  const auto& c = GetParam();
  auto pc = makeConnection(c.srtpMode, 1, nullptr);
  if (c.audio) addAudio(*pc, c.audioLetters);
  if (c.video) addVideo(*pc);
  auto constraints = RTCMediaConstraints::Create();
  constraints->AddMandatoryConstraint("OfferToReceiveAudio", "true");
  // A value of "false" only means that no extra receiving section is requested. AudioVideoDtls
  // passes it together with a video track and still expects that section to be sendrecv.
  constraints->AddMandatoryConstraint("OfferToReceiveVideo", c.offerToReceiveVideo ? "true" : "false");
  auto offer = run(createOffer(*pc, constraints));
  ASSERT_TRUE(offer.ok) << offer.error;
  EXPECT_EQ(offer.type, "offer");
  // Checked on the raw text, because SdpLines::of() strips the CR and would hide its absence.
  EXPECT_NE(offer.sdp.find("\r\n"), std::string::npos) << "lines end in CRLF";
  auto sdp = SdpLines::of(offer.sdp);
  checkSection(sdp.session, c.session, "session", offer.sdp);
  // Has to be fatal: the loop below indexes sdp.media by the expected count.
  ASSERT_EQ(sdp.media.size(), c.lines.size()) << offer.sdp;
  for (size_t i = 0; i < c.lines.size(); ++i)
    checkSection(sdp.media[i], c.lines[i], "line " + std::to_string(i), offer.sdp);
  // Every line of an offer carries the same credentials, and DTLS lines the factory's one certificate.
  if (sdp.media.size() == 2) {
    // The whole attribute lines are compared. If neither section has the attribute, both strings
    // stay empty and count as equal, which is how the fingerprint passes in a case without DTLS.
    for (const char* attr : {"a=ice-ufrag:.*", "a=ice-pwd:.*", "a=fingerprint:.*"}) {
      std::regex re(attr);
      std::string first, second;
      for (auto& l : sdp.media[0])
        if (std::regex_match(l, re)) first = l;
      for (auto& l : sdp.media[1])
        if (std::regex_match(l, re)) second = l;
      EXPECT_EQ(first, second) << attr;
    }
  }
  // The offer is accepted back as the local description.
  auto set = run(setDescription(*pc, true, offer.sdp, "offer"));
  EXPECT_TRUE(set.ok) << set.error;
  // The state numbers used in these tests are 1 after a local offer, 3 after a remote offer and 0
  // once an answer has completed the exchange.
  EXPECT_EQ(pc->GetSignalingState(), 1);
}

// The names become part of the test names, so each must be unique within its table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, OfferSdpTest, ::testing::ValuesIn(kOffers),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- answers to remote offers

const char* kSipAudioOffer =
    "v=0\r\no=peer 1 1 IN IP4 192.0.2.10\r\ns=call\r\nc=IN IP4 192.0.2.10\r\nt=0 0\r\n"
    "m=audio 4000 RTP/AVP 0 8 101\r\na=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\na=sendrecv\r\n";

// The offer is a std::string because several cases build theirs by editing or extending a shared
// text. There are no track flags: the test adds one microphone track whatever the offer contains.
struct AnswerCase {
  const char* name;
  int srtpMode;
  std::string remoteOffer;
  LineCheck session;
  std::vector<LineCheck> lines;
};

// Changes the first occurrence only and returns the text unmodified if there is none, so a
// misspelt search text would silently test the original offer.
std::string replace(std::string s, const std::string& from, const std::string& to) {
  auto p = s.find(from);
  if (p != std::string::npos) s.replace(p, from.size(), to);
  return s;
}

const std::string kWebrtcOffer =
    "v=0\r\no=- 99 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE a v\r\na=extmap-allow-mixed\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111 0 126\r\nc=IN IP4 0.0.0.0\r\na=rtcp:9 IN IP4 0.0.0.0\r\n"
    "a=ice-ufrag:abcd\r\na=ice-pwd:abcdefghijklmnopqrstuvwx\r\na=ice-options:trickle\r\n"
    "a=fingerprint:sha-256 00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF\r\n"
    "a=setup:actpass\r\na=mid:a\r\na=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level\r\n"
    "a=extmap:7 urn:example:unknown\r\na=sendrecv\r\na=rtcp-mux\r\n"
    "a=rtpmap:111 opus/48000/2\r\na=rtcp-fb:111 transport-cc\r\na=rtcp-fb:111 unknown-fb\r\n"
    "a=rtpmap:0 PCMU/8000\r\na=rtpmap:126 telephone-event/8000\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=ice-ufrag:abcd\r\na=ice-pwd:abcdefghijklmnopqrstuvwx\r\n"
    "a=fingerprint:sha-256 00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF\r\n"
    "a=setup:actpass\r\na=mid:v\r\na=sendrecv\r\na=rtcp-mux\r\na=rtpmap:96 VP8/90000\r\na=rtcp-fb:96 nack pli\r\n";

// Each answer mirrors its offer: sendonly becomes recvonly, recvonly becomes sendonly, inactive
// stays inactive, and actpass is answered with active. A held line keeps port 9, whereas a refused
// line gets port 0 but stays in its place, so four offered lines give four answered ones. An offer
// without mid, rtcp-mux or ICE gets none of them back. The SDES answer repeats the offered tag 3
// and its suite, but the absent pattern insists on a key of its own.
const AnswerCase kAnswers[] = {
    {"SipPeerWithoutIce", 0, kSipAudioOffer,
     {{"v=0", "s=-"}, {"a=group:.*"}},
     {{{"m=audio 9 RTP/AVP 0 8 101", "a=rtpmap:0 PCMU/8000", "a=rtpmap:8 PCMA/8000", "a=rtpmap:101 telephone-event/8000",
        "a=sendrecv", "c=IN IP4 0.0.0.0"},
       {"a=mid:.*", "a=rtcp-mux", "a=ice-ufrag:.*", "a=ice-pwd:.*", "a=crypto:.*", "a=fingerprint:.*"}}}},
    {"WebrtcPeerBundleDtls", 2, kWebrtcOffer,
     {{"a=group:BUNDLE a v", "a=extmap-allow-mixed"}, {}},
     {{{"m=audio 9 UDP/TLS/RTP/SAVPF 111 0 126", "a=mid:a", "a=rtcp-mux", "a=setup:active", kFingerprint, kIce[0],
        kIce[1], "a=rtcp-fb:111 transport-cc", "a=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level"},
       {"a=rtcp-fb:111 unknown-fb", "a=extmap:7 .*", "a=setup:actpass"}},
      // No camera track: the video line is received only.
      {{"m=video 9 UDP/TLS/RTP/SAVPF 96", "a=mid:v", "a=recvonly", "a=rtcp-fb:96 nack pli"}, {"a=ssrc:.*"}}}},
    {"SdesAnswerTakesTheOfferedTag", 1,
     replace(kSipAudioOffer, "m=audio 4000 RTP/AVP 0 8 101\r\n",
             "m=audio 4000 RTP/SAVP 0 8 101\r\na=crypto:3 AES_CM_128_HMAC_SHA1_32 inline:"
             "WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz\r\n"),
     {{}, {}},
     {{{"m=audio 9 RTP/SAVP 0 8 101", "a=crypto:3 AES_CM_128_HMAC_SHA1_32 inline:[A-Za-z0-9+/]{40}"},
       {"a=crypto:3 .*WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz", "a=crypto:1 .*"}}}},
    {"RejectedAndUnsupportedLines", 0,
     std::string(kSipAudioOffer) + "m=video 0 RTP/AVP 96\r\na=rtpmap:96 VP8/90000\r\n" +
         "m=application 5000 UDP/BFCP *\r\n" + "m=audio 4002 RTP/AVP 18\r\na=rtpmap:18 G729/8000\r\n",
     {{}, {}},
     {{{"m=audio 9 RTP/AVP 0 8 101"}, {}},
      {{"m=video 0 RTP/AVP 96", "a=inactive"}, {}},
      {{"m=application 0 UDP/BFCP \\*", "a=inactive"}, {}},
      {{"m=audio 0 RTP/AVP 18", "a=inactive"}, {"a=rtpmap:.*"}}}},
    {"RemoteHoldSendonly", 0, replace(kSipAudioOffer, "a=sendrecv", "a=sendonly"),
     {{}, {}},
     {{{"a=recvonly"}, {"a=sendrecv", "a=ssrc:.*"}}}},
    {"RemoteHoldInactive", 0, replace(kSipAudioOffer, "a=sendrecv", "a=inactive"),
     {{}, {}},
     {{{"a=inactive", "m=audio 9 .*"}, {"a=sendrecv"}}}},
    {"RemoteRecvonly", 0, replace(kSipAudioOffer, "a=sendrecv", "a=recvonly"),
     {{}, {}},
     {{{"a=sendonly", "a=ssrc:[0-9]+ cname:.+"}, {"a=sendrecv"}}}},
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class AnswerSdpTest : public FactoryTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerSdpTest, AnswerFollowsTheOffer) {
  const auto& c = GetParam();
  auto pc = makeConnection(c.srtpMode, 2, nullptr);
  // The answering side adds its microphone track first; the remote offer adopts it.
  auto track = factory->CreateAudioTrack(factory->CreateAudioSource(1, 1), "tovrinAudio");
  // An empty stream list is enough here. This track is why audio can be answered as sendrecv,
  // while the video section, with nothing to send, can only be recvonly.
  ASSERT_TRUE(pc->AddTrack(track, {}));
  auto remote = run(setDescription(*pc, false, c.remoteOffer, "offer"));
  ASSERT_TRUE(remote.ok) << remote.error;
  EXPECT_EQ(pc->GetSignalingState(), 3);
  auto answer = run(createAnswer(*pc));
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.type, "answer");
  auto sdp = SdpLines::of(answer.sdp);
  checkSection(sdp.session, c.session, "session", answer.sdp);
  // An answer must have as many media lines as the offer, refused ones included, so a dropped line
  // fails here before the sections are compared by index.
  ASSERT_EQ(sdp.media.size(), c.lines.size()) << answer.sdp;
  for (size_t i = 0; i < c.lines.size(); ++i)
    checkSection(sdp.media[i], c.lines[i], "line " + std::to_string(i), answer.sdp);
  // The AddTrack transceiver took the first audio line.
  auto transceivers = pc->GetTransceivers();
  ASSERT_FALSE(transceivers.empty());
  EXPECT_EQ(transceivers[0]->GetSender()->SenderTrackText().std_string(), "tovrinAudio");
  // Holds even for the SIP offers that carry no a=mid: the transceiver gets a mid internally
  // although the answer must not show one.
  EXPECT_FALSE(transceivers[0]->mid().std_string().empty());
  // The unedited answer is applied as the local description, which completes the exchange and
  // brings the state from 3 back to 0.
  auto set = run(setDescription(*pc, true, answer.sdp, "answer"));
  EXPECT_TRUE(set.ok) << set.error;
  EXPECT_EQ(pc->GetSignalingState(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, AnswerSdpTest, ::testing::ValuesIn(kAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- whole exchanges and refusals

class NegotiationTest : public FactoryTest {};

TEST_F(NegotiationTest, TwoConnectionsNegotiateAndRenegotiateHold) {
  // Declared in the test body, so they detach when it ends, before TearDown() closes the
  // connections.
  RecordingObserver aObs, bObs;
  // Both sides use mode 1, so keys travel in a=crypto lines and the answer can be checked for the
  // chosen one.
  auto a = makeConnection(1, 10, &aObs);
  auto b = makeConnection(1, 11, &bObs);
  addAudio(*a);
  auto offer = run(createOffer(*a));
  ASSERT_TRUE(offer.ok);
  // The offering side must apply its own offer before it can take the answer; in the stable state
  // a remote answer is refused.
  ASSERT_TRUE(run(setDescription(*a, true, offer.sdp, "offer")).ok);
  auto track = factory->CreateAudioTrack(factory->CreateAudioSource(1, 1), "tovrinAudio");
  // Added before the remote offer is applied, so the offered audio line adopts this track and the
  // answer can be sendrecv.
  b->AddTrack(track, {});
  ASSERT_TRUE(run(setDescription(*b, false, offer.sdp, "offer")).ok);
  auto answer = run(createAnswer(*b));
  ASSERT_TRUE(answer.ok);
  auto lines = SdpLines::of(answer.sdp);
  ASSERT_EQ(lines.media.size(), 1u);
  // An SDES offer lists two suites under tags 1 and 2; the answer picks the first one.
  EXPECT_TRUE(SdpLines::any(lines.media[0], "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:[A-Za-z0-9+/]{40}")) << answer.sdp;
  ASSERT_TRUE(run(setDescription(*b, true, answer.sdp, "answer")).ok);
  ASSERT_TRUE(run(setDescription(*a, false, answer.sdp, "answer")).ok);
  EXPECT_EQ(a->GetSignalingState(), 0);
  // Here 0 stands for sendrecv. The value describes the negotiated result, so it is read only
  // after the answer has been applied on this side.
  EXPECT_EQ(a->GetTransceivers()[0]->current_direction(), 0);

  // Hold: the local description's direction is authoritative; the mid and credentials stay.
  auto reoffer = run(createOffer(*a));
  ASSERT_TRUE(reoffer.ok);
  auto first = SdpLines::of(offer.sdp), again = SdpLines::of(reoffer.sdp);
  // New ICE credentials in a later offer would signal an ICE restart, and another mid would no
  // longer refer to the same line, so all three attributes must survive the second offer.
  for (const char* attr : {"a=ice-ufrag:.*", "a=ice-pwd:.*", "a=mid:.*"}) {
    std::regex re(attr);
    std::string x, y;
    for (auto& l : first.media[0])
      if (std::regex_match(l, re)) x = l;
    for (auto& l : again.media[0])
      if (std::regex_match(l, re)) y = l;
    EXPECT_EQ(x, y) << attr;
  }
  // The hold is made by editing the SDP text and not through the transceiver, so a local
  // description that differs from the created offer in its direction has to be accepted. With a
  // single audio section, replacing the first match covers the whole offer.
  std::string held = replace(reoffer.sdp, "a=sendrecv", "a=sendonly");
  ASSERT_TRUE(run(setDescription(*a, true, held, "offer")).ok);
  ASSERT_TRUE(run(setDescription(*b, false, held, "offer")).ok);
  auto holdAnswer = run(createAnswer(*b));
  ASSERT_TRUE(holdAnswer.ok);
  EXPECT_TRUE(SdpLines::any(SdpLines::of(holdAnswer.sdp).media[0], "a=recvonly")) << holdAnswer.sdp;
  ASSERT_TRUE(run(setDescription(*a, false, holdAnswer.sdp, "answer")).ok);
  EXPECT_EQ(a->GetTransceivers()[0]->current_direction(), 1);  // sendonly

  // Every signalling change was reported, in order.
  ASSERT_TRUE(aObs.waitUntil([&] { return aObs.signaling.size() >= 4; }));
  // Two rounds of local offer (1) and remote answer (0) give 1, 0, 1, 0. The wait comes first
  // because a request can be answered before the observer has recorded the matching change.
  EXPECT_EQ(aObs.signaling, (std::vector<int>{1, 0, 1, 0}));
}

TEST_F(NegotiationTest, RequestsInTheWrongStateOrWithBadInputFail) {
  auto pc = makeConnection(0, 20, nullptr);
  addAudio(*pc);
  // The request is stored as a function so that it starts only when its turn comes, after the step
  // before it has been checked. errorPart is a fragment to be found in the message, not the full
  // text.
  struct Step {
    const char* what;
    std::function<Outcome()> run;
    const char* errorPart;
  };
  // All steps begin and must end in state 0, so none depends on its neighbours. The same valid SIP
  // text serves as an answer, as a local offer and with an unknown type, which shows that it is
  // the state or the type that is refused and not the SDP.
  const Step steps[] = {
      {"answer before any remote offer", [&] { return run(createAnswer(*pc)); }, "SetRemoteDescription"},
      {"remote answer in stable", [&] { return run(setDescription(*pc, false, kSipAudioOffer, "answer")); }, "wrong state"},
      {"local offer never created", [&] { return run(setDescription(*pc, true, kSipAudioOffer, "offer")); }, "no offer"},
      {"garbage remote", [&] { return run(setDescription(*pc, false, "hello world", "offer")); }, "v="},
      {"bad media port", [&] { return run(setDescription(*pc, false, "v=0\r\nm=audio x RTP/AVP 0\r\n", "offer")); },
       "media line"},
      {"unknown type", [&] { return run(setDescription(*pc, false, kSipAudioOffer, "rollback")); }, "unsupported type"},
  };
  for (const auto& s : steps) {
    auto o = s.run();
    EXPECT_FALSE(o.ok) << s.what;
    EXPECT_NE(o.error.find(s.errorPart), std::string::npos) << s.what << ": " << o.error;
    // Checked after each step, since a state change left by one refusal would make the next step
    // fail for the wrong reason.
    EXPECT_EQ(pc->GetSignalingState(), 0) << s.what << " changed the state";
  }
  // After a refusal the connection still works.
  auto offer = run(createOffer(*pc));
  ASSERT_TRUE(offer.ok);
  // An answer with another number of lines is refused; the right one is taken.
  ASSERT_TRUE(run(setDescription(*pc, true, offer.sdp, "offer")).ok);
  // The offer has one audio line and this answer has two.
  auto twoLines = std::string(kSipAudioOffer) + "m=audio 4002 RTP/AVP 0\r\n";
  auto wrong = run(setDescription(*pc, false, twoLines, "answer"));
  EXPECT_FALSE(wrong.ok);
  // The refused answer leaves the local offer pending, so the state is still 1 and the next call
  // can complete the exchange. That answer has no ICE attributes although the offer had them, and
  // it is accepted all the same.
  EXPECT_EQ(pc->GetSignalingState(), 1);
  EXPECT_TRUE(run(setDescription(*pc, false, kSipAudioOffer, "answer")).ok);
}

TEST_F(NegotiationTest, TolerantOfSipPeerQuirks) {
  // Static, so the handler can reach both without capturing anything and they outlive the test
  // body. Because they also keep their contents between repeated runs, the lines are cleared
  // before the handler is installed.
  static std::mutex logMutex;
  static std::vector<std::string> logLines;
  logLines.clear();
  LibWebRTC::SetLogMessageHandler(
      [](int, const portable::string text) {
        std::lock_guard<std::mutex> lock(logMutex);
        logLines.push_back(text.std_string());
      },
      kVerbose);
  RecordingObserver obs;
  auto pc = makeConnection(0, 30, &obs);
  auto track = factory->CreateAudioTrack(factory->CreateAudioSource(1, 1), "tovrinAudio");
  pc->AddTrack(track, {});
  // LF line ends, b=AS, an rtcp attribute, a short post-restart password and a foundation with '_'.
  std::string offer =
      "v=0\no=x 1 1 IN IP4 10.0.0.5\ns=-\nc=IN IP4 10.0.0.5\nt=0 0\n\n"
      "m=audio 5004 RTP/AVP 8 101\nb=AS:64\na=rtcp:5005\na=rtpmap:101 telephone-event/8000\n"
      "a=ice-ufrag:Ab1c\na=ice-pwd:Zm9vYmFyYmF6==\n"
      "a=candidate:tovrin_no_ice 1 UDP 555 10.0.0.5 5004 typ host ufrag Ab1c network-id \n";
  // The text also has a blank line before the m= line, which must not end or break the parsing.
  auto set = run(setDescription(*pc, false, offer, "offer"));
  ASSERT_TRUE(set.ok) << set.error;
  // An empty mid leaves the choice of line to the index. The odd foundation and the empty
  // network-id occur here a second time, which matters for the log check at the end. The next call
  // names mid "0", although the offer has no a=mid, and uses an IPv6 address. The refused ones
  // point to index 5 with only one line present, stop after the transport, or use port 99999,
  // above the limit of 65535.
  EXPECT_TRUE(pc->AddCandidate("", 0, "candidate:tovrin_no_ice 2 UDP 555 10.0.0.5 5005 typ host ufrag Ab1c network-id "));
  EXPECT_TRUE(pc->AddCandidate("0", 0, "candidate:1 1 udp 2122260223 ::1 6000 typ host generation 0"));
  EXPECT_FALSE(pc->AddCandidate("", 5, "candidate:1 1 udp 1 10.0.0.5 5004 typ host")) << "no such line";
  EXPECT_FALSE(pc->AddCandidate("", 0, "candidate:1 1 udp")) << "truncated";
  EXPECT_FALSE(pc->AddCandidate("", 0, "candidate:1 1 udp 1 10.0.0.5 99999 typ host")) << "bad port";
  auto answer = run(createAnswer(*pc));
  ASSERT_TRUE(answer.ok) << answer.error;
  auto lines = SdpLines::of(answer.sdp);
  ASSERT_EQ(lines.media.size(), 1u);
  // The profile and the payload order are those of the offer, while the port is the placeholder 9.
  EXPECT_TRUE(SdpLines::any(lines.media[0], "m=audio 9 RTP/AVP 8 101")) << answer.sdp;
  // The counterpart of the SipPeerWithoutIce case: ICE attributes appear in the answer because the
  // offer had some, even with its short password.
  EXPECT_TRUE(SdpLines::any(lines.media[0], "a=ice-ufrag:[A-Za-z0-9+/]{4}")) << "the offer has ICE";
  // Done before the lock is taken, because the handler locks the same mutex.
  LibWebRTC::RemoveLogMessageHandler();
  // Each tolerated deviation is logged, once.
  std::lock_guard<std::mutex> lock(logMutex);
  for (const char* part : {"ice-pwd of 14 characters", "foundation 'tovrin_no_ice'", "empty network-id"}) {
    int n = 0;
    for (auto& l : logLines) n += l.find(part) != std::string::npos;
    // Exactly one, though the foundation and the empty network-id came in twice, once in the offer
    // and once through AddCandidate().
    EXPECT_EQ(n, 1) << part;
  }
}

}  // namespace
