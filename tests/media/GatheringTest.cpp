// Host-candidate gathering on real sockets: every line and both components
// before completion, no gathering on a re-offer, new gathering on ICE restart,
// and the scripts that withhold candidates.

#include <gtest/gtest.h>

#include <set>

#include "MediaTestSupport.h"

using namespace mediatest;

namespace {

// Adds the step these tests share: create an offer, remember its text and apply it locally, which
// is what starts gathering. How many states and candidates to wait for differs by test, so the
// waiting is done by the callers.
class GatheringTest : public FactoryTest {
 protected:
  // Offer with audio and video, set it locally, and wait for the gathering to settle.
  void offerAndSet(RTCPeerConnection& pc, RecordingObserver& obs, scoped_refptr<RTCMediaConstraints> c = nullptr) {
    auto offer = run(createOffer(pc, c));
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(offer.ok) << offer.error;
    lastOffer = offer.sdp;
    ASSERT_TRUE(run(setDescription(pc, true, offer.sdp, "offer")).ok);
  }
  // Text of the latest offer. The next offerAndSet overwrites it, so a test that compares two
  // offers copies the first.
  std::string lastOffer;
};

std::string field(const std::string& text, int index) {
  std::istringstream in(text);
  std::string w;
  for (int i = 0; i <= index && in >> w; ++i) {
  }
  return w;
}

TEST_F(GatheringTest, HostCandidatesForEveryLineAndBothComponents) {
  tovrinmedia_test::GatheringScript script;
  script.includeLoopback = true;  // this host may have no other interface
  tovrinmedia_test::setGatheringScript(script);
  RecordingObserver obs;
  auto pc = makeConnection(0, 1, &obs);
  addAudio(*pc);
  auto constraints = RTCMediaConstraints::Create();
  // Only an audio track was added, so this constraint is what brings the video line, index 1.
  constraints->AddMandatoryConstraint("OfferToReceiveVideo", "true");
  offerAndSet(*pc, obs, constraints);
  ASSERT_TRUE(obs.waitUntil([&] { return !obs.gathering.empty() && obs.gathering.back() == 2; }));
  std::lock_guard<std::mutex> lock(obs.mutex);
  // 1 is gathering and 2 is complete; each is reported once.
  EXPECT_EQ(obs.gathering, (std::vector<int>{1, 2}));
  // A set of (line, component), because a host with several interfaces yields several candidates
  // for the same pair.
  std::set<std::pair<int, int>> seen;
  // The argument is the handle the connection was made with.
  auto sockets = tovrinmedia_test::boundSockets(1);
  for (const auto& c : obs.candidates) {
    // candidate:<foundation> <component> udp <priority> <address> <port> typ host generation 0 ufrag X network-id N
    EXPECT_EQ(c.text.rfind("candidate:", 0), 0u) << c.text;
    EXPECT_EQ(field(c.text, 2), "udp") << c.text;
    EXPECT_EQ(field(c.text, 6), "typ");
    EXPECT_EQ(field(c.text, 7), "host");
    EXPECT_NE(c.text.find(" generation 0 ufrag "), std::string::npos) << c.text;
    EXPECT_NE(c.text.find(" network-id "), std::string::npos) << c.text;
    EXPECT_EQ(c.text.find('['), std::string::npos) << "IPv6 bare";
    int component = std::stoi(field(c.text, 1));
    unsigned long priority = std::stoul(field(c.text, 3));
    // An ICE priority holds the type preference in its top byte and 256 minus the component in its
    // lowest. For example 2122260223 splits into 126 and 255, which is a host candidate of
    // component 1; component 2 would end in 254.
    EXPECT_EQ(priority >> 24, 126u) << "host type preference";
    EXPECT_EQ(priority & 0xff, 256u - component);
    EXPECT_EQ(c.mid, std::to_string(c.line));
    seen.insert({c.line, component});
    // The port is a real socket of this connection on that line and component.
    int port = std::stoi(field(c.text, 5));
    bool bound = false;
    // Port, line and component must match on one and the same socket; a port that belongs to
    // another line does not count.
    for (auto& s : sockets) bound |= s.port == port && s.lineIndex == c.line && s.component == component;
    EXPECT_TRUE(bound) << c.text;
  }
  EXPECT_EQ(seen, (std::set<std::pair<int, int>>{{0, 1}, {0, 2}, {1, 1}, {1, 2}}));
  // Callbacks must not run on the thread that called into the connection.
  for (auto& t : obs.threads) EXPECT_NE(t, std::this_thread::get_id());
}

TEST_F(GatheringTest, ReofferGathersNothingIceRestartGathersAgain) {
  tovrinmedia_test::GatheringScript script;
  script.interfaces = "eth0 192.0.2.10\neth1 2001:db8::7";  // text only; sockets bind to loopback
  tovrinmedia_test::setGatheringScript(script);
  RecordingObserver obs;
  auto pc = makeConnection(0, 2, &obs);
  addAudio(*pc);
  offerAndSet(*pc, obs);
  ASSERT_TRUE(obs.waitUntil([&] { return obs.gathering.size() == 2; }));
  // Kept for the peer and for the comparison with the restart offer.
  std::string firstOffer = lastOffer;
  {
    std::lock_guard<std::mutex> lock(obs.mutex);
    ASSERT_EQ(obs.candidates.size(), 4u);  // two interfaces x two components
    // The second candidate is already eth1's, so the interfaces take turns rather than eth0
    // delivering both its components first.
    EXPECT_NE(obs.candidates[0].text.find(" 192.0.2.10 "), std::string::npos);
    EXPECT_NE(obs.candidates[1].text.find(" 2001:db8::7 "), std::string::npos);
  }
  // This peer only supplies an answer text, so it needs no observer and never applies its own
  // answer. The answer completes the first exchange, which lets pc offer again.
  auto peer = makeConnection(0, 3, nullptr);
  peer->AddTrack(factory->CreateAudioTrack(factory->CreateAudioSource(1, 1), "tovrinAudio"), {});
  ASSERT_TRUE(run(setDescription(*peer, false, firstOffer, "offer")).ok);
  auto answer = run(createAnswer(*peer));
  ASSERT_TRUE(run(setDescription(*pc, false, answer.sdp, "answer")).ok);

  offerAndSet(*pc, obs);  // re-offer without restart
  // Nothing signals that gathering did not happen, so the test allows some time for an unwanted
  // one to show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  {
    std::lock_guard<std::mutex> lock(obs.mutex);
    EXPECT_EQ(obs.gathering.size(), 2u) << "a re-offer must not gather";
    EXPECT_EQ(obs.candidates.size(), 4u);
  }
  // The first answer still fits because the re-offer has the same lines; it ends the second
  // exchange before the restart.
  ASSERT_TRUE(run(setDescription(*pc, false, answer.sdp, "answer")).ok);

