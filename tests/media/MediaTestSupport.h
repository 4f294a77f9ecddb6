/*
 * The request helpers hand one shared promise to both the success and the failure callback, so
 * whichever runs completes the future that waitFor() or run() turns into an Outcome. The fixture
 * owns the factory and a reference to each connection it makes, and it ties a recording observer
 * to its connection so that the observer can detach itself later. Callbacks write the observer's
 * lists under its mutex and wake waitUntil(). Teardown has a fixed order: connections are closed
 * and released before the factory and the library are terminated.
 */
#pragma once
// Helpers for the media framework tests: a started factory, blocking wrappers
// around the asynchronous requests that also record where the answer ran, and
// an observer that records every callback.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tovrinmedia/MediaTestControl.h"
#include "tovrinmedia/libwebrtc.h"

namespace mediatest {

using namespace libwebrtc;

// The callbacks fill this by position, as in {true, sdp, type, "", thread, {}}, so reordering the
// fields breaks those initialisers or silently swaps the strings. A default object reads as a
// failure with no error text, which is what run() returns after a timeout.
struct Outcome {
  bool ok = false;
  std::string sdp;
  std::string type;
  std::string error;
  // Taken inside the callback, so it names the thread that delivered the answer and not the one
  // that asked.
  std::thread::id thread;
  std::vector<scoped_refptr<RTCStatsReport>> reports;
};

// On a timeout out is untouched and f can be waited on again. On success get() consumes the
// future, so f must not be passed in a second time.
inline bool waitFor(std::future<Outcome>& f, Outcome& out, int ms = 5000) {
  if (f.wait_for(std::chrono::milliseconds(ms)) != std::future_status::ready) return false;
  out = f.get();
  return true;
}

// A promise can't be copied, so the two callbacks share it through a shared_ptr, which also keeps
// it alive when the caller has given up waiting. Exactly one callback may answer, and only once: a
// second set_value would throw. If both were dropped unanswered, get() would throw a broken
// promise error.
inline std::future<Outcome> createOffer(RTCPeerConnection& pc, scoped_refptr<RTCMediaConstraints> c = nullptr) {
  auto p = std::make_shared<std::promise<Outcome>>();
  if (!c) c = RTCMediaConstraints::Create();
  pc.CreateOffer(
      [p](const portable::string sdp, const portable::string type) {
        p->set_value({true, sdp.std_string(), type.std_string(), "", std::this_thread::get_id(), {}});
      },
      [p](const char* e) { p->set_value({false, "", "", e, std::this_thread::get_id(), {}}); }, c);
  return p->get_future();
}

inline std::future<Outcome> createAnswer(RTCPeerConnection& pc) {
  auto p = std::make_shared<std::promise<Outcome>>();
  pc.CreateAnswer(
      [p](const portable::string sdp, const portable::string type) {
        p->set_value({true, sdp.std_string(), type.std_string(), "", std::this_thread::get_id(), {}});
      },
      [p](const char* e) { p->set_value({false, "", "", e, std::this_thread::get_id(), {}}); },
      RTCMediaConstraints::Create());
  return p->get_future();
}

// Success carries no text, so sdp and type stay empty and only ok, error and thread are
// meaningful.
inline std::future<Outcome> setDescription(RTCPeerConnection& pc, bool local, const std::string& sdp,
                                           const std::string& type) {
  auto p = std::make_shared<std::promise<Outcome>>();
  auto ok = [p] { p->set_value({true, "", "", "", std::this_thread::get_id(), {}}); };
  auto fail = [p](const char* e) { p->set_value({false, "", "", e, std::this_thread::get_id(), {}}); };
  if (local)
    pc.SetLocalDescription(sdp, type, ok, fail);
  else
    pc.SetRemoteDescription(sdp, type, ok, fail);
  return p->get_future();
}

inline std::future<Outcome> getStats(RTCPeerConnection& pc) {
  auto p = std::make_shared<std::promise<Outcome>>();
  pc.GetStats(
      [p](const portable::vector<scoped_refptr<RTCStatsReport>> r) {
        Outcome o{true, "", "", "", std::this_thread::get_id(), {}};
        // Copied out as a std::vector of counted references, so the reports stay usable after the
        // callback's argument is gone.
        o.reports = r.std_vector();
        p->set_value(o);
      },
      [p](const char* e) { p->set_value({false, "", "", e, std::this_thread::get_id(), {}}); });
  return p->get_future();
}

// Blocking forms for tests that only need the result.
inline Outcome run(std::future<Outcome> f) {
  Outcome o;
  // EXPECT is used because ASSERT can't return from a function with a result. The timeout is
  // recorded as a failure and the caller still gets an Outcome with ok false.
  EXPECT_TRUE(waitFor(f, o)) << "request not answered in time";
  return o;
}

class RecordingObserver : public RTCPeerConnectionObserver {
 public:
  struct Candidate {
    std::string text;
    std::string mid;
    int line;
  };
  void OnSignalingState(int s) override { push([&] { signaling.push_back(s); }); }
  void OnIceGatheringState(int s) override { push([&] { gathering.push_back(s); }); }
  void OnIceConnectionState(int s) override { push([&] { ice.push_back(s); }); }
  void OnIceCandidate(scoped_refptr<RTCIceCandidate> c) override {
    push([&] { candidates.push_back({c->CandidateText().std_string(), c->sdp_mid().std_string(), c->CandidateLineIndex()}); });
  }
  void OnRenegotiationNeeded() override { push([&] { ++renegotiations; }); }
  void CandidatePairChanged(const portable::string local, const portable::string, const portable::string remote) override {
    // Stored as "local|remote"; the unnamed middle argument is not recorded.
    push([&] { pairs.push_back(local.std_string() + "|" + remote.std_string()); });
  }

