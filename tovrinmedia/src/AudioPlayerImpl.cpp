/*
 * Plays files and tones as entries in a map, paced by tasks on the media thread. PlayFile and
 * PlayTone post a task that builds a Player and hands it to start, which stores it and schedules
 * tick; tick decodes and posts itself again until finish removes the entry and reports the end.
 * Each start gets a new generation number, and tick and finish give up when the stored one
 * differs. mutex_ guards the players, routes and call state, and it is released before an observer
 * is called.
 */
#include "tovrinmedia/src/AudioPlayerImpl.h"

#include <mpg123.h>

#include <chrono>
#include <vector>

#include "tovrinmedia/src/FactoryImpl.h"
#include "tovrinmedia/src/Journal.h"
#include "tovrinmedia/src/MediaLog.h"

namespace tovrinmedia {

namespace {
// Pause between two ticks. A late tick does no harm to the pace, because tick measures real
// elapsed time and catches up.
constexpr int kTickMs = 10;
using Clock = std::chrono::steady_clock;

void initDecoder() {
  // Players of different factories may get here from different threads; call_once lets one of them
  // initialise the library while the others wait.
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
}
}  // namespace

struct AudioPlayerImpl::Player {
  uint64_t generation = 0;
  bool tone = false;
  int toneCode = 0;
  bool loop = false;
  std::string path;
  mpg123_handle* decoder = nullptr;
  long rate = 0;
  int channels = 1;
  int encoding = 0;
  Clock::time_point started;
  // Milliseconds of audio decoded since started, summed over all passes of a looped file.
  double decodedMs = 0;

  ~Player() {
    if (decoder) {
      mpg123_close(decoder);
      mpg123_delete(decoder);
    }
  }
};

AudioPlayerImpl::AudioPlayerImpl(std::shared_ptr<FrameworkThreads> threads) : factory_(std::move(threads)) {}

AudioPlayerImpl::~AudioPlayerImpl() = default;

// The lock is held during the callback, so SetObserver on another thread waits for it to end.
// Being recursive, it also lets the observer call SetObserver from inside the callback.
void AudioPlayerImpl::report(uint32_t playerId, int state) {
  std::lock_guard<std::recursive_mutex> lock(observerMutex_);
  if (observer_) observer_->OnAudioPlayerState(playerId, state);
}

void AudioPlayerImpl::PlayFile(uint32_t playerId, const portable::string path, bool loop) {
  journalAdd("PlayFile(" + std::to_string(playerId) + "," + path.std_string() + "," + (loop ? "true" : "false") + ")");
  std::string file = path.std_string();
  // Keeps this object alive until the task has run, even if the caller drops its reference first.
  scoped_refptr<AudioPlayerImpl> self(this);
  factory_->postMedia(playerId, [self, playerId, file, loop] {
    initDecoder();
    auto p = std::make_unique<Player>();
    p->path = file;
    p->loop = loop;
    int err = MPG123_OK;
    p->decoder = mpg123_new(nullptr, &err);
    bool ok = p->decoder != nullptr;
    if (ok) {
      mpg123_param(p->decoder, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
      // Reading the format here makes a file without decodable audio fail before kPlayerStarted is
      // reported. The rate must be positive because tick divides by it.
      ok = mpg123_open(p->decoder, file.c_str()) == MPG123_OK &&
           mpg123_getformat(p->decoder, &p->rate, &p->channels, &p->encoding) == MPG123_OK && p->rate > 0;
    }
    if (!ok) {
      // Without a handle there is no decoder to ask for the error, so the code from mpg123_new is
      // translated instead. A failure leaves an earlier player of the same id running, since only
      // start replaces the entry.
      mediaLog(2, "PlayFile: cannot play " + file + ": " +
                      (p->decoder ? mpg123_strerror(p->decoder) : mpg123_plain_strerror(err)));
      {
        std::lock_guard<std::mutex> lock(self->mutex_);
        if (self->shutdown_) return;
      }
      self->report(playerId, libwebrtc::kPlayerFailed);
      return;
    }
    self->start(playerId, std::move(p));
  });
}

void AudioPlayerImpl::PlayTone(uint32_t playerId, int toneCode, int reserved) {
  journalAdd("PlayTone(" + std::to_string(playerId) + "," + std::to_string(toneCode) + "," + std::to_string(reserved) +
             ")");
  scoped_refptr<AudioPlayerImpl> self(this);
  factory_->postMedia(playerId, [self, playerId, toneCode] {
    // A tone has no decoder and no end of its own: tick keeps rescheduling it until Stop, a
    // replacement or shutdown.
    auto p = std::make_unique<Player>();
    p->tone = true;
    p->toneCode = toneCode;
    self->start(playerId, std::move(p));
  });
}

void AudioPlayerImpl::start(uint32_t playerId, std::unique_ptr<Player> player) {
  uint64_t generation;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shutdown_) return;
    // Tells a replaced player's leftover tasks from the new one's. If id 7 starts as generation 1
    // and is started again as 2, a pending tick for (7, 1) finds 2 in the map and returns.
    generation = nextGeneration_++;
    player->generation = generation;
    // Playing time counts from here, so the time spent opening the file is left out.
    player->started = Clock::now();
    players_[playerId] = std::move(player);  // a player of the same id is replaced silently
  }
  report(playerId, libwebrtc::kPlayerStarted);
  scoped_refptr<AudioPlayerImpl> self(this);
  factory_->postMedia(playerId, [self, playerId, generation] { self->tick(playerId, generation); }, kTickMs);
}

