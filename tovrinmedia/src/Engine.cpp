/*
 * Implements the state behind tracks, senders, receivers, transceivers and their settings objects,
 * along with the random and unique values they use. Video frames enter a track through deliver and
 * go to its renderers and then its view, all under one lock. DTMF tones are consumed step by step
 * on the signalling thread, with a generation counter to stop steps of a replaced sequence.
 * InsertDtmf, SetDirection and SetCodecPreferences write to the journal before they check their
 * arguments, so refused calls appear there too. The Create functions at the end tie public
 * interfaces to classes private to this source.
 */
#include "tovrinmedia/src/Engine.h"

#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>

#include "tovrinmedia/src/FactoryImpl.h"
#include "tovrinmedia/src/Journal.h"
#include "tovrinmedia/src/LiveObjects.h"
#include "tovrinmedia/src/MediaLog.h"

namespace tovrinmedia {

// Draws random bytes in blocks of 64 and maps the accepted ones to characters until the length is
// reached; unused bytes are dropped. The alphabet must hold 1 to 256 characters: zero would divide
// by zero, and more than 256 would reject every byte and never finish.
std::string randomToken(size_t length, const char* alphabet) {
  std::string out;
  size_t n = std::strlen(alphabet);
  unsigned char bytes[64];
  while (out.size() < length) {
    RAND_bytes(bytes, sizeof bytes);
    for (unsigned char b : bytes) {
      if (out.size() == length) break;
      // Rejecting the top bytes keeps each character equally likely. With 62 characters, 256 % 62
      // is 8, so bytes 0 to 247 are used, exactly four per character, and 248 to 255 are skipped;
      // without this the first eight characters would come up more often.
      if (b < 256 - (256 % n)) out += alphabet[b % n];
    }
  }
  return out;
}

// The alphabet has 64 characters, which divides 256 evenly, so randomToken rejects no byte here.
std::string randomIceChars(size_t length) {
  return randomToken(length, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
}

// Draws again on zero, so a caller never receives 0 as an SSRC.
uint32_t randomSsrc() {
  uint32_t v = 0;
  while (v == 0) RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v);
  return v;
}

// One process-wide counter, starting at 1. The atomic increment gives concurrent callers different
// keys, which keeps their posted tasks under separate keys.
uint64_t nextObjectKey() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1);
}

// exchange returns the previous value, so when several threads race exactly one sees false and
// wins. Call this before running a callback, and answer only when it returns true.
bool AnswerOnce::claim() {
  if (!done_.exchange(true)) return true;
#ifndef NDEBUG
  std::fprintf(stderr, "tovrinmedia: FATAL: second answer to one %s request\n", what_.c_str());
  std::abort();
#else
  mediaLog(3, "second answer to one " + what_ + " request dropped");
  return false;
#endif
}

// ---- tracks ----

VideoTrackImpl::~VideoTrackImpl() {
  // CreateVideoTrack registers local tracks by raw pointer, so the entry must be removed before
  // the object is gone. Other tracks skip this.
  if (local_) unregisterLocalVideoTrack(this);
}

bool VideoTrackImpl::SetEnabled(bool enable) {
  journalAdd("VideoTrack.SetEnabled(" + id_ + "," + (enable ? "true" : "false") + ")");
  // Atomic, so no lock is taken; deliver reads it once per frame, and a frame already past that
  // check still reaches the renderers.
  enabled_ = enable;
  return true;
}

void VideoTrackImpl::AddRenderer(RTCVideoRenderer<scoped_refptr<RTCVideoFrame>>* renderer) {
  if (!renderer) return;
  journalAdd("VideoTrack.AddRenderer(" + id_ + ")");
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // A renderer added twice is kept once: it gets each frame once, and a single RemoveRenderer call
  // is enough to detach it.
  for (auto* r : renderers_)
    if (r == renderer) return;
  renderers_.push_back(renderer);
}