  // Test observers live on the test's stack while the fixture closes the connections later:
  // leaving, the observer detaches itself (which waits for a callback in flight).
  ~RecordingObserver() override {
    // The destructor body runs before the members are destroyed, so a callback still in flight
    // finds the mutex and the lists alive.
    for (auto& pc : watched) pc->DeRegisterObserver();
  }
  // Filled by makeConnection(). The counted references keep each connection alive until the
  // observer has detached from it.
  std::vector<scoped_refptr<RTCPeerConnection>> watched;

  template <typename Pred>
  bool waitUntil(Pred pred, int ms = 5000) {
    // The predicate runs with the mutex held, so it may read the lists directly but must not lock
    // the mutex again. A condition that already holds returns at once.
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return pred(); });
  }

  std::mutex mutex;
  std::condition_variable cv;
  std::vector<int> signaling, gathering, ice;
  std::vector<Candidate> candidates;
  std::vector<std::string> pairs;
  int renegotiations = 0;
  // One entry for each callback of whatever kind, in order of arrival.
  std::vector<std::thread::id> threads;

 private:
  template <typename F>
  void push(F f) {
    // The record and its thread id are added under one lock, so a waiter sees both or neither.
    std::lock_guard<std::mutex> lock(mutex);
    f();
    threads.push_back(std::this_thread::get_id());
    cv.notify_all();
  }
};

