#pragma once
// The audio player: MP3 files decoded with libmpg123 in real time on the media
// thread, tones, and the routing matrix of sources to destinations.
// Thread ownership: public calls from any thread; decoding and every observer
// call on the factory's media thread. The observer is guarded by a recursive
// lock held while it is called.

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "tovrinmedia/rtc_audio_player.h"

namespace tovrinmedia {

class FrameworkThreads;

class AudioPlayerImpl : public libwebrtc::RTCAudioPlayer {
 public:
  explicit AudioPlayerImpl(std::shared_ptr<FrameworkThreads> threads);
  ~AudioPlayerImpl() override;

  void PlayFile(uint32_t playerId, const portable::string path, bool loop) override;
  void PlayTone(uint32_t playerId, int toneCode, int reserved) override;
  void Stop(uint32_t playerId) override;
  void SetObserver(Observer* observer) override;
  void SetPlayerMute(uint32_t playerId, uint32_t callHandle, bool mute) override;
  void ReleaseCall(uint32_t callHandle) override;
  void SwitchToCall(uint32_t callHandle) override;
  void MakeConference() override;

  // Stops every player without reports; called when the factory ends.
  void shutdown();
  void report(uint32_t playerId, int state);
  std::set<std::pair<uint32_t, uint32_t>> routes() const;
  uint32_t activeCall() const;
  bool conference() const;

 private:
  struct Player;
  void start(uint32_t playerId, std::unique_ptr<Player> player);
  void tick(uint32_t playerId, uint64_t generation);
  void finish(uint32_t playerId, uint64_t generation, int state);

  std::shared_ptr<FrameworkThreads> factory_;
  mutable std::mutex mutex_;
  std::map<uint32_t, std::unique_ptr<Player>> players_;
  std::set<std::pair<uint32_t, uint32_t>> routes_;
  uint32_t activeCall_ = 0;
  bool conference_ = false;
  bool shutdown_ = false;
  uint64_t nextGeneration_ = 1;

  std::recursive_mutex observerMutex_;
  Observer* observer_ = nullptr;
};

}  // namespace tovrinmedia
