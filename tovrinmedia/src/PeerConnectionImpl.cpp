/*
 * Negotiates a peer connection from local state: it writes offers and answers as SDP, applies
 * local and remote descriptions to an ordered list of line slots, and binds UDP sockets for host
 * candidates. Asynchronous requests take their injected failure and delay in the calling thread,
 * then run as tasks posted through the factory. mutex_ guards the state; observer events are
 * collected under it and delivered after its release, under deliverMutex_. makeOffer plans lines
 * and applyLocal makes them current, while a remote offer rebuilds them for makeAnswer. A changed
 * local ice-ufrag starts gather.
 */
#include "tovrinmedia/src/PeerConnectionImpl.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <chrono>
#include <map>
#include <set>
#include <sstream>

#include "tovrinmedia/src/Journal.h"
#include "tovrinmedia/src/MediaLog.h"
#include "tovrinmedia/src/StatsImpl.h"
#include "tovrinmedia/src/TestState.h"

namespace tovrinmedia {

using tovrinmedia_test::Request;

namespace {

// The position in this table is the direction number used in the whole file: 0 sendrecv, 1
// sendonly, 2 recvonly, 3 inactive. sends, receives and makeDirection rely on this order.
const char* kDirections[] = {"sendrecv", "sendonly", "recvonly", "inactive"};

// A media section without a direction attribute counts as sendrecv, the SDP default. If several
// are present, the first in table order wins. Attributes at session level are not looked at.
int directionOf(const SdpMedia& m) {
  for (int d = 0; d < 4; ++d)
    if (m.has(kDirections[d])) return d;
  return 0;
}

bool sends(int d) { return d == 0 || d == 1; }
bool receives(int d) { return d == 0 || d == 2; }
// The inverse of sends and receives: makeDirection(false, true) gives 2, recvonly.
int makeDirection(bool send, bool recv) { return send ? (recv ? 0 : 1) : (recv ? 2 : 3); }

const char* stateName(int s) {
  static const char* names[] = {"stable", "have-local-offer", "have-local-pranswer", "have-remote-offer",
                                "have-remote-pranswer", "closed"};
  return s >= 0 && s <= 5 ? names[s] : "unknown";
}

struct CodecEntry {
  char letter;
  Codec codec;
};

// The letter is what a transceiver's codec letters select by. Table order is the offered order
// when no usable letters are given. G722 is listed at 8000 because RTP fixes that clock rate for
// it, though it samples at 16 kHz.
std::vector<CodecEntry> audioTable() {
  const std::vector<std::string> opusFb = {"transport-cc"};
  return {
      {'A', {111, "opus", 48000, 2, "minptime=10;useinbandfec=1", opusFb}},
      {'D', {9, "G722", 8000, 1, "", {}}},
      {'F', {0, "PCMU", 8000, 1, "", {}}},
      {'G', {8, "PCMA", 8000, 1, "", {}}},
      {'I', {13, "CN", 8000, 1, "", {}}},
  };
}

std::vector<CodecEntry> videoTable() {
  const std::vector<std::string> fb = {"goog-remb", "transport-cc", "ccm fir", "nack", "nack pli"};
  return {
      {'Q', {96, "VP8", 90000, 1, "", fb}},
      {'P', {102, "H264", 90000, 1, "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f", fb}},
  };
}

bool isTelephoneEvent(const Codec& c) { return equalsNoCase(c.name, "telephone-event"); }
bool isComfortNoise(const Codec& c) { return equalsNoCase(c.name, "CN"); }

// The ids are used for offers. An answer matches on the URI alone and repeats the id the peer
// chose.
const std::vector<std::pair<std::string, std::string>>& extensions(bool audio) {
  static const std::vector<std::pair<std::string, std::string>> a = {
      {"1", "urn:ietf:params:rtp-hdrext:ssrc-audio-level"},
      {"2", "http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time"},
      {"3", "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01"}};
  static const std::vector<std::pair<std::string, std::string>> v = {
      {"2", "http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time"},
      {"3", "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01"},
      {"13", "urn:3gpp:video-orientation"}};
  return audio ? a : v;
}

std::string sdesKey() {
  // 30 bytes of key and salt, base64: 40 characters.
  return randomIceChars(40);
}

// An empty string passes, so callers that care about emptiness test for it themselves.
bool iceCharsOnly(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '/'; });
}

// An attribute of the media section wins over the same one at session level, as SDP lets a line
// override the session default. Empty means that neither level has it.
std::string credential(const SdpMedia& m, const SdpSession& s, const char* name) {
  if (auto v = m.find(name)) return *v;
  if (auto v = s.find(name)) return *v;
  return "";
}

// Only logs; the description goes on to be applied. The keys are per process, so a second line or
// connection with the same quirk stays silent.
void logRemoteQuirks(const SdpSession& s) {
  for (const auto& m : s.media) {
    std::string pwd = credential(m, s, "ice-pwd");
    if (!pwd.empty() && (pwd.size() < 22 || !iceCharsOnly(pwd)))
      mediaLogOnce("short-ice-pwd", 1,
                   "remote ice-pwd of " + std::to_string(pwd.size()) + " characters accepted though not 22-256 ice-chars");
    std::string ufrag = credential(m, s, "ice-ufrag");
    if (!ufrag.empty() && (ufrag.size() < 4 || !iceCharsOnly(ufrag)))
      mediaLogOnce("short-ice-ufrag", 1, "remote ice-ufrag '" + ufrag + "' accepted though not 4-256 ice-chars");
    for (const auto& c : m.findAll("candidate")) {
      auto [foundation, rest] = splitFirst(c);
      if (!iceCharsOnly(foundation))
        mediaLogOnce("candidate-foundation", 1, "remote candidate foundation '" + foundation + "' accepted");
    }
  }
}

// Reads "candidate:<foundation> <component> <transport> <priority> <address> <port> typ <type> ...".
bool parseCandidate(const std::string& text, std::string& error) {
  std::string t = text;
  if (t.rfind("a=", 0) == 0) t = t.substr(2);
  if (t.rfind("candidate:", 0) != 0) {
    error = "candidate text must start with candidate:";
    return false;
  }
  std::istringstream in(t.substr(10));
  std::vector<std::string> w;
  std::string word;
  while (in >> word) w.push_back(word);
  // Digits only, so signs and hex fail. Ten digits are enough for the largest 32-bit priority,
  // 4294967295.
  auto numeric = [](const std::string& s) {
    return !s.empty() && s.size() < 11 && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
  };
  // The size test must stay first, since it guards the indexing after it. Eight words are needed
  // in all, so that a type follows "typ"; further words are not checked here.
  if (w.size() < 7 || !numeric(w[1]) || !numeric(w[3]) || !numeric(w[5]) || w[6] != "typ" ||
      (w.size() < 8)) {
    error = "malformed candidate: " + text;
    return false;
  }
  // Allows ports 0 to 65535 and components 1 to 256.
  if (std::stol(w[5]) > 65535 || std::stol(w[1]) < 1 || std::stol(w[1]) > 256) {
    error = "candidate port or component out of range: " + text;
    return false;
  }
  if (!iceCharsOnly(w[0])) mediaLogOnce("candidate-foundation", 1, "remote candidate foundation '" + w[0] + "' accepted");
  // A last word "network-id" means that the name came without its value.
  if (!w.empty() && w.back() == "network-id")
    mediaLogOnce("candidate-network-id", 1, "remote candidate with an empty network-id accepted");
  return true;
}

std::mutex registryMutex;
// Holds a strong reference to each registered connection, so one stays alive without its user's
// reference until Close unregisters it.
std::map<PeerConnectionImpl*, scoped_refptr<PeerConnectionImpl>>& registry() {
  static std::map<PeerConnectionImpl*, scoped_refptr<PeerConnectionImpl>> r;
  return r;
}

}  // namespace

