#pragma once
// The factory behind RTCPeerConnectionFactory: owns the signalling thread, the
// media thread, the DTLS certificate, the audio player and the devices.
// Thread ownership: any thread; TerminateFactory must not be called from the
// framework's own threads.

#include <atomic>
#include <functional>
#include <memory>

#include "tovrinmedia/src/Engine.h"

namespace tovrinmedia {

class AudioPlayerImpl;
class AudioDeviceImpl;
class VideoDeviceImpl;

// The framework's two worker threads, shared by the factory and every object it makes, so
// an object that outlives its factory still has somewhere to post (and is refused there).
class FrameworkThreads {
 public:
  FrameworkThreads() : signaling("signaling"), media("media") {}
  // Runs the task on the signalling thread; once stopped, on a short-lived thread of its own,
  // so that an answer is never lost and never runs on the caller's thread.
  void postSignaling(uint64_t key, std::function<void()> task, int delayMs = 0);
  // After the end, media work (player ticks, device notices) is dropped.
  void postMedia(uint64_t key, std::function<void()> task, int delayMs = 0) { media.post(key, std::move(task), delayMs); }
  TaskQueue signaling;
  TaskQueue media;
};

class FactoryImpl : public RTCPeerConnectionFactory {
 public:
  explicit FactoryImpl(const RTCFactoryConfiguration& configuration);
  ~FactoryImpl() override;

  scoped_refptr<RTCPeerConnection> CreatePeerConnection(const RTCConfiguration& configuration,
                                                        scoped_refptr<RTCMediaConstraints> constraints) override;
  scoped_refptr<RTCAudioDevice> GetAudioDevice() override;
  scoped_refptr<RTCAudioPlayer> GetAudioPlayer() override;
  scoped_refptr<RTCVideoDevice> GetVideoDevice() override;
  scoped_refptr<RTCAudioSource> CreateAudioSource(int channels, int options) override;
  scoped_refptr<RTCAudioTrack> CreateAudioTrack(scoped_refptr<RTCAudioSource> source,
                                                const portable::string label) override;
  scoped_refptr<RTCVideoTrack> CreateVideoTrack(scoped_refptr<RTCVideoCapturer> capturer,
                                                const portable::string label) override;
  void ApplyStartupSetting(int setting) override;
  void TerminateFactory() override;

  void postSignaling(uint64_t key, std::function<void()> task, int delayMs = 0) {
    threads_->postSignaling(key, std::move(task), delayMs);
  }
  const std::shared_ptr<FrameworkThreads>& threads() const { return threads_; }
  const Certificate& certificate() const { return certificate_; }
  bool terminated() const { return terminated_; }

 private:
  std::shared_ptr<FrameworkThreads> threads_;
  Certificate certificate_;
  scoped_refptr<AudioPlayerImpl> player_;
  scoped_refptr<AudioDeviceImpl> audioDevice_;
  scoped_refptr<VideoDeviceImpl> videoDevice_;
  std::atomic<bool> terminated_{false};
  std::atomic<int> startupSetting_{0};
};

}  // namespace tovrinmedia