  auto restart = RTCMediaConstraints::Create();
  restart->AddMandatoryConstraint("IceRestart", "true");
  offerAndSet(*pc, obs, restart);
  EXPECT_NE(SdpLines::of(lastOffer).media[0], SdpLines::of(firstOffer).media[0]);
  // Returns the whole attribute line of the first media section, or an empty string if there is
  // none.
  auto ufragOf = [](const std::string& sdp) {
    auto lines = SdpLines::of(sdp);
    for (auto& l : lines.media[0])
      if (l.rfind("a=ice-ufrag:", 0) == 0) return l;
    return std::string();
  };
  EXPECT_NE(ufragOf(lastOffer), ufragOf(firstOffer)) << "restart brings new credentials";
  ASSERT_TRUE(obs.waitUntil([&] { return obs.gathering.size() == 4; }));
  std::lock_guard<std::mutex> lock(obs.mutex);
  EXPECT_EQ(obs.gathering, (std::vector<int>{1, 2, 1, 2}));
  ASSERT_EQ(obs.candidates.size(), 8u);
  // Index 4 is the first candidate of the second gathering, after the four of the first.
  // substr(12) cuts off "a=ice-ufrag:", so the candidate must carry the new offer's fragment.
  EXPECT_NE(obs.candidates[4].text.find("ufrag " + ufragOf(lastOffer).substr(12)), std::string::npos);
}