void registerConnection(scoped_refptr<PeerConnectionImpl> pc) {
  std::lock_guard<std::mutex> lock(registryMutex);
  registry()[pc.get()] = pc;
}

void unregisterConnection(PeerConnectionImpl* pc) {
  scoped_refptr<PeerConnectionImpl> keep;
  {
    std::lock_guard<std::mutex> lock(registryMutex);
    auto it = registry().find(pc);
    // An unknown pointer is ignored, so unregistering twice does no harm.
    if (it == registry().end()) return;
    keep = it->second;  // released outside the lock
    registry().erase(it);
  }
}

// Returns null when no connection has the handle. If several share it, the last in map order,
// which is pointer order, is returned.
scoped_refptr<PeerConnectionImpl> connectionByCall(int callHandle) {
  std::lock_guard<std::mutex> lock(registryMutex);
  scoped_refptr<PeerConnectionImpl> found;
  for (auto& [p, ref] : registry())
    if (p->callHandle() == callHandle) found = ref;
  return found;
}

// Returns references instead of walking the registry for the caller: Close ends in
// unregisterConnection, which locks registryMutex again and would deadlock if called inside this
// loop.
std::vector<scoped_refptr<PeerConnectionImpl>> connectionsOf(FactoryImpl* factory) {
  std::lock_guard<std::mutex> lock(registryMutex);
  std::vector<scoped_refptr<PeerConnectionImpl>> out;
  for (auto& [p, ref] : registry())
    if (p->factory() == factory) out.push_back(ref);
  return out;
}

PeerConnectionImpl::PeerConnectionImpl(scoped_refptr<FactoryImpl> factory, const RTCConfiguration& configuration)
    : factory_(std::move(factory)), config_(configuration), key_(nextObjectKey()) {
  // Digits for the o= line. The id stays the same for the connection's life, while headerLines
  // raises the version beside it.
  sessionId_ = std::to_string(randomSsrc()) + std::to_string(randomSsrc() % 100000);
  cname_ = randomIceChars(16);
}

PeerConnectionImpl::~PeerConnectionImpl() {
  // Covers a connection destroyed without Close. Close empties the list, so no descriptor is
  // closed twice.
  for (auto& s : sockets_) closeSocket(s);
}

void PeerConnectionImpl::RegisterObserver(RTCPeerConnectionObserver* observer) {
  journalAdd("RegisterObserver()");
  std::lock_guard<std::recursive_mutex> lock(deliverMutex_);
  observer_ = observer;
}

void PeerConnectionImpl::DeRegisterObserver() {
  // Waits for a callback running on another thread, so once this returns the old observer is no
  // longer called. The mutex is recursive, so an observer may deregister from inside its own
  // callback.
  std::lock_guard<std::recursive_mutex> lock(deliverMutex_);
  observer_ = nullptr;
}

void PeerConnectionImpl::notify(std::function<void(Observer*)> f) {
  // The task holds a reference, so the connection outlives everything still queued for it.
  scoped_refptr<PeerConnectionImpl> self(this);
  factory_->postSignaling(key_, [self, f = std::move(f)] { self->notifyNow(f); });
}

// Observer and closed_ are tested at delivery, so an event queued before Close is dropped. Call it
// without mutex_: an observer may well ask for GetSignalingState, which locks that non-recursive
// mutex.
void PeerConnectionImpl::notifyNow(const std::function<void(Observer*)>& f) {
  std::lock_guard<std::recursive_mutex> lock(deliverMutex_);
  if (observer_ && !closed_) f(observer_);
}

// Expects mutex_ to be held, hence the queued event instead of a direct call. Setting the current
// state again, as a repeated local offer does, yields no event.
void PeerConnectionImpl::setSignalingState(int state, Events& events) {
  if (signalingState_ == state) return;
  signalingState_ = state;
  events.push_back([state](Observer* o) { o->OnSignalingState(state); });
}

// ---------------------------------------------------------------- requests

void PeerConnectionImpl::CreateOffer(OnSdpCreateSuccess success, OnSdpCreateFailure failure,
                                     scoped_refptr<RTCMediaConstraints> constraints) {
  journalAdd("CreateOffer(" + std::string(constraints ? constraints->Find("IceRestart").std_string() : "") + ")");
  // Injected failure and delay are taken when the call is made, not when the task runs, so they
  // belong to this call however tasks are spread in time. The other requests do the same.
  auto injected = TestState::instance().takeFailure(Request::CreateOffer);
  int delay = TestState::instance().answerDelayMs();
  auto once = std::make_shared<AnswerOnce>("CreateOffer");
  scoped_refptr<PeerConnectionImpl> self(this);
  factory_->postSignaling(key_, [self, success, failure, constraints, injected, once] {
    std::string sdp;
    std::optional<std::string> error = injected;
    Events events;
    // Assigned as a std::string: text assigned to an empty optional draws a false
    // maybe-uninitialized warning from GCC 12 at -O2 and above.
    if (!error && self->closed_) error = std::string("CreateOffer failed: the peer connection is closed");
    if (!error) {
      // Held just for building the offer; it must be free again before events and callbacks run,
      // since those may call back into this object.
      std::lock_guard<std::mutex> lock(self->mutex_);
      error = self->makeOffer(constraints.get(), sdp, events);
    }
    for (auto& e : events) self->notifyNow(e);
    if (!once->claim()) return;
    if (error) {
      if (failure) failure(error->c_str());
    } else if (success) {
      success(sdp, "offer");
    }
  }, delay);
}

void PeerConnectionImpl::CreateAnswer(OnSdpCreateSuccess success, OnSdpCreateFailure failure,
                                      scoped_refptr<RTCMediaConstraints> constraints) {
  journalAdd("CreateAnswer()");
  auto injected = TestState::instance().takeFailure(Request::CreateAnswer);
  int delay = TestState::instance().answerDelayMs();
  auto once = std::make_shared<AnswerOnce>("CreateAnswer");
  scoped_refptr<PeerConnectionImpl> self(this);
  factory_->postSignaling(key_, [self, success, failure, injected, once] {
    std::string sdp;
    std::optional<std::string> error = injected;
    if (!error && self->closed_) error = std::string("CreateAnswer failed: the peer connection is closed");
    if (!error) {
      std::lock_guard<std::mutex> lock(self->mutex_);
      // makeAnswer reads the stored remote offer and leaves the signalling state as it is; the
      // state moves on when SetLocalDescription applies the answer.
      error = self->makeAnswer(sdp);
    }
    if (!once->claim()) return;
    if (error) {
      if (failure) failure(error->c_str());
    } else if (success) {
      success(sdp, "answer");
    }
  }, delay);
}

void PeerConnectionImpl::SetLocalDescription(const portable::string sdp, const portable::string type,
                                             OnSetSdpSuccess success, OnSetSdpFailure failure) {
  journalAdd("SetLocalDescription(" + type.std_string() + ")");
  auto injected = TestState::instance().takeFailure(Request::SetLocalDescription);
  int delay = TestState::instance().answerDelayMs();
  auto once = std::make_shared<AnswerOnce>("SetLocalDescription");
  scoped_refptr<PeerConnectionImpl> self(this);
  // The task owns its copies of the text, as the caller's strings may be gone when it runs.
  std::string text = sdp.std_string(), kind = type.std_string();
  factory_->postSignaling(key_, [self, text, kind, success, failure, injected, once] {
    std::optional<std::string> error = injected;
    bool gather = false;
    uint64_t generation = 0;
    Events events;
    if (!error && self->closed_) error = std::string("SetLocalDescription failed: the peer connection is closed");
    if (!error) {
      std::lock_guard<std::mutex> lock(self->mutex_);
      error = self->applyLocal(kind, text, gather, events);
      // Numbers this gathering pass under the mutex. gather compares the number and gives up once
      // a later description or Close has raised it, so a delayed pass cannot disturb a newer one.
      if (!error && gather) generation = ++self->gatherGeneration_;
    }
    // The observer hears of the new signalling state before the success callback runs.
    for (auto& e : events) self->notifyNow(e);
    if (once->claim()) {
      if (error) {
        if (failure) failure(error->c_str());
      } else if (success) {
        success();
      }
    }
    // Posted after the success callback has returned, so no candidate of this pass is reported
    // ahead of it. The scripted delay comes on top of the request's own delay.
    if (!error && gather) {
      int wait = TestState::instance().gatheringScript().delayMs;
      self->factory_->postSignaling(self->key_, [self, generation] { self->gather(generation); }, wait);
    }
  }, delay);
}

