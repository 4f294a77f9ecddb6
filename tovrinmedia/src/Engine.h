#pragma once
// The engine's objects behind the public framework interfaces.
// Thread ownership: see each class.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tovrinmedia/MediaTestControl.h"
#include "tovrinmedia/libwebrtc.h"
#include "tovrinmedia/src/Certificate.h"
#include "tovrinmedia/src/HostGatherer.h"
#include "tovrinmedia/src/SdpText.h"
#include "tovrinmedia/src/TaskQueue.h"

namespace tovrinmedia {

using namespace libwebrtc;

class FactoryImpl;
class FrameworkThreads;
class PeerConnectionImpl;

std::string randomToken(size_t length, const char* alphabet);
std::string randomIceChars(size_t length);
uint32_t randomSsrc();
uint64_t nextObjectKey();

// Makes sure a request's callbacks run once; a second answer is a programming error.
// Debug builds abort on it, release builds drop it with an error line.
class AnswerOnce {
 public:
  explicit AnswerOnce(std::string what) : what_(std::move(what)) {}
  bool claim();

 private:
  std::string what_;
  std::atomic<bool> done_{false};
};

// Thread ownership: any thread; the enabled flag is atomic.
class AudioSourceImpl : public RTCAudioSource {};

// Thread ownership: any thread; renderers and views are guarded by a recursive lock that is
// also held while frames are delivered.
class VideoTrackImpl : public RTCVideoTrack {
 public:
  explicit VideoTrackImpl(std::string id, bool local) : id_(std::move(id)), local_(local) {}
  ~VideoTrackImpl() override;
  portable::string kind() const override { return "video"; }
  portable::string TrackText() const override { return id_; }
  bool enabled() const override { return enabled_; }
  bool SetEnabled(bool enable) override;
  void AddRenderer(RTCVideoRenderer<scoped_refptr<RTCVideoFrame>>* renderer) override;
  void RemoveRenderer(RTCVideoRenderer<scoped_refptr<RTCVideoFrame>>* renderer) override;
  void setView(void* view);
  void deliver(scoped_refptr<RTCVideoFrame> frame);
  bool isLocal() const { return local_; }

 private:
  std::string id_;
  bool local_;
  std::atomic<bool> enabled_{true};
  mutable std::recursive_mutex mutex_;
  std::vector<RTCVideoRenderer<scoped_refptr<RTCVideoFrame>>*> renderers_;
  void* view_ = nullptr;
};

// Thread ownership: any thread.
class AudioTrackImpl : public RTCAudioTrack {
 public:
  explicit AudioTrackImpl(std::string id) : id_(std::move(id)) {}
  portable::string kind() const override { return "audio"; }
  portable::string TrackText() const override { return id_; }
  bool enabled() const override { return enabled_; }
  bool SetEnabled(bool enable) override;
  bool RecordToFile(const portable::string path) override;
  std::string recordingPath() const;

 private:
  std::string id_;
  std::atomic<bool> enabled_{true};
  mutable std::mutex mutex_;
  std::string recordingPath_;
};

// Thread ownership: any thread; the tone buffer is drained on the signalling thread.
class DtmfSenderImpl : public RTCDtmfSender {
 public:
  explicit DtmfSenderImpl(std::shared_ptr<FrameworkThreads> threads) : factory_(std::move(threads)) {}
  bool InsertDtmf(const portable::string tones, int duration, int interToneGap) override;
  bool CanInsertDtmf() override;
  portable::string tones() const override;
  int duration() const override;
  int inter_tone_gap() const override;
  void setUsable(bool usable);

 private:
  void scheduleNext(uint64_t generation, int delayMs);
  std::shared_ptr<FrameworkThreads> factory_;
  mutable std::mutex mutex_;
  std::string tones_;
  int duration_ = 100;
  int gap_ = 70;
  bool usable_ = true;
  uint64_t generation_ = 0;
};

// Thread ownership: any thread.
class SenderImpl : public RTCRtpSender {
 public:
  SenderImpl(FactoryImpl* factory, scoped_refptr<RTCMediaTrack> track, bool audio);
  RTCTrackRef track() const override { return track_; }
  portable::string SenderTrackText() const override { return track_ ? track_->TrackText() : portable::string(); }
  scoped_refptr<RTCDtmfSender> GetDtmfSender() const override { return dtmf_; }
  void RequestKeyFrame() override;
  int keyFrameRequests() const { return keyFrames_; }
  DtmfSenderImpl* dtmf() const { return dtmf_.get(); }
  uint32_t ssrc() const { return ssrc_; }

 private:
  scoped_refptr<RTCMediaTrack> track_;
  scoped_refptr<DtmfSenderImpl> dtmf_;
  std::atomic<int> keyFrames_{0};
  uint32_t ssrc_;
};

// Thread ownership: any thread; the observer is guarded by a recursive lock also held while
// it is called, so clearing it waits for a callback in flight.
class ReceiverImpl : public RTCRtpReceiver {
 public:
  explicit ReceiverImpl(scoped_refptr<RTCMediaTrack> track) : track_(std::move(track)) {}
  RTCTrackRef GetTrack() const override { return track_; }
  void SetObserver(RTCRtpReceiverObserver* observer) override;
  template <typename F>
  void notify(F&& f) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (observer_) f(observer_);
  }

 private:
  scoped_refptr<RTCMediaTrack> track_;
  std::recursive_mutex mutex_;
  RTCRtpReceiverObserver* observer_ = nullptr;
};

// Negotiation state of one line; guarded by the owning connection's lock.
struct LineState {
  std::string proto;
  int direction = 0;         // as set by the latest local description
  std::vector<std::string> localCrypto;   // "tag suite key-params"
  std::vector<std::string> remoteCrypto;
  std::vector<Codec> localCodecs;  // authoritative, from the local description
  std::vector<Codec> remoteCodecs;
  std::string remoteUfrag, remotePwd;
  bool rejected = false;
};

// Thread ownership: any thread; its fields are guarded by its own lock.
class TransceiverImpl : public RTCRtpTransceiver {
 public:
  TransceiverImpl(RTCMediaType kind, int direction, scoped_refptr<SenderImpl> sender,
                  scoped_refptr<ReceiverImpl> receiver, bool fromAddTrack);
  RTCMediaType media_type() const override { return kind_; }
  portable::string mid() const override;
  int direction() const override;
  int current_direction() const override;
  scoped_refptr<RTCRtpSender> GetSender() const override { return sender_; }
  scoped_refptr<RTCRtpReceiver> GetReceiver() const override { return receiver_; }
  portable::string SetDirection(int direction) override;
  void SetCodecPreferences(scoped_refptr<RTCPeerConnectionFactory> factory, const portable::string codecIds,
                           int kind) override;

  std::string codecLetters() const;
  SenderImpl* sender() const { return sender_.get(); }
  ReceiverImpl* receiver() const { return receiver_.get(); }
  bool fromAddTrack() const { return fromAddTrack_; }

  void setMid(const std::string& mid);
  std::string midText() const;
  void setCurrentDirection(int d) { currentDirection_ = d; }

  // Touched only under the owning connection's lock.
  bool writeMid = true;  // false for lines of peers that send no mid
  int lineIndex = -1;
  LineState line;

 private:
  RTCMediaType kind_;
  mutable std::mutex mutex_;
  std::string mid_;
  std::atomic<int> currentDirection_{-1};
  int direction_;
  std::string letters_;
  scoped_refptr<SenderImpl> sender_;
  scoped_refptr<ReceiverImpl> receiver_;
  bool fromAddTrack_;
};

}  // namespace tovrinmedia
