#pragma once
// The one audio player of a factory: file playback, tones, and the routing of
// sources (microphone 0, players, calls) to destinations (calls, local playout 0).
// Thread ownership: callable from any thread; the observer is called on the
// framework's media thread.

#include <cstdint>

#include "tovrinmedia/rtc_types.h"

namespace libwebrtc {

enum RTCAudioPlayerState { kPlayerStarted = 0, kPlayerStopped = 1, kPlayerFailed = 2 };

class RTCAudioPlayer : public RefCountInterface {
 public:
  class Observer {
   public:
    virtual void OnAudioPlayerState(uint32_t playerId, int state) = 0;
    virtual ~Observer() = default;
  };

  // Plays an MP3 file; state 0 when playback starts, 1 at its end or on Stop, 2 when unreadable.
  virtual void PlayFile(uint32_t playerId, const portable::string path, bool loop) = 0;
  // Tone codes 18 dial, 19 ring, 22 wait; plays until stopped.
  virtual void PlayTone(uint32_t playerId, int toneCode, int reserved) = 0;
  // An unknown id is ignored.
  virtual void Stop(uint32_t playerId) = 0;
  // Null clears; when it returns, no callback to the old observer runs or will start.
  virtual void SetObserver(Observer* observer) = 0;
  // Routes source playerId (0: microphone) to callHandle (0: local playout), or mutes that route.
  virtual void SetPlayerMute(uint32_t playerId, uint32_t callHandle, bool mute) = 0;
  virtual void ReleaseCall(uint32_t callHandle) = 0;
  virtual void SwitchToCall(uint32_t callHandle) = 0;
  virtual void MakeConference() = 0;
};

}  // namespace libwebrtc