void PeerConnectionImpl::SetRemoteDescription(const portable::string sdp, const portable::string type,
                                              OnSetSdpSuccess success, OnSetSdpFailure failure) {
  journalAdd("SetRemoteDescription(" + type.std_string() + ")");
  // Thrown in the caller's thread before anything is posted, so neither callback runs for this
  // call. The journal already has its entry, and an injected failure remains for a later call.
  if (auto what = TestState::instance().takeSetRemoteThrow()) throw std::runtime_error(*what);
  auto injected = TestState::instance().takeFailure(Request::SetRemoteDescription);
  int delay = TestState::instance().answerDelayMs();
  auto once = std::make_shared<AnswerOnce>("SetRemoteDescription");
  scoped_refptr<PeerConnectionImpl> self(this);
  std::string text = sdp.std_string(), kind = type.std_string();
  factory_->postSignaling(key_, [self, text, kind, success, failure, injected, once] {
    std::optional<std::string> error = injected;
    Events events;
    if (!error && self->closed_) error = std::string("SetRemoteDescription failed: the peer connection is closed");
    if (!error) {
      std::lock_guard<std::mutex> lock(self->mutex_);
      error = self->applyRemote(kind, text, events);
    }
    for (auto& e : events) self->notifyNow(e);
    if (!once->claim()) return;
    if (error) {
      if (failure) failure(error->c_str());
    } else if (success) {
      success();
    }
  }, delay);
}

void PeerConnectionImpl::GetStats(OnStatsCollectorSuccess success, OnStatsCollectorFailure failure) {
  journalAdd("GetStats()");
  auto injected = TestState::instance().takeFailure(Request::GetStats);
  int delay = TestState::instance().answerDelayMs();
  auto once = std::make_shared<AnswerOnce>("GetStats");
  scoped_refptr<PeerConnectionImpl> self(this);
  factory_->postSignaling(key_, [self, success, failure, injected, once] {
    std::vector<scoped_refptr<RTCStatsReport>> reports;
    if (!injected) {
      std::lock_guard<std::mutex> lock(self->mutex_);
      int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch()).count();
      // A flag, not a test for an empty list: an injected empty list yields no reports instead of
      // the generated ones.
      if (self->haveInjectedStats_) {
        for (const auto& r : self->injectedStats_) reports.push_back(makeReport(r, now));
      } else {
        for (size_t i = 0; i < self->lines_.size(); ++i) {
          auto& slot = self->lines_[i];
          // Report ids carry the line index, so skipped lines leave gaps. A sendrecv line at index
          // 1 gives OT1 and IT1, a sendonly one just OT1.
          if (!slot.transceiver || slot.rejected) continue;
          auto& t = *slot.transceiver;
          // The direction of the last applied local description, which may differ from the one the
          // transceiver asks for now.
          int dir = t.line.direction;
          std::string kind = t.media_type() == RTCMediaType::kAudio ? "audio" : "video";
          std::string ssrc = std::to_string(t.sender()->ssrc());
          if (sends(dir))
            reports.push_back(makeReport({"OT" + std::to_string(i), "outbound-rtp",
                                          {{"ssrc", true, false, ssrc},
                                           {"kind", true, true, kind},
                                           {"mediaType", true, true, kind},
                                           {"packetsSent", true, false, "0"},
                                           {"bytesSent", true, false, "0"}}},
                                         now));
          if (receives(dir))
            reports.push_back(makeReport({"IT" + std::to_string(i), "inbound-rtp",
                                          {{"ssrc", false, false, ""},
                                           {"kind", true, true, kind},
                                           {"mediaType", true, true, kind},
                                           {"packetsReceived", true, false, "0"},
                                           {"bytesReceived", true, false, "0"},
                                           {"packetsLost", true, false, "0"},
                                           {"jitter", true, false, "0"}}},
                                         now));
        }
      }
    }
    if (!once->claim()) return;
    if (injected) {
      if (failure) failure(injected->c_str());
    } else if (success) {
      success(portable::vector<scoped_refptr<RTCStatsReport>>(std::move(reports)));
    }
  }, delay);
}

// ---------------------------------------------------------------- synchronous calls

bool PeerConnectionImpl::AddCandidate(const portable::string mid, int mlineIndex, const portable::string candidate) {
  journalAdd("AddCandidate(" + mid.std_string() + "," + std::to_string(mlineIndex) + "," + candidate.std_string() + ")");
  std::string error;
  if (!parseCandidate(candidate.std_string(), error)) {
    mediaLog(2, "AddCandidate: " + error);
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // The remote description is needed because the line index is checked against its number of media
  // sections.
  if (closed_ || !remoteDescription_) {
    mediaLog(2, "AddCandidate: no remote description");
    return false;
  }
  int index = -1;
  std::string m = mid.std_string();
  for (size_t i = 0; i < lines_.size() && !m.empty(); ++i)
    if (lines_[i].mid == m) index = static_cast<int>(i);
  if (index < 0) index = mlineIndex;
  if (index < 0 || index >= static_cast<int>(remoteDescription_->media.size())) {
    mediaLog(2, "AddCandidate: no media line " + m + "/" + std::to_string(mlineIndex));
    return false;
  }
  // The index in front keeps equal text on two lines apart. applyRemote builds its entries in the
  // same form, so a candidate that is trickled and later repeated in a description counts once.
  return rememberRemoteCandidate(std::to_string(index) + " " + candidate.std_string());
}

bool PeerConnectionImpl::rememberRemoteCandidate(const std::string& entry) {
  // Tested before the limit, so a known candidate still succeeds when the set is full.
  if (remoteCandidates_.count(entry)) return true;  // every re-offer repeats the peer's candidates
  if (remoteCandidates_.size() >= kMaxRemoteCandidates) {
    mediaLogOnce("remote-candidates-full", 2,
                 "remote candidate dropped: more than " + std::to_string(kMaxRemoteCandidates) + " on one connection");
    return false;
  }
  remoteCandidates_.insert(entry);
  return true;
}

size_t PeerConnectionImpl::remoteCandidateCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return remoteCandidates_.size();
}

// Expects mutex_ to be held. The receiver gets its own track with a random id at once, before any
// description names one. The sender's track may be null, as for lines made to receive only.
scoped_refptr<TransceiverImpl> PeerConnectionImpl::makeTransceiver(RTCMediaType kind, int direction,
                                                                   scoped_refptr<RTCMediaTrack> track,
                                                                   bool fromAddTrack) {
  bool audio = kind == RTCMediaType::kAudio;
  scoped_refptr<RTCMediaTrack> remote;
  std::string remoteId = randomIceChars(12);
  if (audio)
    remote = new RefCountedObject<AudioTrackImpl>(remoteId);
  else
    remote = new RefCountedObject<VideoTrackImpl>(remoteId, false);
  scoped_refptr<SenderImpl> sender(new RefCountedObject<SenderImpl>(factory_.get(), track, audio));
  scoped_refptr<ReceiverImpl> receiver(new RefCountedObject<ReceiverImpl>(remote));
  scoped_refptr<TransceiverImpl> t(new RefCountedObject<TransceiverImpl>(kind, direction, sender, receiver, fromAddTrack));
  transceivers_.push_back(t);
  return t;
}

