#pragma once
// The factory: peer connections, sources, tracks, the player and the devices.
// Thread ownership: callable from any thread; it owns the framework's signalling
// and media threads, which TerminateFactory ends.

#include "tovrinmedia/rtc_audio_player.h"
#include "tovrinmedia/rtc_devices.h"
#include "tovrinmedia/rtc_media_track.h"
#include "tovrinmedia/rtc_peerconnection.h"
#include "tovrinmedia/rtc_types.h"

namespace libwebrtc {

class RTCPeerConnectionFactory : public RefCountInterface {
 public:
  virtual scoped_refptr<RTCPeerConnection> CreatePeerConnection(const RTCConfiguration& configuration,
                                                                scoped_refptr<RTCMediaConstraints> constraints) = 0;
  // The same object on every call.
  virtual scoped_refptr<RTCAudioDevice> GetAudioDevice() = 0;
  virtual scoped_refptr<RTCAudioPlayer> GetAudioPlayer() = 0;
  virtual scoped_refptr<RTCVideoDevice> GetVideoDevice() = 0;
  virtual scoped_refptr<RTCAudioSource> CreateAudioSource(int channels, int options) = 0;
  virtual scoped_refptr<RTCAudioTrack> CreateAudioTrack(scoped_refptr<RTCAudioSource> source,
                                                        const portable::string label) = 0;
  virtual scoped_refptr<RTCVideoTrack> CreateVideoTrack(scoped_refptr<RTCVideoCapturer> capturer,
                                                        const portable::string label) = 0;
  virtual void ApplyStartupSetting(int setting) = 0;
  // Closes every live peer connection and ends the framework's threads.
  virtual void TerminateFactory() = 0;
};

}  // namespace libwebrtc
