/*
 * Creates and owns the long-lived media objects, hands out connections, tracks and devices, and
 * shuts them down in order. Objects that may outlive the factory receive the shared thread pair
 * instead of a pointer to it. New connections and local video tracks are also entered in
 * registries, through which termination finds the connections to close.
 */
#include "tovrinmedia/src/FactoryImpl.h"

#include <thread>

#include "tovrinmedia/src/AudioPlayerImpl.h"
#include "tovrinmedia/src/DevicesImpl.h"
#include "tovrinmedia/src/Journal.h"
#include "tovrinmedia/src/LiveObjects.h"
#include "tovrinmedia/src/MediaLog.h"
#include "tovrinmedia/src/PeerConnectionImpl.h"

namespace tovrinmedia {

void FrameworkThreads::postSignaling(uint64_t key, std::function<void()> task, int delayMs) {
  // The task is passed as a copy, not moved, so it is still whole for the fallback when the queue
  // refuses it.
  if (signaling.post(key, task, delayMs)) return;
  // The delay is not applied on this path; the task starts straight away.
  std::thread([task] { task(); }).detach();
}

FactoryImpl::FactoryImpl(const RTCFactoryConfiguration&) : threads_(std::make_shared<FrameworkThreads>()) {
  // Made once here, so connections that read certificate() from one factory share the same
  // certificate.
  certificate_ = makeSelfSignedCertificate("tovrinmedia");
  player_ = new RefCountedObject<AudioPlayerImpl>(threads_);
  audioDevice_ = new RefCountedObject<AudioDeviceImpl>(threads_);
  videoDevice_ = new RefCountedObject<VideoDeviceImpl>();
}

FactoryImpl::~FactoryImpl() {
  // The last reference may be dropped by a task on one of these threads. That thread's queue is
  // then not stopped from here, since a thread cannot wait for its own end.
  if (!threads_->signaling.isCurrent()) threads_->signaling.stop();
  if (!threads_->media.isCurrent()) threads_->media.stop();
}

scoped_refptr<RTCPeerConnection> FactoryImpl::CreatePeerConnection(const RTCConfiguration& configuration,
                                                                   scoped_refptr<RTCMediaConstraints>) {
  journalAdd("CreatePeerConnection(" + std::to_string(configuration.call_handle) + ",srtp=" +
             std::to_string(configuration.srtp_type) + ")");
  // After termination callers get null and must check for it; the call is still journaled.
  if (terminated_) return nullptr;
  scoped_refptr<PeerConnectionImpl> pc(new RefCountedObject<PeerConnectionImpl>(this, configuration));
  // Registration lets TerminateFactory find and close this connection.
  registerConnection(pc);
  return pc;
}

scoped_refptr<RTCAudioDevice> FactoryImpl::GetAudioDevice() {
  journalAdd("GetAudioDevice()");
  return audioDevice_;
}

scoped_refptr<RTCAudioPlayer> FactoryImpl::GetAudioPlayer() {
  journalAdd("GetAudioPlayer()");
  return player_;
}

scoped_refptr<RTCVideoDevice> FactoryImpl::GetVideoDevice() {
  journalAdd("GetVideoDevice()");
  return videoDevice_;
}

scoped_refptr<RTCAudioSource> FactoryImpl::CreateAudioSource(int channels, int options) {
  journalAdd("CreateAudioSource(" + std::to_string(channels) + "," + std::to_string(options) + ")");
  return new RefCountedObject<AudioSourceImpl>();
}

scoped_refptr<RTCAudioTrack> FactoryImpl::CreateAudioTrack(scoped_refptr<RTCAudioSource> source,
                                                           const portable::string label) {
  journalAdd("CreateAudioTrack(" + label.std_string() + ")");
  // The source is only checked for null, not kept, so the track does not extend its life.
  if (!source) return nullptr;
  return new RefCountedObject<AudioTrackImpl>(label.std_string());
}

scoped_refptr<RTCVideoTrack> FactoryImpl::CreateVideoTrack(scoped_refptr<RTCVideoCapturer> capturer,
                                                           const portable::string label) {
  journalAdd("CreateVideoTrack(" + label.std_string() + ")");
  if (!capturer) return nullptr;
  // The reference is taken before the raw pointer is registered. Passing true marks the track as
  // local, which makes its destructor undo the registration.
  scoped_refptr<VideoTrackImpl> track(new RefCountedObject<VideoTrackImpl>(label.std_string(), true));
  registerLocalVideoTrack(track.get());
  return track;
}

void FactoryImpl::ApplyStartupSetting(int setting) {
  journalAdd("ApplyStartupSetting(" + std::to_string(setting) + ")");
  startupSetting_ = setting;
}

void FactoryImpl::TerminateFactory() {
  journalAdd("TerminateFactory()");
  // Only the first call does the work. Later ones return at once, possibly while the first is
  // still shutting down.
  if (terminated_.exchange(true)) return;
  // Connections and the player are closed while both queues still accept work, so anything they
  // post on closing can be queued. Stopping the threads first would send signalling tasks to
  // detached threads and drop media work.
  for (auto& pc : connectionsOf(this)) pc->Close();
  player_->shutdown();
  threads_->signaling.stop();  // queued answers still run
  threads_->media.stop();
  unregisterFactory(this);
}

}  // namespace tovrinmedia
