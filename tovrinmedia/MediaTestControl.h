#pragma once
// Test controls of the media framework: a journal of framework calls, fault
// injection per request, gathering scripts, events on demand and injected
// device and statistics data. Only tests include this header.
// Thread ownership: every function may be called from any thread; settings
// apply to all factories of the process until reset() is called.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tovrinmedia_test {

enum class Request { CreateOffer, CreateAnswer, SetLocalDescription, SetRemoteDescription, GetStats };

// Restores every setting below, clears the journal and lets once-only log lines appear again.
void reset();

// --- journal: one entry per framework call, e.g. "PlayTone(23,22,0)" ---
std::vector<std::string> journal();
void clearJournal();

// --- fault injection ---
// The next `count` requests of this kind fail with `error`.
void failNext(Request request, const std::string& error, int count = 1);
// The next SetRemoteDescription throws std::runtime_error(what) on the caller's thread.
void throwOnNextSetRemoteDescription(const std::string& what);
// Each request is answered after a random delay in [minMs, maxMs].
void setAnswerDelay(int minMs, int maxMs);
void failNextCapturer();
void failNextDeviceSelection();

// --- gathering ---
struct GatheringScript {
  // Empty: the host's up, non-loopback interfaces. Otherwise one "name address" per line; the
  // addresses are used as text only, the sockets are bound to loopback.
  std::string interfaces;
  bool includeLoopback = false;  // take loopback interfaces as well
  int delayMs = 0;               // before the first candidate
  bool componentOneOnly = false; // withhold every component 2 candidate
  bool noCandidates = false;     // report gathering and completion, but no candidate
  bool neverComplete = false;    // never report state 2
};
void setGatheringScript(const GatheringScript& script);

// --- events on demand, to the peer connection whose configuration carries callHandle ---
bool fireIceConnectionState(int callHandle, int state);
bool fireCandidatePairChanged(int callHandle, const std::string& local, const std::string& remote);
bool fireFirstPacket(int callHandle);
bool fireDtmfEvent(int callHandle, int code);
bool fireRenegotiationNeeded(int callHandle);
void firePlayerState(uint32_t playerId, int state);
void fireDevicesChanged();
// Local UDP ports bound for a connection: (line index, component, port).
struct BoundSocket {
  int lineIndex;
  int component;
  std::string address;
  int port;
};
std::vector<BoundSocket> boundSockets(int callHandle);

// --- injected data ---
struct Device {
  std::string name;
  std::string guid;
};
void setAudioDevices(const std::vector<Device>& playout, const std::vector<Device>& recording);
void setVideoDevices(const std::vector<Device>& cameras);
void clearInjectedDevices();

struct StatsMember {
  std::string name;
  bool defined;
  bool isString;
  std::string value;
};
struct StatsReport {
  std::string id;
  std::string type;
  std::vector<StatsMember> members;
};
// Reports that GetStats of this call answers with instead of its own.
void setStatsReports(int callHandle, const std::vector<StatsReport>& reports);

// --- observed state ---
// Routes the audio player holds, as (source, destination) pairs.
std::vector<std::pair<uint32_t, uint32_t>> audioRoutes();
uint32_t activeCall();
bool conferenceActive();
// Remaining tones of the DTMF sender of a call's audio line.
std::string pendingDtmf(int callHandle);
// Distinct remote candidates a call's connection keeps, from descriptions and AddCandidate.
size_t remoteCandidateCount(int callHandle);
// Frames delivered to a view made by createRtcVideoView.
int viewFrameCount(void* view);
// Frees a view made by createRtcVideoView once no track shows it.
void destroyView(void* view);
// Pushes one frame of the given size to every renderer and view of the local video tracks.
void deliverLocalVideoFrame(int width, int height);

}  // namespace tovrinmedia_test
