/*
 * Lists sound devices and cameras, records which ones are selected, and creates video capturers.
 * The lists are built anew on each request, from injected data if set and otherwise from the
 * system, so an index is meaningful only against the list of that moment. Both device classes draw
 * on these shared list functions. injectedMutex guards the injected lists for the whole process,
 * while each audio device has one lock for its selection and another for its change callback.
 */
#include "tovrinmedia/src/DevicesImpl.h"

#include <dirent.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "tovrinmedia/src/FactoryImpl.h"
#include "tovrinmedia/src/Journal.h"
#include "tovrinmedia/src/MediaLog.h"
#include "tovrinmedia/src/TestState.h"

namespace tovrinmedia {

using tovrinmedia_test::Device;

namespace {

std::mutex injectedMutex;
// An unset optional means "ask the system", while a set but empty list means "no devices".
std::optional<std::vector<Device>> injectedPlayout, injectedRecording, injectedCameras;

// Lines such as "00-00: ALC892 Analog : ALC892 Analog : playback 1 : capture 1".
std::vector<Device> alsaDevices(const char* direction) {
  // The example line yields the name "ALC892 Analog" and the guid "alsa:00-00", and as it mentions
  // both directions it appears in the playout and the recording list. If the file cannot be opened
  // the result is empty.
  std::vector<Device> out;
  std::ifstream in("/proc/asound/pcm");
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(direction) == std::string::npos) continue;
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string id = line.substr(0, colon);
    std::string rest = line.substr(colon + 1);
    auto next = rest.find(':');
    // Without a second colon, next is npos and the whole rest becomes the name.
    std::string name = rest.substr(0, next);
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    out.push_back({name, "alsa:" + id});
  }
  return out;
}