// Called from another thread, this waits for a delivery in progress, so the renderer gets no more
// frames once it returns. Only the raw pointer is dropped; the renderer itself is not deleted. An
// unknown renderer is ignored.
void VideoTrackImpl::RemoveRenderer(RTCVideoRenderer<scoped_refptr<RTCVideoFrame>>* renderer) {
  journalAdd("VideoTrack.RemoveRenderer(" + id_ + ")");
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (auto it = renderers_.begin(); it != renderers_.end(); ++it)
    if (*it == renderer) {
      renderers_.erase(it);
      return;
    }
}

void VideoTrackImpl::setView(void* view) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  view_ = view;
}

void countViewFrame(void* view);  // VideoView.cpp

// Calls renderers in the order they were added while holding the lock, so a slow renderer delays
// later ones and also blocks callers that add or remove. A disabled track drops the frame for the
// renderers and the view count alike.
void VideoTrackImpl::deliver(scoped_refptr<RTCVideoFrame> frame) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!enabled_) return;
  for (auto* r : renderers_) r->OnFrame(frame);
  if (view_) countViewFrame(view_);
}

bool AudioTrackImpl::SetEnabled(bool enable) {
  journalAdd("AudioTrack.SetEnabled(" + id_ + "," + (enable ? "true" : "false") + ")");
  enabled_ = enable;
  return true;
}

bool AudioTrackImpl::RecordToFile(const portable::string path) {
  journalAdd("AudioTrack.RecordToFile(" + path.std_string() + ")");
  std::lock_guard<std::mutex> lock(mutex_);
  // The path is stored even when the call goes on to return false, so recordingPath() gives the
  // last one requested; an empty path clears it and succeeds.
  recordingPath_ = path.std_string();
  if (path.empty()) return true;
  // No audio is carried yet, so nothing could be written: say so rather than leave an empty file.
  mediaLog(2, "RecordToFile: recording is not available yet; " + path.std_string() + " not written");
  return false;
}

std::string AudioTrackImpl::recordingPath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return recordingPath_;
}

// ---- DTMF ----

namespace {
// strchr also finds the terminating zero of the string, so a zero character has to be excluded
// separately.
bool validTone(char c) { return std::strchr(",0123456789*#ABCDabcd", c) != nullptr && c != '\0'; }
}  // namespace

// Validates everything before touching state, so a refused call leaves a running sequence alone.
// An accepted call replaces the remaining tones. An empty tone string is accepted too and ends the
// current sequence, as its first step finds nothing to do.
bool DtmfSenderImpl::InsertDtmf(const portable::string tones, int duration, int interToneGap) {
  journalAdd("InsertDtmf(" + tones.std_string() + "," + std::to_string(duration) + "," +
             std::to_string(interToneGap) + ")");
  for (char c : tones.std_string())
    if (!validTone(c)) {
      mediaLog(2, std::string("InsertDtmf: invalid tone '") + c + "'");
      return false;
    }
  // Accepts durations of 40 to 6000 ms inclusive and gaps from 30 ms, with no upper limit on the
  // gap.
  if (duration < 40 || duration > 6000 || interToneGap < 30) {
    mediaLog(2, "InsertDtmf: duration or gap out of range");
    return false;
  }
  uint64_t generation;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!usable_) return false;
    tones_ = tones.std_string();
    duration_ = duration;
    gap_ = interToneGap;
    // Steps already queued carry the older number and give up when they see the mismatch, so two
    // sequences cannot drain the same buffer.
    generation = ++generation_;
  }
  scheduleNext(generation, 0);
  return true;
}

