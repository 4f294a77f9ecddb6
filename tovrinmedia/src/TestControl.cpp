// The test controls: thin wrappers over the engine's test state and live objects.

#include "tovrinmedia/MediaTestControl.h"

#include "tovrinmedia/src/AudioPlayerImpl.h"
#include "tovrinmedia/src/DevicesImpl.h"
#include "tovrinmedia/src/FactoryImpl.h"
#include "tovrinmedia/src/Journal.h"
#include "tovrinmedia/src/MediaLog.h"
#include "tovrinmedia/src/LiveObjects.h"
#include "tovrinmedia/src/PeerConnectionImpl.h"
#include "tovrinmedia/src/TestState.h"
#include "tovrinmedia/src/VideoFrameImpl.h"

namespace tovrinmedia {
// Declared by hand here, so the signature has to stay in step with the definition. The callers
// below pass null for a list they do not set, and clear is true only when all three are null.
void setInjectedDevices(const std::vector<tovrinmedia_test::Device>* playout,
                        const std::vector<tovrinmedia_test::Device>* recording,
                        const std::vector<tovrinmedia_test::Device>* cameras, bool clear);
}

namespace tovrinmedia_test {

using tovrinmedia::TestState;

// Resets the fields one by one, so a new setting in TestState has to be added here too. The
// failure texts may stay, since takeFailure reads them only while the count is above zero. The
// random sequence behind the answer delays is not rewound.
void reset() {
  auto& s = TestState::instance();
  {
    // The inner scope releases the state's lock before the calls below, so it is never held while
    // they run.
    std::lock_guard<std::mutex> lock(s.mutex);
    s.script = GatheringScript();
    for (auto& f : s.failures) f[0] = 0;
    s.setRemoteThrow.reset();
    s.delayMin = s.delayMax = 0;
    s.capturerFailures = s.selectionFailures = 0;
  }
  tovrinmedia::setInjectedDevices(nullptr, nullptr, nullptr, true);
  tovrinmedia::journalClear();
  tovrinmedia::resetLogOnce();
}

std::vector<std::string> journal() { return tovrinmedia::journalSnapshot(); }
void clearJournal() { tovrinmedia::journalClear(); }

// The count replaces any earlier one instead of adding to it: with count 2, the next two
// takeFailure calls for this request return the error and the third returns nothing. Zero or less
// disarms it. The request's value is used as an index into five slots.
void failNext(Request request, const std::string& error, int count) {
  auto& s = TestState::instance();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.failures[static_cast<int>(request)][0] = count;
  s.failureText[static_cast<int>(request)] = error;
}

// Holds one pending text: a second call before it is taken replaces the first.
void throwOnNextSetRemoteDescription(const std::string& what) {
  auto& s = TestState::instance();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.setRemoteThrow = what;
}

// Keeps 0 <= delayMin <= delayMax, which answerDelayMs needs for its modulus: (100, 50) becomes
// 100 to 100, and (-5, -10) becomes 0 to 0, meaning no delay.
void setAnswerDelay(int minMs, int maxMs) {
  auto& s = TestState::instance();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.delayMin = minMs < 0 ? 0 : minMs;
  s.delayMax = maxMs < s.delayMin ? s.delayMin : maxMs;
}

// Calls add up, unlike failNext: two calls make the next two takeCapturerFailure calls return
// true.
void failNextCapturer() {
  auto& s = TestState::instance();
  std::lock_guard<std::mutex> lock(s.mutex);
  ++s.capturerFailures;
}

void failNextDeviceSelection() {
  auto& s = TestState::instance();
  std::lock_guard<std::mutex> lock(s.mutex);
  ++s.selectionFailures;
}

void setGatheringScript(const GatheringScript& script) {
  auto& s = TestState::instance();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.script = script;
}

// Runs f at once on the calling thread while the local pc holds the connection. The result tells
// only whether the handle was found, not what f achieved.
template <typename F>
static bool withConnection(int callHandle, F&& f) {
  auto pc = tovrinmedia::connectionByCall(callHandle);
  if (!pc) return false;
  f(*pc);
  return true;
}

bool fireIceConnectionState(int callHandle, int state) {
  return withConnection(callHandle, [&](auto& pc) { pc.fireIceConnectionState(state); });
}

bool fireCandidatePairChanged(int callHandle, const std::string& local, const std::string& remote) {
  return withConnection(callHandle, [&](auto& pc) { pc.fireCandidatePairChanged(local, remote); });
}

bool fireFirstPacket(int callHandle) {
  return withConnection(callHandle, [&](auto& pc) { pc.fireFirstPacket(); });
}

bool fireDtmfEvent(int callHandle, int code) {
  return withConnection(callHandle, [&](auto& pc) { pc.fireDtmf(code); });
}

bool fireRenegotiationNeeded(int callHandle) {
  return withConnection(callHandle, [&](auto& pc) { pc.fireRenegotiationNeeded(); });
}

// Goes to the player of every live factory, through that factory's media thread rather than
// directly.
void firePlayerState(uint32_t playerId, int state) {
  for (auto& f : tovrinmedia::liveFactories()) {
    auto player = f->GetAudioPlayer();
    auto* impl = static_cast<tovrinmedia::AudioPlayerImpl*>(player.get());
    // The task captures player as well as impl: the reference keeps the object alive until the
    // task runs, which the raw pointer would not do.
    f->threads()->postMedia(playerId, [player, impl, playerId, state] { impl->report(playerId, state); });
  }
}

void fireDevicesChanged() {
  for (auto& f : tovrinmedia::liveFactories()) {
    auto device = f->GetAudioDevice();
    static_cast<tovrinmedia::AudioDeviceImpl*>(device.get())->devicesChanged();
  }
}

// An unknown handle gives an empty list, the same as a connection without sockets.
std::vector<BoundSocket> boundSockets(int callHandle) {
  std::vector<BoundSocket> out;
  withConnection(callHandle, [&](auto& pc) { out = pc.boundSockets(); });
  return out;
}

void setAudioDevices(const std::vector<Device>& playout, const std::vector<Device>& recording) {
  tovrinmedia::setInjectedDevices(&playout, &recording, nullptr, false);
}

void setVideoDevices(const std::vector<Device>& cameras) {
  tovrinmedia::setInjectedDevices(nullptr, nullptr, &cameras, false);
}

void clearInjectedDevices() { tovrinmedia::setInjectedDevices(nullptr, nullptr, nullptr, true); }

// An unknown handle is ignored silently here, where the fire functions would return false.
void setStatsReports(int callHandle, const std::vector<StatsReport>& reports) {
  withConnection(callHandle, [&](auto& pc) { pc.setInjectedStats(reports); });
}

// The returned pointer is borrowed from hold, so the caller has to keep hold alive while using it.
// With several live factories the last in the list is used; with none the result is null and hold
// stays empty.
static tovrinmedia::AudioPlayerImpl* firstPlayer(libwebrtc::scoped_refptr<libwebrtc::RTCAudioPlayer>& hold) {
  auto f = tovrinmedia::liveFactories();
  if (f.empty()) return nullptr;
  hold = f.back()->GetAudioPlayer();
  return static_cast<tovrinmedia::AudioPlayerImpl*>(hold.get());
}

std::vector<std::pair<uint32_t, uint32_t>> audioRoutes() {
  libwebrtc::scoped_refptr<libwebrtc::RTCAudioPlayer> hold;
  auto* p = firstPlayer(hold);
  if (!p) return {};
  auto r = p->routes();
  return {r.begin(), r.end()};
}

// Returns 0 when no factory is alive, so that case looks the same as a player reporting 0.
uint32_t activeCall() {
  libwebrtc::scoped_refptr<libwebrtc::RTCAudioPlayer> hold;
  auto* p = firstPlayer(hold);
  return p ? p->activeCall() : 0;
}

bool conferenceActive() {
  libwebrtc::scoped_refptr<libwebrtc::RTCAudioPlayer> hold;
  auto* p = firstPlayer(hold);
  return p && p->conference();
}

// Also 0 for an unknown handle.
size_t remoteCandidateCount(int callHandle) {
  size_t out = 0;
  withConnection(callHandle, [&](auto& pc) { out = pc.remoteCandidateCount(); });
  return out;
}

std::string pendingDtmf(int callHandle) {
  std::string out;
  withConnection(callHandle, [&](auto& pc) { out = pc.pendingDtmf(); });
  return out;
}

int viewFrameCount(void* view) { return tovrinmedia::viewFrames(view); }
void destroyView(void* view) { tovrinmedia::destroyView(view); }

// All live local tracks receive the same frame object, which works because a frame does not change
// once made.
void deliverLocalVideoFrame(int width, int height) {
  libwebrtc::scoped_refptr<libwebrtc::RTCVideoFrame> frame(
      new libwebrtc::RefCountedObject<tovrinmedia::VideoFrameImpl>(width, height));
  for (auto& t : tovrinmedia::liveLocalVideoTracks()) t->deliver(frame);
}

}  // namespace tovrinmedia_test