TEST_F(GatheringTest, WithheldCandidatesNeverCompleteTheLines) {
  struct Case {
    const char* name;
    bool componentOneOnly, noCandidates, neverComplete;
    size_t candidates;
    std::vector<int> states;
  };
  // One interface with two components gives at most 2 candidates. Withholding candidates still
  // lets the state reach 2, while neverComplete delivers both candidates but stays at 1.
  const Case cases[] = {
      {"component one only", true, false, false, 1, {1, 2}},
      {"no candidates", false, true, false, 0, {1, 2}},
      {"never complete", false, false, true, 2, {1}},
  };
  int handle = 10;
  for (const auto& c : cases) {
    tovrinmedia_test::GatheringScript script;
    script.interfaces = "eth0 192.0.2.10";
    script.componentOneOnly = c.componentOneOnly;
    script.noCandidates = c.noCandidates;
    script.neverComplete = c.neverComplete;
    tovrinmedia_test::setGatheringScript(script);
    RecordingObserver obs;
    auto pc = makeConnection(0, handle++, &obs);
    addAudio(*pc);
    offerAndSet(*pc, obs);
    // The result is not asserted here: after a timeout the exact comparisons below fail and name
    // the case. The pause that follows lets surplus candidates or states arrive first.
    obs.waitUntil([&] { return obs.gathering.size() == c.states.size() && obs.candidates.size() == c.candidates; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
      // Released before Close, which waits for a callback in flight that needs this lock.
      std::lock_guard<std::mutex> lock(obs.mutex);
      EXPECT_EQ(obs.gathering, c.states) << c.name;
      EXPECT_EQ(obs.candidates.size(), c.candidates) << c.name;
      // With component 2 withheld no line ever holds both components.
      bool both = false;
      std::set<int> comps;
      for (auto& cand : obs.candidates) comps.insert(std::stoi(field(cand.text, 1)));
      both = comps.count(1) && comps.count(2);
      EXPECT_EQ(both, !c.componentOneOnly && !c.noCandidates) << c.name;
    }
    pc->Close();
  }
}

}  // namespace

namespace {

// Which lines and components gather follows the bundle and RTCP-mux policies of the configuration.
TEST_F(GatheringTest, PoliciesChooseLinesAndComponents) {
  struct Case {
    const char* name;
    int bundlePolicy, rtcpMuxPolicy;
    std::set<std::pair<int, int>> expected;  // (line, component)
  };
  const Case cases[] = {
      {"max-compat, negotiate", 2, 0, {{0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 1}, {2, 2}}},
      {"balanced, negotiate", 0, 0, {{0, 1}, {0, 2}, {2, 1}, {2, 2}}},
      {"max-bundle, require", 1, 1, {{0, 1}}},
      {"max-compat, require", 2, 1, {{0, 1}, {1, 1}, {2, 1}}},
  };
  int handle = 40;
  for (const auto& c : cases) {
    tovrinmedia_test::GatheringScript script;
    script.interfaces = "eth0 192.0.2.10";
    tovrinmedia_test::setGatheringScript(script);
    RecordingObserver obs;
    // Built by hand because the policies have to be in the configuration when the connection is
    // created.
    RTCConfiguration config;
    config.bundle_policy = c.bundlePolicy;
    config.rtcp_mux_policy = c.rtcpMuxPolicy;
    config.call_handle = handle++;
    auto pc = factory->CreatePeerConnection(config, RTCMediaConstraints::Create());
    connections.push_back(pc);
    pc->RegisterObserver(&obs);
    addAudio(*pc);  // lines: audio, audio, video
    addAudio(*pc);
    addVideo(*pc);
    offerAndSet(*pc, obs);
    ASSERT_TRUE(obs.waitUntil([&] { return obs.gathering.size() == 2; })) << c.name;
    std::lock_guard<std::mutex> lock(obs.mutex);
    // Read once state 2 has been reported, so the test also relies on no candidate arriving after
    // completion.
    std::set<std::pair<int, int>> seen;
    for (auto& cand : obs.candidates) seen.insert({cand.line, std::stoi(field(cand.text, 1))});
    EXPECT_EQ(seen, c.expected) << c.name;
  }
}

}  // namespace