scoped_refptr<RTCRtpSender> PeerConnectionImpl::AddTrack(scoped_refptr<RTCMediaTrack> track,
                                                         const portable::vector<portable::string> streamIds) {
  journalAdd("AddTrack(" + std::string(track ? track->TrackText().std_string() : "") + ")");
  if (!track) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return nullptr;
  // Any kind other than "audio" is taken as video.
  auto kind = track->kind() == "audio" ? RTCMediaType::kAudio : RTCMediaType::kVideo;
  auto t = makeTransceiver(kind, 0, track, true);
  return t->GetSender();
}

scoped_refptr<RTCRtpTransceiver> PeerConnectionImpl::AddTransceiver(scoped_refptr<RTCMediaTrack> track,
                                                                    scoped_refptr<RTCRtpTransceiverInit> init) {
  journalAdd("AddTransceiver(" + std::string(track ? track->TrackText().std_string() : "") + "," +
             std::to_string(init ? init->direction() : 0) + ")");
  if (!track) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return nullptr;
  auto kind = track->kind() == "audio" ? RTCMediaType::kAudio : RTCMediaType::kVideo;
  int direction = init ? init->direction() : 0;
  // Keeps the value a valid index for kDirections; anything outside 0 to 3 becomes sendrecv, as
  // does a missing init.
  if (direction < 0 || direction > 3) direction = 0;
  return makeTransceiver(kind, direction, track, false);
}

portable::vector<scoped_refptr<RTCRtpTransceiver>> PeerConnectionImpl::GetTransceivers() const {
  journalAdd("GetTransceivers()");
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<scoped_refptr<RTCRtpTransceiver>> out(transceivers_.begin(), transceivers_.end());
  return out;
}

int PeerConnectionImpl::GetSignalingState() const {
  journalAdd("GetSignalingState()");
  std::lock_guard<std::mutex> lock(mutex_);
  return signalingState_;
}

int PeerConnectionImpl::GetIceGatheringState() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return gatheringState_;
}

int PeerConnectionImpl::GetIceConnectionState() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return iceState_;
}

void PeerConnectionImpl::Close() {
  journalAdd("Close()");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A second Close stops here, so teardown runs once.
    if (closed_) return;
    closed_ = true;
    signalingState_ = 5;
    iceState_ = 6;
    // Makes a gathering pass that is still waiting, or between its steps, stop at its next check,
    // so it cannot bind sockets after they were closed here.
    ++gatherGeneration_;
    for (auto& s : sockets_) closeSocket(s);
    sockets_.clear();
    for (auto& t : transceivers_)
      if (t->sender()->dtmf()) t->sender()->dtmf()->setUsable(false);
  }
  {
    // Waits for a callback in flight; recursive, so a callback may close its own connection.
    std::lock_guard<std::recursive_mutex> lock(deliverMutex_);
    // mutex_ is already released at this point. A callback in flight holds deliverMutex_ and may
    // want mutex_, so taking both here would deadlock.
    observer_ = nullptr;
  }
  // Must stay last: this can drop the final reference, after which no member may be touched.
  unregisterConnection(this);
}

// ---------------------------------------------------------------- SDP writing

std::vector<std::string> PeerConnectionImpl::headerLines() {
  // Raises the session version with each call, even for a description that is never applied, so
  // call it once per description written.
  return {"v=0", "o=- " + sessionId_ + " " + std::to_string(sessionVersion_++) + " IN IP4 127.0.0.1", "s=-",
          "t=0 0"};
}

// Passes over mids held by transceivers, current lines and planned lines, since a peer's offer may
// have brought its own numbers. With the counter at 0 and "0" and "1" in use it returns "2". It
// must see plannedLines_ as makeOffer extends it.
std::string PeerConnectionImpl::nextMid() {
  for (;;) {
    std::string candidate = std::to_string(nextMid_++);
    bool used = false;
    for (auto& t : transceivers_)
      if (t->midText() == candidate) used = true;
    for (auto& s : lines_)
      if (s.mid == candidate) used = true;
    for (auto& s : plannedLines_)
      if (s.mid == candidate) used = true;
    if (!used) return candidate;
  }
}

std::vector<Codec> PeerConnectionImpl::supportedCodecs(TransceiverImpl& t) const {
  bool audio = t.media_type() == RTCMediaType::kAudio;
  auto table = audio ? audioTable() : videoTable();
  std::string letters = t.codecLetters();
  std::vector<Codec> out;
  // The order of the letters is the order of preference. Unknown letters are passed over and a
  // repeated letter adds nothing, as a payload type may appear once in a line. For audio, "GA"
  // gives PCMA, opus and then the two telephone-event entries.
  for (char l : letters)
    for (auto& entry : table)
      if (entry.letter == l &&
          std::none_of(out.begin(), out.end(), [&](const Codec& c) { return c.payloadType == entry.codec.payloadType; }))
        out.push_back(entry.codec);
  // Comfort noise alone cannot carry a call, so the letter "I" by itself falls back to the full
  // table, as do letters that match nothing.
  bool voiceOrVideo = std::any_of(out.begin(), out.end(), [](const Codec& c) { return !isComfortNoise(c); });
  if (!letters.empty() && !voiceOrVideo)
    mediaLogOnce("codec-letters-" + letters, 1, "codec letters '" + letters + "' select no codec; all codecs offered");
  if (letters.empty() || !voiceOrVideo) {
    out.clear();
    for (auto& entry : table) out.push_back(entry.codec);
  }
  if (audio) {
    // RTP events go with every audio line; at 48 kHz only next to opus.
    if (std::any_of(out.begin(), out.end(), [](const Codec& c) { return c.clockRate == 48000; }))
      out.push_back({110, "telephone-event", 48000, 1, "", {}});
    out.push_back({126, "telephone-event", 8000, 1, "", {}});
  }
  return out;
}

// Writes the ICE values from offeredUfrag_ and offeredPwd_, which makeOffer and makeAnswer must
// set first. An empty setup leaves out the fingerprint as well, which is how answerLine omits DTLS
// for a peer that sent none.
void PeerConnectionImpl::addTransportLines(SdpMedia& m, bool withIce, const std::string& setup) {
  m.otherLines.push_back("c=IN IP4 0.0.0.0");
  m.add("rtcp", "9 IN IP4 0.0.0.0");
  if (withIce) {
    m.add("ice-ufrag", offeredUfrag_);
    m.add("ice-pwd", offeredPwd_);
    m.add("ice-options", "trickle");
  }
  if (srtpMode() == 2 && !setup.empty() && !factory_->certificate().fingerprintSha256.empty()) {
    m.add("fingerprint", "sha-256 " + factory_->certificate().fingerprintSha256);
    m.add("setup", setup);
  }
}

void PeerConnectionImpl::addSsrcLines(SdpMedia& m, TransceiverImpl& t) {
  auto* s = t.sender();
  // Without a track nothing is sent, so no SSRC is announced.
  if (!s->track()) return;
  std::string ssrc = std::to_string(s->ssrc());
  std::string track = s->SenderTrackText().std_string();
  // The cname is shared by all of the connection's streams, which lets a receiver tell that they
  // belong together.
  m.add("ssrc", ssrc + " cname:" + cname_);
  m.add("ssrc", ssrc + " msid:- " + track);
}

// Mode 2 goes with the fingerprint lines of DTLS, mode 1 with the crypto lines of SDES, and
// anything else names a profile without encryption.
static const char* protoFor(int mode) {
  return mode == 2 ? "UDP/TLS/RTP/SAVPF" : mode == 1 ? "RTP/SAVPF" : "RTP/AVPF";
}