// Posts one step that removes the front tone and then schedules the next. For "1,2" with duration
// 100 and gap 70, "1" goes at once, the comma 170 ms later and "2" a further 2000 ms later, so
// tones() shows ",2", then "2", then nothing.
void DtmfSenderImpl::scheduleNext(uint64_t generation, int delayMs) {
  // The task holds a reference, so the sender cannot be destroyed while a step is waiting.
  scoped_refptr<DtmfSenderImpl> self(this);
  // A key of its own per step: a long pause of an earlier sequence must not hold back a new one.
  factory_->postSignaling(nextObjectKey(), [self, generation] {
    int next = 0;
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      if (self->generation_ != generation || self->tones_.empty()) return;
      char c = self->tones_.front();
      self->tones_.erase(0, 1);
      // The last tone leaves nothing to wait for, so the chain ends here and drops its reference.
      if (self->tones_.empty()) return;
      next = c == ',' ? 2000 : self->duration_ + self->gap_;
    }
    self->scheduleNext(generation, next);
  }, delayMs);
}

// Only a snapshot: InsertDtmf tests the flag again under the lock, since it can change between the
// two calls.
bool DtmfSenderImpl::CanInsertDtmf() {
  std::lock_guard<std::mutex> lock(mutex_);
  return usable_;
}

portable::string DtmfSenderImpl::tones() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tones_;
}

int DtmfSenderImpl::duration() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return duration_;
}

int DtmfSenderImpl::inter_tone_gap() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return gap_;
}

void DtmfSenderImpl::setUsable(bool usable) {
  std::lock_guard<std::mutex> lock(mutex_);
  usable_ = usable;
  // Clearing the tones and raising the generation ends a sequence in progress. Making the sender
  // usable again does not resume it; new tones must be inserted.
  if (!usable) {
    tones_.clear();
    ++generation_;
  }
}

// ---- sender, receiver, transceiver ----

SenderImpl::SenderImpl(FactoryImpl* factory, scoped_refptr<RTCMediaTrack> track, bool audio)
    : track_(std::move(track)), ssrc_(randomSsrc()) {
  // Only audio senders get one; for video, GetDtmfSender() and dtmf() return null. It takes the
  // shared threads rather than the factory pointer, so it can outlive the factory.
  if (audio) dtmf_ = new RefCountedObject<DtmfSenderImpl>(factory->threads());
}

void SenderImpl::RequestKeyFrame() {
  journalAdd("RequestKeyFrame()");
  ++keyFrames_;
}

// Null removes the observer. From inside a notify callback the thread already owns the recursive
// lock, so this returns at once instead of deadlocking.
void ReceiverImpl::SetObserver(RTCRtpReceiverObserver* observer) {
  journalAdd(observer ? "Receiver.SetObserver(set)" : "Receiver.SetObserver(none)");
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  observer_ = observer;
}

TransceiverImpl::TransceiverImpl(RTCMediaType kind, int direction, scoped_refptr<SenderImpl> sender,
                                 scoped_refptr<ReceiverImpl> receiver, bool fromAddTrack)
    : kind_(kind), direction_(direction), sender_(std::move(sender)), receiver_(std::move(receiver)),
      fromAddTrack_(fromAddTrack) {}

portable::string TransceiverImpl::mid() const { return midText(); }

std::string TransceiverImpl::midText() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return mid_;
}

void TransceiverImpl::setMid(const std::string& mid) {
  std::lock_guard<std::mutex> lock(mutex_);
  mid_ = mid;
}

int TransceiverImpl::direction() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return direction_;
}

// Reads an atomic that stays -1 until setCurrentDirection is called, so it needs no lock and is
// independent of the direction requested through SetDirection.
int TransceiverImpl::current_direction() const { return currentDirection_; }

portable::string TransceiverImpl::SetDirection(int direction) {
  journalAdd("SetDirection(" + std::to_string(direction) + ")");
  // Only 0 to 3 are accepted; any other value returns the error text and leaves the stored
  // direction as it was.
  if (direction < 0 || direction > 3) return "Invalid direction";
  std::lock_guard<std::mutex> lock(mutex_);
  direction_ = direction;
  return "";
}