namespace {

// A remote ICE restart gives the answer new credentials and a new gathering; a plain re-offer does not.
TEST_F(GatheringTest, RemoteIceRestartRenewsTheAnswer) {
  tovrinmedia_test::GatheringScript script;
  script.interfaces = "eth0 192.0.2.10";
  tovrinmedia_test::setGatheringScript(script);
  RecordingObserver offererObs, answererObs;
  auto offerer = makeConnection(0, 60, &offererObs);
  auto answerer = makeConnection(0, 61, &answererObs);
  addAudio(*offerer);
  answerer->AddTrack(factory->CreateAudioTrack(factory->CreateAudioSource(1, 1), "tovrinAudio"), {});
  auto ufragOf = [](const std::string& sdp) {
    auto lines = SdpLines::of(sdp);
    for (auto& l : lines.media[0])
      if (l.rfind("a=ice-ufrag:", 0) == 0) return l;
    return std::string();
  };
  // One entry per exchange: first offer, plain re-offer, restart.
  std::vector<std::string> answerUfrags;
  // Runs one full offer and answer round. Both descriptions are applied on both sides, so the two
  // connections are ready for the next round when it returns.
  auto exchange = [&](scoped_refptr<RTCMediaConstraints> c) {
    auto offer = run(createOffer(*offerer, c));
    ASSERT_TRUE(run(setDescription(*offerer, true, offer.sdp, "offer")).ok);
    ASSERT_TRUE(run(setDescription(*answerer, false, offer.sdp, "offer")).ok);
    auto answer = run(createAnswer(*answerer));
    ASSERT_TRUE(answer.ok) << answer.error;
    answerUfrags.push_back(ufragOf(answer.sdp));
    ASSERT_TRUE(run(setDescription(*answerer, true, answer.sdp, "answer")).ok);
    ASSERT_TRUE(run(setDescription(*offerer, false, answer.sdp, "answer")).ok);
  };
  exchange(nullptr);
  ASSERT_TRUE(answererObs.waitUntil([&] { return answererObs.gathering.size() == 2; }));
  // No wait is needed here: had this round gathered, the final list of states would be longer than
  // 1, 2, 1, 2.
  exchange(nullptr);
  auto restart = RTCMediaConstraints::Create();
  // Only the offerer is told to restart; the answerer has to notice it from the offer.
  restart->AddMandatoryConstraint("IceRestart", "true");
  exchange(restart);
  ASSERT_TRUE(answererObs.waitUntil([&] { return answererObs.gathering.size() == 4; }));
  ASSERT_EQ(answerUfrags.size(), 3u);
  EXPECT_EQ(answerUfrags[0], answerUfrags[1]) << "a plain re-offer keeps the answer's credentials";
  EXPECT_NE(answerUfrags[1], answerUfrags[2]) << "a remote restart renews them";
  std::lock_guard<std::mutex> lock(answererObs.mutex);
  EXPECT_EQ(answererObs.gathering, (std::vector<int>{1, 2, 1, 2}));
  // Two gatherings with one interface and two components each.
  EXPECT_EQ(answererObs.candidates.size(), 4u);
}

}  // namespace