SdpMedia PeerConnectionImpl::offerLine(TransceiverImpl& t, const std::string& mid) {
  bool audio = t.media_type() == RTCMediaType::kAudio;
  SdpMedia m;
  m.type = audio ? "audio" : "video";
  m.port = 9;
  m.proto = protoFor(srtpMode());
  auto codecs = supportedCodecs(t);
  // "actpass" leaves the choice of DTLS role to the answerer.
  addTransportLines(m, true, "actpass");
  m.add("mid", mid);
  for (auto& [id, uri] : extensions(audio)) m.add("extmap", id + " " + uri);
  int dir = t.direction();
  // Without a track the line must not promise to send: sendrecv (0) becomes recvonly (2) and
  // sendonly (1) becomes inactive (3). The transceiver's own direction stays, so a track set later
  // is offered in full.
  if (!t.sender()->track() && sends(dir)) dir = makeDirection(false, receives(dir));
  m.addFlag(kDirections[dir]);
  if (t.sender()->track()) m.add("msid", "- " + t.sender()->SenderTrackText().std_string());
  m.addFlag("rtcp-mux");
  if (!audio) m.addFlag("rtcp-rsize");
  writeCodecs(m, codecs);
  // Two suites with a separate key each; the peer names its choice by repeating the tag.
  if (srtpMode() == 1) {
    m.add("crypto", "1 AES_CM_128_HMAC_SHA1_80 inline:" + sdesKey());
    m.add("crypto", "2 AES_CM_128_HMAC_SHA1_32 inline:" + sdesKey());
  }
  addSsrcLines(m, t);
  return m;
}

std::optional<std::string> PeerConnectionImpl::makeOffer(RTCMediaConstraints* constraints, std::string& sdp,
                                                         Events& events) {
  // A new offer is allowed in stable and while an own offer is pending, but not while a remote
  // offer awaits its answer.
  if (signalingState_ != 0 && signalingState_ != 1)
    return std::string("CreateOffer called in wrong state: ") + stateName(signalingState_);
  auto wants = [&](const char* key) { return constraints && constraints->Find(key) == "true"; };
  bool restart = wants("IceRestart");
  for (auto [key, kind] : {std::pair{"OfferToReceiveAudio", RTCMediaType::kAudio},
                           std::pair{"OfferToReceiveVideo", RTCMediaType::kVideo}}) {
    if (!wants(key)) continue;
    // Adds a recvonly transceiver only if none of this kind receives already. The one added stays
    // in transceivers_, so asking again with the same constraint adds no second line.
    bool have = std::any_of(transceivers_.begin(), transceivers_.end(),
                            [&](auto& t) { return t->media_type() == kind && receives(t->direction()); });
    if (!have) makeTransceiver(kind, 2, nullptr, false);
  }
  // Lengths 4 and 24 meet the ICE minimum of 4 and 22 characters. Without a restart the applied
  // credentials are reused, so applyLocal sees the same ufrag and keeps the sockets. iceUfrag_ is
  // set only by applyLocal, so two offers made before the first is applied differ.
  if (restart || iceUfrag_.empty()) {
    offeredUfrag_ = randomIceChars(4);
    offeredPwd_ = randomIceChars(24);
  } else {
    offeredUfrag_ = iceUfrag_;
    offeredPwd_ = icePwd_;
  }
  // Existing lines keep their place; transceivers without a line are appended.
  plannedLines_ = lines_;
  // Works on plannedLines_, so an offer that is created but never applied leaves lines_ as it was.
  for (auto& t : transceivers_) {
    bool placed = std::any_of(plannedLines_.begin(), plannedLines_.end(),
                              [&](auto& s) { return s.transceiver.get() == t.get(); });
    if (placed) continue;
    LineSlot slot;
    slot.transceiver = t;
    slot.type = t->media_type() == RTCMediaType::kAudio ? "audio" : "video";
    slot.mid = t->midText().empty() ? nextMid() : t->midText();
    plannedLines_.push_back(slot);
  }
  SdpSession s;
  s.headerLines = headerLines();
  std::string bundle;
  for (auto& slot : plannedLines_)
    if (slot.transceiver && !slot.rejected) bundle += " " + slot.mid;
  if (!bundle.empty()) s.attributes.push_back({"group", "BUNDLE" + bundle, true});
  s.attributes.push_back({"extmap-allow-mixed", "", false});
  s.attributes.push_back({"msid-semantic", " WMS", true});
  for (auto& slot : plannedLines_) {
    // A dead line is still written, with port 0, because both sides match media sections by
    // position and dropping one would shift those after it. The protocol and format seen from the
    // peer are repeated where known.
    if (!slot.transceiver || slot.rejected) {
      SdpMedia m;
      m.type = slot.type.empty() ? "audio" : slot.type;
      m.port = 0;
      m.proto = slot.proto.empty() ? protoFor(srtpMode()) : slot.proto;
      m.formats.push_back(slot.format.empty() ? "0" : slot.format);
      m.otherLines.push_back("c=IN IP4 0.0.0.0");
      if (!slot.mid.empty()) m.add("mid", slot.mid);
      m.addFlag("inactive");
      s.media.push_back(m);
      continue;
    }
    s.media.push_back(offerLine(*slot.transceiver, slot.mid));
  }
  // applyLocal refuses an offer until this is set; a remote offer clears it again.
  haveCreatedOffer_ = true;
  lastOfferLines_ = plannedLines_.size();
  sdp = writeSdp(s);
  if (restart) mediaLog(1, "CreateOffer: ICE restart with new credentials");
  return std::nullopt;
}