// A started factory, reset test controls, stopped at the end.
class FactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tovrinmedia_test::reset();
    LibWebRTC::Initialize(nullptr);
    factory = LibWebRTC::CreateRTCPeerConnectionFactory();
    // A fatal failure here keeps gtest from running the test body, so tests may use the factory
    // without checking it.
    ASSERT_TRUE(factory);
  }
  void TearDown() override {
    for (auto& pc : connections)
      if (pc->GetSignalingState() != 5) pc->Close();
    connections.clear();
    factory->TerminateFactory();
    factory = nullptr;
    LibWebRTC::Terminate();
    tovrinmedia_test::reset();
  }

  // Going by the offer cases, srtpMode 0 gives plain RTP/AVPF lines, 1 gives a=crypto lines and 2
  // gives UDP/TLS lines with a=setup. A null observer is allowed.
  scoped_refptr<RTCPeerConnection> makeConnection(int srtpMode, int callHandle, RTCPeerConnectionObserver* obs) {
    RTCConfiguration config;
    config.bundle_policy = 2;
    config.rtcp_mux_policy = 0;
    config.sdp_semantics = 1;
    config.srtp_type = srtpMode;
    config.call_handle = callHandle;
    auto pc = factory->CreatePeerConnection(config, RTCMediaConstraints::Create());
    if (pc && obs) {
      pc->RegisterObserver(obs);
      // Only a RecordingObserver is told which connection to detach from; the lifetime of another
      // observer type is the test's own concern.
      if (auto* recording = dynamic_cast<RecordingObserver*>(obs)) recording->watched.push_back(pc);
    }
    connections.push_back(pc);
    return pc;
  }

  // The letters select and order the codecs: "GFH" ends up as payloads 8 0 126 in the offer test.
  // The track label reappears in a=msid and in the sender's track text.
  scoped_refptr<RTCRtpTransceiver> addAudio(RTCPeerConnection& pc, const std::string& letters = "") {
    auto track = factory->CreateAudioTrack(factory->CreateAudioSource(1, 1), "tovrinAudio");
    std::vector<scoped_refptr<RTCRtpEncodingParameters>> enc{RTCRtpEncodingParameters::Create()};
    auto t = pc.AddTransceiver(track, RTCRtpTransceiverInit::Create(0, {}, enc));
    if (t) t->SetCodecPreferences(factory, letters, 1);
    return t;
  }

  scoped_refptr<RTCRtpTransceiver> addVideo(RTCPeerConnection& pc, const std::string& letters = "") {
    // The device list has to be set before a capturer is requested from it.
    tovrinmedia_test::setVideoDevices({{"Test camera", "cam0"}});
    auto capturer = factory->GetVideoDevice()->CreateCapturer("", 0, 640, 480, 15);
    auto track = factory->CreateVideoTrack(capturer, "tovrinVideo");
    std::vector<scoped_refptr<RTCRtpEncodingParameters>> enc{RTCRtpEncodingParameters::Create()};
    auto t = pc.AddTransceiver(track, RTCRtpTransceiverInit::Create(0, {}, enc));
    if (t) t->SetCodecPreferences(factory, letters, 2);
    return t;
  }

  scoped_refptr<RTCPeerConnectionFactory> factory;
  std::vector<scoped_refptr<RTCPeerConnection>> connections;
};

// An SDP split into its session part and one part per media line, without line ends.
struct SdpLines {
  std::vector<std::string> session;
  std::vector<std::vector<std::string>> media;

  // Splits at LF and drops one trailing CR, so both line endings give equal lines. An m= line
  // opens a new part and is its first entry: "v=0", "m=audio ...", "a=mid:0" gives session {"v=0"}
  // and one media part of two lines.
  static SdpLines of(const std::string& text) {
    SdpLines out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("m=", 0) == 0) out.media.emplace_back();
      (out.media.empty() ? out.session : out.media.back()).push_back(line);
    }
    return out;
  }
  // The pattern has to match the whole line, so "a=rtcp-mux" does not accept a longer attribute
  // that merely starts that way.
  static bool any(const std::vector<std::string>& lines, const std::string& pattern) {
    std::regex re(pattern);
    for (auto& l : lines)
      if (std::regex_match(l, re)) return true;
    return false;
  }
  static int count(const std::vector<std::string>& lines, const std::string& pattern) {
    std::regex re(pattern);
    int n = 0;
    for (auto& l : lines)
      if (std::regex_match(l, re)) ++n;
    return n;
  }
};

}  // namespace mediatest