void TransceiverImpl::SetCodecPreferences(scoped_refptr<RTCPeerConnectionFactory>, const portable::string codecIds,
                                          int kind) {
  journalAdd("SetCodecPreferences(" + codecIds.std_string() + "," + std::to_string(kind) + ")");
  // A mismatch leaves the earlier preferences in force. On a match the new text replaces them as a
  // whole rather than being merged.
  if (kind != static_cast<int>(kind_)) {
    mediaLog(2, "SetCodecPreferences: kind " + std::to_string(kind) + " does not match the transceiver");
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  letters_ = codecIds.std_string();
}

std::string TransceiverImpl::codecLetters() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return letters_;
}

// ---- constraints and parameters ----

namespace {

// Two string maps under one lock. Adding a key again overwrites its value within the same map.
class MediaConstraintsImpl : public RTCMediaConstraints {
 public:
  void AddMandatoryConstraint(const portable::string key, const portable::string value) override {
    journalAdd("AddMandatoryConstraint(" + key.std_string() + "," + value.std_string() + ")");
    std::lock_guard<std::mutex> lock(mutex_);
    mandatory_[key.std_string()] = value.std_string();
  }
  void AddOptionalConstraint(const portable::string key, const portable::string value) override {
    std::lock_guard<std::mutex> lock(mutex_);
    optional_[key.std_string()] = value.std_string();
  }
  // Mandatory entries win: if a key is "a" in the mandatory map and "b" in the optional one, the
  // result is "a". An unknown key gives an empty string, the same as a key stored with an empty
  // value.
  portable::string Find(const portable::string key) const override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = mandatory_.find(key.std_string());
    if (it != mandatory_.end()) return it->second;
    it = optional_.find(key.std_string());
    return it != optional_.end() ? it->second : std::string();
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> mandatory_, optional_;
};

class EncodingImpl : public RTCRtpEncodingParameters {
 public:
  int max_bitrate_bps() const override { return bitrate_; }
  void SetMaxBitrate(int bps) override {
    journalAdd("SetMaxBitrate(" + std::to_string(bps) + ")");
    bitrate_ = bps;
  }

 private:
  // Stays 0 until SetMaxBitrate is called; atomic, so it can be read while another thread sets it.
  std::atomic<int> bitrate_{0};
};

// Its fields do not change after construction, so the getters need no lock. The encodings are
// shared references, so a later SetMaxBitrate on one of them shows through here.
class TransceiverInitImpl : public RTCRtpTransceiverInit {
 public:
  TransceiverInitImpl(int d, portable::vector<portable::string> ids,
                      portable::vector<scoped_refptr<RTCRtpEncodingParameters>> enc)
      : direction_(d), ids_(std::move(ids)), encodings_(std::move(enc)) {}
  int direction() const override { return direction_; }
  portable::vector<portable::string> stream_ids() const override { return ids_; }
  portable::vector<scoped_refptr<RTCRtpEncodingParameters>> send_encodings() const override { return encodings_; }

 private:
  int direction_;
  portable::vector<portable::string> ids_;
  portable::vector<scoped_refptr<RTCRtpEncodingParameters>> encodings_;
};

}  // namespace

}  // namespace tovrinmedia

namespace libwebrtc {

// These factories must stay in this source, because the classes they create sit in an unnamed
// namespace and cannot be named elsewhere.
scoped_refptr<RTCMediaConstraints> RTCMediaConstraints::Create() {
  return new RefCountedObject<tovrinmedia::MediaConstraintsImpl>();
}

scoped_refptr<RTCRtpEncodingParameters> RTCRtpEncodingParameters::Create() {
  return new RefCountedObject<tovrinmedia::EncodingImpl>();
}

scoped_refptr<RTCRtpTransceiverInit> RTCRtpTransceiverInit::Create(
    int direction, const portable::vector<portable::string> streamIds,
    const portable::vector<scoped_refptr<RTCRtpEncodingParameters>> encodings) {
  return new RefCountedObject<tovrinmedia::TransceiverInitImpl>(direction, streamIds, encodings);
}

}  // namespace libwebrtc