// The transceiver is null for media other than audio and video and for lines rejected earlier. The
// result is a rejected section or one limited to what both sides support.
SdpMedia PeerConnectionImpl::answerLine(TransceiverImpl* t, const SdpMedia& remote, int index, bool remoteIce,
                                        const SdpSession& remoteSession) {
  SdpMedia m;
  m.type = remote.type;
  m.proto = remote.proto;
  auto reject = [&](const std::string& why) {
    if (!why.empty()) mediaLog(1, "answer: line " + std::to_string(index) + " rejected: " + why);
    SdpMedia r;
    r.type = remote.type;
    r.port = 0;
    r.proto = remote.proto;
    // An m= line needs at least one format even when rejected, so the first offered one is
    // repeated.
    r.formats.push_back(remote.formats.empty() ? "0" : remote.formats.front());
    r.otherLines.push_back("c=IN IP4 0.0.0.0");
    if (auto mid = remote.find("mid")) r.add("mid", *mid);
    r.addFlag("inactive");
    return r;
  };
  if (!t || remote.port == 0) return reject(remote.port == 0 ? "" : "unsupported media");
  bool audio = t->media_type() == RTCMediaType::kAudio;
  auto ours = supportedCodecs(*t);
  auto offered = codecsOf(remote);
  std::vector<Codec> chosen;
  // Walks the peer's list, so the answer keeps the peer's order and payload types: if the peer
  // maps opus to 96, the answer says 96 and not the table's 111.
  for (auto& c : offered) {
    if (isTelephoneEvent(c)) continue;
    for (auto& o : ours)
      if (!isTelephoneEvent(o) && sameCodec(c, o)) {
        Codec a = c;
        a.feedback.clear();
        // Keeps the feedback types both sides list. Parameters are the peer's, and ours only when
        // the peer gave none.
        for (auto& fb : c.feedback)
          if (std::find(o.feedback.begin(), o.feedback.end(), fb) != o.feedback.end()) a.feedback.push_back(fb);
        if (a.fmtp.empty()) a.fmtp = o.fmtp;
        chosen.push_back(a);
        break;
      }
  }
  // Telephone events are not yet in the list and comfort noise does not count, so a line needs one
  // real codec or it is rejected.
  bool media = std::any_of(chosen.begin(), chosen.end(), [](const Codec& c) { return !isComfortNoise(c); });
  if (!media) return reject("no common codec");
  if (audio) {
    // Events come after the codecs and only at a clock rate that was chosen: with opus alone, the
    // 48000 entry is answered and the 8000 one is left out.
    for (auto& c : offered)
      if (isTelephoneEvent(c) &&
          std::any_of(chosen.begin(), chosen.end(), [&](const Codec& x) { return x.clockRate == c.clockRate; })) {
        Codec a = c;
        a.feedback.clear();
        chosen.push_back(a);
      }
  }
  m.port = 9;
  std::string setup;
  // The roles must be opposite: a peer that is "active" gets "passive"; "actpass", "passive" or a
  // missing value gets "active".
  if (srtpMode() == 2) {
    std::string remoteFp = credential(remote, remoteSession, "fingerprint");
    std::string remoteSetup = credential(remote, remoteSession, "setup");
    if (remoteFp.empty())
      mediaLogOnce("answer-no-fingerprint", 1, "remote offer without fingerprint answered without DTLS");
    else
      setup = remoteSetup == "active" ? "passive" : "active";
  }
  // Lines of the answer carry the credentials of the answer, not of an older offer.
  std::string savedUfrag = offeredUfrag_, savedPwd = offeredPwd_;
  addTransportLines(m, remoteIce, setup);
  if (auto mid = remote.find("mid")) m.add("mid", *mid);
  const auto& exts = extensions(audio);
  std::set<std::string> extmapsTaken;  // a peer repeating an extension gets it answered once
  // The whole attribute is echoed, with the peer's id and anything after the URI, because both
  // sides must use the id from the offer. Just the bare URI is compared.
  for (auto& e : remote.findAll("extmap")) {
    auto [id, uri] = splitFirst(e);
    auto [uriOnly, attrs] = splitFirst(uri);
    if (std::any_of(exts.begin(), exts.end(), [&](auto& x) { return x.second == uriOnly; }) &&
        extmapsTaken.insert(uriOnly).second)
      m.add("extmap", e);
  }
  int remoteDir = directionOf(remote);
  int local = t->direction();
  // Sending needs our wish, a track and a peer that receives. With local sendrecv but no track, an
  // offer of sendrecv is answered recvonly: canSend is false and receiving is true on both ends.
  bool canSend = sends(local) && t->sender()->track();
  int dir = makeDirection(canSend && receives(remoteDir), receives(local) && sends(remoteDir));
  m.addFlag(kDirections[dir]);
  if (canSend && sends(dir)) m.add("msid", "- " + t->sender()->SenderTrackText().std_string());
  if (remote.has("rtcp-mux")) m.addFlag("rtcp-mux");
  if (remote.has("rtcp-rsize")) m.addFlag("rtcp-rsize");
  writeCodecs(m, chosen);
  auto offeredCrypto = remote.findAll("crypto");
  if (srtpMode() == 1) {
    bool answered = false;
    // The first offered suite of the two is taken and the rest ignored. The offered tag is
    // repeated, which tells the peer which line was accepted, and the key is our own for the
    // sending direction.
    for (auto& c : offeredCrypto) {
      std::istringstream words(c);
      std::string tag, suite;
      words >> tag >> suite;
      if (suite == "AES_CM_128_HMAC_SHA1_80" || suite == "AES_CM_128_HMAC_SHA1_32") {
        m.add("crypto", tag + " " + suite + " inline:" + sdesKey());
        answered = true;
        break;
      }
    }
    if (!answered)
      mediaLogOnce("answer-no-crypto", 1, "remote line without a usable crypto attribute answered without SDES");
  } else if (!offeredCrypto.empty()) {
    mediaLogOnce("answer-crypto-ignored", 1, "remote crypto attributes ignored: this connection uses no SDES");
  }
  if (sends(dir)) addSsrcLines(m, *t);
  offeredUfrag_ = savedUfrag;
  offeredPwd_ = savedPwd;
  return m;
}

std::optional<std::string> PeerConnectionImpl::makeAnswer(std::string& sdp) {
  // The state test alone would allow the description to be absent; both tests are needed before it
  // is dereferenced below.
  if (signalingState_ != 3 || !remoteDescription_)
    return std::string("CreateAnswer can't be called before SetRemoteDescription (state ") +
           stateName(signalingState_) + ")";
  const SdpSession& remote = *remoteDescription_;
  // answerRestart_ is set by applyRemote when the peer's ufrag changed; an ICE restart must be
  // answered with new credentials. Otherwise the applied ones are kept and no gathering follows.
  if (answerRestart_ || iceUfrag_.empty()) {
    offeredUfrag_ = randomIceChars(4);
    offeredPwd_ = randomIceChars(24);
  } else {
    offeredUfrag_ = iceUfrag_;
    offeredPwd_ = icePwd_;
  }
  // One line with ICE, or ICE at session level, is enough; a peer without any gets an answer
  // without ICE attributes.
  bool remoteIce = remote.has("ice-ufrag") ||
                   std::any_of(remote.media.begin(), remote.media.end(), [](auto& m) { return m.has("ice-ufrag"); });
  SdpSession s;
  s.headerLines = headerLines();
  std::vector<std::string> remoteBundle;
  for (auto& a : remote.attributes)
    if (a.name == "group" && a.value.rfind("BUNDLE", 0) == 0) {
      std::istringstream words(a.value.substr(6));
      std::string mid;
      while (words >> mid) remoteBundle.push_back(mid);
    }
  for (size_t i = 0; i < remote.media.size(); ++i) {
    // Line i of the answer must answer line i of the offer; applyRemote has built lines_ in that
    // order.
    auto* t = i < lines_.size() && !lines_[i].rejected ? lines_[i].transceiver.get() : nullptr;
    s.media.push_back(answerLine(t, remote.media[i], static_cast<int>(i), remoteIce, remote));
  }
  std::string bundle;
  for (auto& m : s.media) {
    auto mid = m.find("mid");
    if (m.port != 0 && mid && std::find(remoteBundle.begin(), remoteBundle.end(), *mid) != remoteBundle.end())
      bundle += " " + *mid;
  }
  if (!bundle.empty()) s.attributes.push_back({"group", "BUNDLE" + bundle, true});
  if (remote.has("extmap-allow-mixed")) s.attributes.push_back({"extmap-allow-mixed", "", false});
  s.attributes.push_back({"msid-semantic", " WMS", true});
  sdp = writeSdp(s);
  return std::nullopt;
}

// ---------------------------------------------------------------- applying descriptions

