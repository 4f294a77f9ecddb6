/*
 * Declares how the engine lists, selects and opens media devices behind the framework's audio and
 * video interfaces. Three free functions return the playout, recording and camera lists by value,
 * so a caller owns the snapshot it gets. The audio class keeps its selections and callback as
 * state, under two separate mutexes, while the video class declares no fields of its own. A
 * capturer is a fixed record of the source and format it was created with.
 */
#pragma once
// Audio and video devices: lists read from the host (ALSA's /proc/asound/pcm,
// video4linux nodes) unless a test injected its own, selections, the
// devices-changed callback, and capturer creation.
// Thread ownership: any thread; the callback is called on the media thread
// under a recursive lock that clearing it also takes.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tovrinmedia/MediaTestControl.h"
#include "tovrinmedia/rtc_devices.h"

namespace tovrinmedia {

// A forward declaration is enough because this header only holds the type through a shared_ptr.
class FrameworkThreads;

std::vector<tovrinmedia_test::Device> playoutDeviceList();
std::vector<tovrinmedia_test::Device> recordingDeviceList();
std::vector<tovrinmedia_test::Device> cameraList();

class AudioDeviceImpl : public libwebrtc::RTCAudioDevice {
 public:
  explicit AudioDeviceImpl(std::shared_ptr<FrameworkThreads> threads) : factory_(std::move(threads)) {}
  int16_t PlayoutDevices() override;
  int16_t RecordingDevices() override;
  int32_t PlayoutDeviceName(uint16_t index, char name[libwebrtc::kAdmMaxDeviceNameSize],
                            char guid[libwebrtc::kAdmMaxGuidSize]) override;
  int32_t RecordingDeviceName(uint16_t index, char name[libwebrtc::kAdmMaxDeviceNameSize],
                              char guid[libwebrtc::kAdmMaxGuidSize]) override;
  int32_t SetPlayoutDevice(uint16_t index) override;
  int32_t SetRecordingDevice(uint16_t index) override;
  int32_t SetDevicesChangedCallback(OnDeviceChangeCallback callback) override;
  void AttachCallAudio() override;
  void DetachCallAudio() override;
  int32_t AudioDeviceOperationA(int32_t value) override;
  int32_t AudioDeviceOperationB(int32_t value) override;

  void devicesChanged();

 private:
  // Holds the pair of worker threads, not the factory; sharing ownership keeps the queues' object
  // alive when this device outlives the factory.
  std::shared_ptr<FrameworkThreads> factory_;
  // Being recursive, it lets a callback that runs under it replace or clear itself on the same
  // thread without deadlock.
  std::recursive_mutex callbackMutex_;
  OnDeviceChangeCallback callback_;
  std::mutex mutex_;
  // Both selections are list indexes and start at the first entry.
  int playout_ = 0;
  int recording_ = 0;
  bool attached_ = false;
};

class VideoCapturerImpl : public libwebrtc::RTCVideoCapturer {
 public:
  VideoCapturerImpl(int index, std::string imagePath, int width, int height, int fps)
      : index(index), imagePath(std::move(imagePath)), width(width), height(height), fps(fps) {}
  // Const fields can be read from several threads without a lock; a different size or source needs
  // a new capturer.
  const int index;
  const std::string imagePath;
  const int width, height, fps;
};

class VideoDeviceImpl : public libwebrtc::RTCVideoDevice {
 public:
  uint32_t GetDeviceCount() override;
  int32_t GetDeviceName(uint32_t index, char* name, uint32_t nameLength, char* uniqueId,
                        uint32_t uniqueIdLength) override;
  libwebrtc::scoped_refptr<libwebrtc::RTCVideoCapturer> CreateCapturer(const portable::string imagePath, int index,
                                                                       int width, int height, int fps) override;
  int GetDefaultDeviceIndex() override;
  void ApplySpecialDeviceRequest() override;
};

}  // namespace tovrinmedia