void AudioPlayerImpl::tick(uint32_t playerId, uint64_t generation) {
  // -1 means keep ticking, -2 means decoding is over but audio is still playing out, and 0 or more
  // is a final player state.
  int outcome = -1;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = players_.find(playerId);
    if (it == players_.end() || it->second->generation != generation || shutdown_) return;
    Player& p = *it->second;
    if (!p.tone) {
      // Decode as much as wall-clock time has played, so a file lasts its real duration.
      double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - p.started).count();
      std::vector<unsigned char> buffer(8192);
      int bytesPerSample = mpg123_encsize(p.encoding) * p.channels;
      // Decodes until the audio is ahead of the clock. For 16-bit stereo at 44100 Hz a full buffer
      // is 8192 / 4 = 2048 samples, about 46.4 ms, so after one such read the ticks at 20, 30 and
      // 40 ms decode nothing and the one at 50 ms reads again.
      while (p.decodedMs <= elapsed && outcome < 0) {
        size_t done = 0;
        int rc = mpg123_read(p.decoder, buffer.data(), buffer.size(), &done);
        // Counted before rc is examined, because the read that ends the file can still deliver
        // bytes. The guard avoids dividing by zero when the encoding has no known size.
        if (bytesPerSample > 0) p.decodedMs += 1000.0 * (done / bytesPerSample) / static_cast<double>(p.rate);
        if (rc == MPG123_DONE) {
          // decodedMs and started are not reset on a rewind, so both keep measuring the whole
          // playback. If the seek fails, the file ends as if it were not looped.
          if (p.loop && mpg123_seek(p.decoder, 0, SEEK_SET) >= 0) continue;
          outcome = p.decodedMs <= elapsed ? libwebrtc::kPlayerStopped : -1;
          if (outcome < 0) {
            // The last decoded audio still plays out; end after it.
            outcome = -2;
          }
          break;
        }
        if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) {
          mediaLog(2, "PlayFile: decoding failed: " + std::string(mpg123_strerror(p.decoder)));
          outcome = libwebrtc::kPlayerFailed;
        }
      }
      if (outcome == -2) {
        // With 1000 ms decoded and 960 ms elapsed, finish is posted 40 ms ahead. The player stays
        // in the map meanwhile, so a Stop in that gap removes it and reports, and the later finish
        // finds nothing to report.
        int remaining = static_cast<int>(p.decodedMs - elapsed);
        scoped_refptr<AudioPlayerImpl> self(this);
        factory_->postMedia(playerId, [self, playerId, generation] {
          self->finish(playerId, generation, libwebrtc::kPlayerStopped);
        }, remaining > 0 ? remaining : 0);
        return;
      }
    }
  }
  // Done after the block above because finish locks mutex_ itself, and that mutex is not
  // recursive.
  if (outcome >= 0) {
    finish(playerId, generation, outcome);
    return;
  }
  scoped_refptr<AudioPlayerImpl> self(this);
  factory_->postMedia(playerId, [self, playerId, generation] { self->tick(playerId, generation); }, kTickMs);
}