std::optional<std::string> PeerConnectionImpl::applyLocal(const std::string& type, const std::string& text,
                                                          bool& gather, Events& events) {
  // All checks come before the first change, so a refused description leaves lines and state
  // untouched. The text is the caller's and may have been edited since it was created, so it is
  // parsed anew.
  std::string error;
  auto parsed = parseSdp(text, error);
  if (!parsed) return "Failed to set local " + type + " sdp: " + error;
  bool offer = type == "offer";
  if (!offer && type != "answer") return "Failed to set local description: unsupported type '" + type + "'";
  if (offer) {
    if (signalingState_ != 0 && signalingState_ != 1)
      return std::string("Failed to set local offer sdp: Called in wrong state: ") + stateName(signalingState_);
    if (!haveCreatedOffer_) return std::string("Failed to set local offer sdp: no offer was created");
    // Guards the loop below, which indexes lines_ by the sections of the text.
    if (parsed->media.size() != plannedLines_.size())
      return "Failed to set local offer sdp: " + std::to_string(parsed->media.size()) +
             " media lines where the created offer has " + std::to_string(plannedLines_.size());
    // The planned lines become the current ones here, including those appended by the last
    // CreateOffer.
    lines_ = plannedLines_;
  } else {
    if (signalingState_ != 3 || !remoteDescription_)
      return std::string("Failed to set local answer sdp: Called in wrong state: ") + stateName(signalingState_);
    if (parsed->media.size() != remoteDescription_->media.size())
      return "Failed to set local answer sdp: " + std::to_string(parsed->media.size()) +
             " media lines where the offer has " + std::to_string(remoteDescription_->media.size());
  }
  std::string ufrag, pwd;
  for (size_t i = 0; i < parsed->media.size(); ++i) {
    const auto& m = parsed->media[i];
    auto& slot = lines_[i];
    // Takes both values from the first section that has a ufrag, so that name and password belong
    // together.
    if (ufrag.empty()) {
      ufrag = credential(m, *parsed, "ice-ufrag");
      pwd = credential(m, *parsed, "ice-pwd");
    }
    if (!slot.transceiver) continue;
    auto& t = *slot.transceiver;
    t.setMid(slot.mid);
    t.lineIndex = static_cast<int>(i);
    // A caller can reject a line by setting its port to 0 in the text; its direction then becomes
    // inactive.
    slot.rejected = m.port == 0;
    t.line.rejected = slot.rejected;
    t.line.proto = m.proto;
    t.line.direction = slot.rejected ? 3 : directionOf(m);
    t.line.localCrypto = m.findAll("crypto");
    t.line.localCodecs = codecsOf(m);
    // An offer settles nothing yet; its current direction is set when the remote answer is
    // applied.
    if (!offer) t.setCurrentDirection(t.line.direction);
  }
  // A description without ICE attributes, such as an answer to a peer without ICE, falls back to
  // the generated pair, so candidate text still has a ufrag.
  if (ufrag.empty()) {
    ufrag = offeredUfrag_;
    pwd = offeredPwd_;
  }
  iceUfrag_ = ufrag;
  icePwd_ = pwd;
  localDescription_ = std::move(*parsed);
  // True for the first description and after an ICE restart. A renegotiation with the same ufrag
  // keeps its sockets and ports.
  gather = ufrag != gatheredUfrag_;
  if (gather) gatheredUfrag_ = ufrag;
  if (!offer) answerRestart_ = false;
  setSignalingState(offer ? 1 : 0, events);
  return std::nullopt;
}

std::optional<std::string> PeerConnectionImpl::applyRemote(const std::string& type, const std::string& text,
                                                           Events& events) {
  std::string error;
  auto parsed = parseSdp(text, error);
  if (!parsed) return "Failed to set remote " + type + " sdp: " + error;
  bool offer = type == "offer";
  if (!offer && type != "answer") return "Failed to set remote description: unsupported type '" + type + "'";
  logRemoteQuirks(*parsed);
  const auto& media = parsed->media;
  if (offer) {
    // A further remote offer may replace a pending one. One that arrives while our own offer is
    // pending is refused, as there is no rollback.
    if (signalingState_ != 0 && signalingState_ != 3)
      return std::string("Failed to set remote offer sdp: Called in wrong state: ") + stateName(signalingState_);
    // Read now, before remoteDescription_ is replaced at the end, to detect an ICE restart.
    std::string oldUfrag = remoteDescription_ && !remoteDescription_->media.empty()
                               ? credential(remoteDescription_->media[0], *remoteDescription_, "ice-ufrag")
                               : "";
    // Checked before anything changes, so that a refused offer leaves lines and transceivers alone.
    for (size_t i = 0; i < media.size() && i < lines_.size(); ++i) {
      if (!lines_[i].transceiver) continue;
      bool av = media[i].type == "audio" || media[i].type == "video";
      RTCMediaType kind = media[i].type == "audio" ? RTCMediaType::kAudio : RTCMediaType::kVideo;
      if (!av || lines_[i].transceiver->media_type() != kind)
        return "Failed to set remote offer sdp: media type of line " + std::to_string(i) + " changed";
    }
    // Built beside lines_, which the loop still reads to keep transceivers on their lines and to
    // see which are taken.
    std::vector<LineSlot> slots;
    for (size_t i = 0; i < media.size(); ++i) {
      const auto& m = media[i];
      LineSlot slot;
      slot.type = m.type;
      slot.proto = m.proto;
      slot.format = m.formats.empty() ? "0" : m.formats.front();
      auto mid = m.find("mid");
      // A peer without mids gets the line number as mid; writeMid records whether the name came
      // from the peer.
      slot.mid = mid ? *mid : std::to_string(i);
      slot.rejected = m.port == 0;
      bool av = m.type == "audio" || m.type == "video";
      RTCMediaType kind = m.type == "audio" ? RTCMediaType::kAudio : RTCMediaType::kVideo;
      // An existing line keeps its transceiver even when the peer now rejects it.
      if (i < lines_.size() && lines_[i].transceiver) {
        slot.transceiver = lines_[i].transceiver;
      } else if (av && !slot.rejected) {
        auto taken = [&](TransceiverImpl* t) {
          return std::any_of(slots.begin(), slots.end(), [&](auto& s) { return s.transceiver.get() == t; }) ||
                 std::any_of(lines_.begin(), lines_.end(), [&](auto& s) { return s.transceiver.get() == t; });
        };
        // Looks for a transceiver added locally but not yet on a line, so that our track answers
        // the peer's. After adding an audio track, an offer of audio and video puts it on the
        // audio line, and the video line gets a new recvonly transceiver.
        for (auto& t : transceivers_)
          if (t->media_type() == kind && t->lineIndex < 0 && !taken(t.get()) && t->sender()->track()) {
            slot.transceiver = t;
            break;
          }
        if (!slot.transceiver) slot.transceiver = makeTransceiver(kind, 2, nullptr, false);
      }
      if (slot.transceiver) {
        auto& t = *slot.transceiver;
        t.setMid(slot.mid);
        t.writeMid = mid.has_value();
        t.lineIndex = static_cast<int>(i);
        t.line.remoteCodecs = codecsOf(m);
        t.line.remoteCrypto = m.findAll("crypto");
        t.line.remoteUfrag = credential(m, *parsed, "ice-ufrag");
        t.line.remotePwd = credential(m, *parsed, "ice-pwd");
      }
      slots.push_back(slot);
    }
    std::string newUfrag = media.empty() ? "" : credential(media[0], *parsed, "ice-ufrag");
    // False for a first offer and for a repeated ufrag. A restart needs an earlier ufrag that
    // differs from the new one.
    answerRestart_ = remoteDescription_ && !oldUfrag.empty() && newUfrag != oldUfrag;
    lines_ = std::move(slots);
    // An offer created earlier no longer fits the new lines, so a new CreateOffer is required
    // before a local offer can be set.
    plannedLines_.clear();
    haveCreatedOffer_ = false;
    setSignalingState(3, events);
  } else {
    if (signalingState_ != 1)
      return std::string("Failed to set remote answer sdp: Called in wrong state: ") + stateName(signalingState_);
    if (media.size() != lines_.size())
      return "Failed to set remote answer sdp: " + std::to_string(media.size()) +
             " media lines where the offer has " + std::to_string(lines_.size());
    // A separate pass, so a mismatch on a later line is found before any earlier one has been
    // changed.
    for (size_t i = 0; i < media.size(); ++i)
      if (!lines_[i].type.empty() && media[i].type != lines_[i].type)
        return "Failed to set remote answer sdp: line " + std::to_string(i) + " answers " + lines_[i].type +
               " with " + media[i].type;
    for (size_t i = 0; i < media.size(); ++i) {
      auto& slot = lines_[i];
      if (!slot.transceiver) continue;
      auto& t = *slot.transceiver;
      const auto& m = media[i];
      t.line.remoteCodecs = codecsOf(m);
      t.line.remoteCrypto = m.findAll("crypto");
      t.line.remoteUfrag = credential(m, *parsed, "ice-ufrag");
      t.line.remotePwd = credential(m, *parsed, "ice-pwd");
      // The peer may turn down single lines. The slot stays in place, and later offers repeat it
      // with port 0.
      if (m.port == 0) {
        slot.rejected = true;
        t.line.rejected = true;
        t.setCurrentDirection(3);
        continue;
      }
      int remoteDir = directionOf(m);
      // Uses the direction that was offered, not the transceiver's present wish, which may have
      // changed since. Offered sendrecv and answered recvonly gives sendonly: the peer receives
      // but does not send.
      int local = t.line.direction;
      t.setCurrentDirection(makeDirection(sends(local) && receives(remoteDir), receives(local) && sends(remoteDir)));
    }
    setSignalingState(0, events);
  }
  // The attribute value lacks the "candidate:" prefix, so it is put back to match the entries made
  // by AddCandidate. This runs for offers and answers alike.
  for (size_t i = 0; i < media.size(); ++i)
    for (auto& c : media[i].findAll("candidate")) rememberRemoteCandidate(std::to_string(i) + " candidate:" + c);
  // Must come after the last use of media, which refers into the object moved from here.
  remoteDescription_ = std::move(*parsed);
  return std::nullopt;
}