void copyText(const std::string& text, char* buffer, size_t size) {
  // A null buffer is skipped, so callers may ask for just one of the two texts. Size 0 has to stop
  // here because size - 1 would wrap around.
  if (!buffer || size == 0) return;
  // Leaves room for the terminating zero: "Camera" into a buffer of 4 becomes "Cam".
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace

std::vector<Device> playoutDeviceList() {
  std::lock_guard<std::mutex> lock(injectedMutex);
  // Returned as a copy, so callers can index it without holding the lock.
  return injectedPlayout ? *injectedPlayout : alsaDevices("playback");
}

std::vector<Device> recordingDeviceList() {
  std::lock_guard<std::mutex> lock(injectedMutex);
  return injectedRecording ? *injectedRecording : alsaDevices("capture");
}

std::vector<Device> cameraList() {
  std::lock_guard<std::mutex> lock(injectedMutex);
  if (injectedCameras) return *injectedCameras;
  std::vector<Device> out;
  if (DIR* dir = opendir("/sys/class/video4linux")) {
    while (dirent* e = readdir(dir)) {
      // Skips "." and ".." along with other entries. Camera indices follow the order readdir
      // gives, which is not sorted.
      if (std::strncmp(e->d_name, "video", 5) != 0) continue;
      std::ifstream in(std::string("/sys/class/video4linux/") + e->d_name + "/name");
      std::string name;
      std::getline(in, name);
      // A camera whose name cannot be read is listed under its entry name, such as "video0"; its
      // unique id is then "/dev/video0".
      out.push_back({name.empty() ? e->d_name : name, std::string("/dev/") + e->d_name});
    }
    closedir(dir);
  }
  return out;
}

void setInjectedDevices(const std::vector<Device>* playout, const std::vector<Device>* recording,
                        const std::vector<Device>* cameras, bool clear) {
  std::lock_guard<std::mutex> lock(injectedMutex);
  // clear wins over the list arguments and returns all three kinds to the system's devices.
  // Otherwise a null pointer leaves that kind unchanged.
  if (clear) {
    injectedPlayout.reset();
    injectedRecording.reset();
    injectedCameras.reset();
    return;
  }
  if (playout) injectedPlayout = *playout;
  if (recording) injectedRecording = *recording;
  if (cameras) injectedCameras = *cameras;
}

int16_t AudioDeviceImpl::PlayoutDevices() { return static_cast<int16_t>(playoutDeviceList().size()); }
int16_t AudioDeviceImpl::RecordingDevices() { return static_cast<int16_t>(recordingDeviceList().size()); }

int32_t AudioDeviceImpl::PlayoutDeviceName(uint16_t index, char name[libwebrtc::kAdmMaxDeviceNameSize],
                                           char guid[libwebrtc::kAdmMaxGuidSize]) {
  // The list may have shrunk since RecordingDevices or PlayoutDevices was asked, so the index is
  // checked again here, and -1 leaves the buffers untouched.
  auto list = playoutDeviceList();
  if (index >= list.size()) return -1;
  copyText(list[index].name, name, libwebrtc::kAdmMaxDeviceNameSize);
  copyText(list[index].guid, guid, libwebrtc::kAdmMaxGuidSize);
  return 0;
}

int32_t AudioDeviceImpl::RecordingDeviceName(uint16_t index, char name[libwebrtc::kAdmMaxDeviceNameSize],
                                             char guid[libwebrtc::kAdmMaxGuidSize]) {
  auto list = recordingDeviceList();
  if (index >= list.size()) return -1;
  copyText(list[index].name, name, libwebrtc::kAdmMaxDeviceNameSize);
  copyText(list[index].guid, guid, libwebrtc::kAdmMaxGuidSize);
  return 0;
}

int32_t AudioDeviceImpl::SetPlayoutDevice(uint16_t index) {
  journalAdd("SetPlayoutDevice(" + std::to_string(index) + ")");
  // TestState is consulted first, even for an index out of range. A refused selection keeps the
  // previous device.
  if (TestState::instance().takeDeviceSelectionFailure() || index >= playoutDeviceList().size()) return -1;
  std::lock_guard<std::mutex> lock(mutex_);
  playout_ = index;
  return 0;
}

int32_t AudioDeviceImpl::SetRecordingDevice(uint16_t index) {
  journalAdd("SetRecordingDevice(" + std::to_string(index) + ")");
  if (TestState::instance().takeDeviceSelectionFailure() || index >= recordingDeviceList().size()) return -1;
  std::lock_guard<std::mutex> lock(mutex_);
  recording_ = index;
  return 0;
}

int32_t AudioDeviceImpl::SetDevicesChangedCallback(OnDeviceChangeCallback callback) {
  journalAdd(callback ? "SetDevicesChangedCallback(set)" : "SetDevicesChangedCallback(none)");
  // Waits for a callback running on another thread, so after the return the previous one is
  // neither running there nor called again.
  std::lock_guard<std::recursive_mutex> lock(callbackMutex_);
  callback_ = callback;
  return 0;
}

void AudioDeviceImpl::devicesChanged() {
  scoped_refptr<AudioDeviceImpl> self(this);
  // callback_ is read when the task runs, not when it is posted, so a callback replaced or cleared
  // in between takes effect.
  factory_->postMedia(0, [self] {
    std::lock_guard<std::recursive_mutex> lock(self->callbackMutex_);
    if (self->callback_) self->callback_();
  });
}

void AudioDeviceImpl::AttachCallAudio() {
  journalAdd("AttachCallAudio()");
  std::lock_guard<std::mutex> lock(mutex_);
  // A flag, not a count: one DetachCallAudio undoes several attaches.
  attached_ = true;
}

void AudioDeviceImpl::DetachCallAudio() {
  journalAdd("DetachCallAudio()");
  std::lock_guard<std::mutex> lock(mutex_);
  attached_ = false;
}

int32_t AudioDeviceImpl::AudioDeviceOperationA(int32_t value) {
  // The value goes into the journal and changes no state here; the answer is 0 whatever it is.
  journalAdd("AudioDeviceOperationA(" + std::to_string(value) + ")");
  return 0;
}

int32_t AudioDeviceImpl::AudioDeviceOperationB(int32_t value) {
  journalAdd("AudioDeviceOperationB(" + std::to_string(value) + ")");
  return 0;
}

uint32_t VideoDeviceImpl::GetDeviceCount() {
  journalAdd("GetDeviceCount()");
  return static_cast<uint32_t>(cameraList().size());
}

int32_t VideoDeviceImpl::GetDeviceName(uint32_t index, char* name, uint32_t nameLength, char* uniqueId,
                                       uint32_t uniqueIdLength) {
  auto list = cameraList();
  if (index >= list.size()) return -1;
  // The two lengths are the full buffer sizes, including the terminating zero; longer texts are
  // cut.
  copyText(list[index].name, name, nameLength);
  copyText(list[index].guid, uniqueId, uniqueIdLength);
  return 0;
}

libwebrtc::scoped_refptr<libwebrtc::RTCVideoCapturer> VideoDeviceImpl::CreateCapturer(
    const portable::string imagePath, int index, int width, int height, int fps) {
  journalAdd("CreateCapturer(" + imagePath.std_string() + "," + std::to_string(index) + "," + std::to_string(width) +
             "," + std::to_string(height) + "," + std::to_string(fps) + ")");
  if (TestState::instance().takeCapturerFailure()) return nullptr;
  // Converted to int so that a negative index compares as negative and falls through to the image.
  int count = static_cast<int>(cameraList().size());
  // A valid camera index wins over the image. With two cameras, index 1 opens the second one even
  // if imagePath is set, while index 2 or -1 uses a readable image, and the capturer then gets
  // index -1 and the path.
  if (index >= 0 && index < count)
    return new libwebrtc::RefCountedObject<VideoCapturerImpl>(index, "", width, height, fps);
  std::string path = imagePath.std_string();
  if (!path.empty() && access(path.c_str(), R_OK) == 0)
    return new libwebrtc::RefCountedObject<VideoCapturerImpl>(-1, path, width, height, fps);
  mediaLog(1, "CreateCapturer: no camera at index " + std::to_string(index) + " and no readable image");
  // Callers have to expect null: neither source was usable, or TestState asked for a failure
  // above.
  return nullptr;
}

int VideoDeviceImpl::GetDefaultDeviceIndex() {
  journalAdd("GetDefaultDeviceIndex()");
  // Given without looking at the list, so it does not promise that a camera exists.
  return 0;
}

void VideoDeviceImpl::ApplySpecialDeviceRequest() {
  journalAdd("ApplySpecialDeviceRequest()");
  mediaLog(1, "special video device request");
}

}  // namespace tovrinmedia