void AudioPlayerImpl::finish(uint32_t playerId, uint64_t generation, int state) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = players_.find(playerId);
    if (it == players_.end() || it->second->generation != generation || shutdown_) return;
    players_.erase(it);
  }
  report(playerId, state);
}

void AudioPlayerImpl::Stop(uint32_t playerId) {
  journalAdd("Stop(" + std::to_string(playerId) + ")");
  scoped_refptr<AudioPlayerImpl> self(this);
  // Carries no generation: it stops whichever player holds the id when the task runs.
  factory_->postMedia(playerId, [self, playerId] {
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      auto it = self->players_.find(playerId);
      if (it == self->players_.end() || self->shutdown_) return;  // unknown id: nothing to do
      self->players_.erase(it);
    }
    self->report(playerId, libwebrtc::kPlayerStopped);
  });
}

void AudioPlayerImpl::SetObserver(Observer* observer) {
  journalAdd(observer ? "Player.SetObserver(set)" : "Player.SetObserver(none)");
  std::lock_guard<std::recursive_mutex> lock(observerMutex_);
  observer_ = observer;
}

void AudioPlayerImpl::SetPlayerMute(uint32_t playerId, uint32_t callHandle, bool mute) {
  journalAdd("SetPlayerMute(" + std::to_string(playerId) + "," + std::to_string(callHandle) + "," +
             (mute ? "true" : "false") + ")");
  std::lock_guard<std::mutex> lock(mutex_);
  // A route exists only while unmuted, so a pair that was not set counts as muted. Repeating
  // either call changes nothing.
  if (mute)
    routes_.erase({playerId, callHandle});
  else
    routes_.insert({playerId, callHandle});
}

void AudioPlayerImpl::ReleaseCall(uint32_t callHandle) {
  journalAdd("ReleaseCall(" + std::to_string(callHandle) + ")");
  std::lock_guard<std::mutex> lock(mutex_);
  // The handle may stand on either side of a route: with {1,5}, {5,2} and {3,4}, releasing 5
  // leaves {3,4}. erase returns the next iterator, since the erased one is no longer valid.
  for (auto it = routes_.begin(); it != routes_.end();)
    it = (it->first == callHandle || it->second == callHandle) ? routes_.erase(it) : std::next(it);
  if (activeCall_ == callHandle) activeCall_ = 0;
}

void AudioPlayerImpl::SwitchToCall(uint32_t callHandle) {
  journalAdd("SwitchToCall(" + std::to_string(callHandle) + ")");
  std::lock_guard<std::mutex> lock(mutex_);
  // Choosing a single call ends a conference, while MakeConference leaves activeCall_ and the
  // routes as they are.
  activeCall_ = callHandle;
  conference_ = false;
}

void AudioPlayerImpl::MakeConference() {
  journalAdd("MakeConference()");
  std::lock_guard<std::mutex> lock(mutex_);
  conference_ = true;
}

void AudioPlayerImpl::shutdown() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Not cleared again: tasks still queued see the flag and return, and start refuses new players.
  shutdown_ = true;
  players_.clear();
}

std::set<std::pair<uint32_t, uint32_t>> AudioPlayerImpl::routes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return routes_;
}

uint32_t AudioPlayerImpl::activeCall() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return activeCall_;
}

bool AudioPlayerImpl::conference() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return conference_;
}

}  // namespace tovrinmedia