// ---------------------------------------------------------------- gathering

void PeerConnectionImpl::gather(uint64_t generation) {
  // Read once, so a script changed during the pass does not take effect halfway.
  auto script = TestState::instance().gatheringScript();
  std::vector<scoped_refptr<RTCIceCandidate>> found;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A pass that has been overtaken must leave before closing anything, as the sockets may belong
    // to a newer one.
    if (closed_ || generation != gatherGeneration_) return;
    for (auto& s : sockets_) closeSocket(s);
    sockets_.clear();
    gatheringState_ = 1;
  }
  notifyNow([](Observer* o) { o->OnIceGatheringState(1); });
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Checked again because the mutex was free during the callback, which may have closed the
    // connection.
    if (closed_ || generation != gatherGeneration_) return;
    std::vector<LocalInterface> itfs = script.interfaces.empty() ? hostInterfaces(script.includeLoopback)
                                                                 : scriptedInterfaces(script.interfaces);
    if (itfs.empty()) {
      // A host without any network still gets candidates on loopback, so calls on it can be tested.
      itfs = hostInterfaces(true);
      mediaLogOnce("gather-loopback", 1, "no network interface up; gathering on loopback");
    }
    // Bundle policy: max-compat gathers on every line, balanced on the first line of each kind,
    // max-bundle on the first line only. RTCP-mux policy "require" needs no component 2.
    int components = config_.rtcp_mux_policy == static_cast<int>(RtcpMuxPolicy::kRequire) ? 1 : 2;
    std::set<std::string> kindsDone;
    bool anyDone = false;
    for (size_t i = 0; i < lines_.size(); ++i) {
      auto& slot = lines_[i];
      if (!slot.transceiver || slot.rejected) continue;
      if (config_.bundle_policy == static_cast<int>(BundlePolicy::kMaxBundle) && anyDone) continue;
      if (config_.bundle_policy == static_cast<int>(BundlePolicy::kBalanced) && !kindsDone.insert(slot.type).second)
        continue;
      anyDone = true;
      for (int component = 1; component <= components; ++component) {
        // Counts the interfaces bound for this component, so one that fails to bind takes no
        // preference step. IPv6 ranks above IPv4: an IPv4 address first and an IPv6 one second get
        // 50000 and 59990.
        int order = 0;
        for (auto& itf : itfs) {
          BoundUdpSocket sock;
          std::string err;
          if (!bindUdp(itf, sock, err)) {
            mediaLog(2, "gathering: " + err);
            continue;
          }
          sock.lineIndex = static_cast<int>(i);
          sock.component = component;
          sockets_.push_back(sock);
          int pref = (itf.ipv6 ? 60000 : 50000) - 10 * order++;
          // Leaves out the candidate only. The socket stays open and boundSockets still lists it.
          if (script.noCandidates || (script.componentOneOnly && component == 2)) continue;
          found.push_back(makeCandidate(candidateText(hostFoundation(itf), component, hostPriority(component, pref),
                                                      itf.address, sock.port, iceUfrag_, itf.index),
                                        slot.mid, static_cast<int>(i)));
        }
      }
    }
  }
  // Delivered with mutex_ released, so an observer may call back into the connection. If it closes
  // it, notifyNow drops the remaining candidates.
  for (auto& c : found) notifyNow([c](Observer* o) { o->OnIceCandidate(c); });
  // The gathering state then stays at 1 and no completion is reported.
  if (script.neverComplete) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_ || generation != gatherGeneration_) return;
    gatheringState_ = 2;
  }
  notifyNow([](Observer* o) { o->OnIceGatheringState(2); });
}

// ---------------------------------------------------------------- test events

void PeerConnectionImpl::fireIceConnectionState(int state) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored before the event is posted, so a getter called from the callback no longer sees the
    // state from before.
    iceState_ = state;
  }
  notify([state](Observer* o) { o->OnIceConnectionState(state); });
}

void PeerConnectionImpl::fireCandidatePairChanged(const std::string& local, const std::string& remote) {
  notify([local, remote](Observer* o) { o->CandidatePairChanged(local, "", remote); });
}

void PeerConnectionImpl::fireRenegotiationNeeded() {
  notify([](Observer* o) { o->OnRenegotiationNeeded(); });
}

void PeerConnectionImpl::fireFirstPacket() {
  // References are copied under mutex_ and used in the posted task without it, so receiver
  // observers can call the connection. fireDtmf works the same way.
  std::vector<scoped_refptr<ReceiverImpl>> receivers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& t : transceivers_)
      if (t->media_type() == RTCMediaType::kAudio) receivers.push_back(t->receiver());
  }
  scoped_refptr<PeerConnectionImpl> self(this);
  factory_->postSignaling(key_, [self, receivers] {
    if (self->closed_) return;
    for (auto& r : receivers) r->notify([](RTCRtpReceiverObserver* o) { o->OnFirstPacketReceived(); });
  });
}

void PeerConnectionImpl::fireDtmf(int code) {
  std::vector<scoped_refptr<ReceiverImpl>> receivers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& t : transceivers_)
      if (t->media_type() == RTCMediaType::kAudio) receivers.push_back(t->receiver());
  }
  scoped_refptr<PeerConnectionImpl> self(this);
  factory_->postSignaling(key_, [self, receivers, code] {
    if (self->closed_) return;
    for (auto& r : receivers) r->notify([code](RTCRtpReceiverObserver* o) { o->OnDtmfEvent(code); });
  });
}

std::vector<tovrinmedia_test::BoundSocket> PeerConnectionImpl::boundSockets() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<tovrinmedia_test::BoundSocket> out;
  for (auto& s : sockets_) out.push_back({s.lineIndex, s.component, s.interface.address, s.port});
  return out;
}

std::string PeerConnectionImpl::pendingDtmf() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Reports the first sender that has a DTMF object, even if its tones are empty; further ones are
  // not asked.
  for (auto& t : transceivers_)
    if (t->sender()->dtmf()) return t->sender()->dtmf()->tones().std_string();
  return "";
}

void PeerConnectionImpl::setInjectedStats(const std::vector<tovrinmedia_test::StatsReport>& reports) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces the earlier set. From here on GetStats returns these reports, stamped with the time
  // of each request.
  injectedStats_ = reports;
  haveInjectedStats_ = true;
}

}  // namespace tovrinmedia
