#pragma once
// Audio and video devices of a factory.
// Thread ownership: callable from any thread; the devices-changed callback is
// called on a framework thread.

#include <cstdint>

#include "tovrinmedia/rtc_media_track.h"
#include "tovrinmedia/rtc_types.h"

namespace libwebrtc {

constexpr int kAdmMaxDeviceNameSize = 128;
constexpr int kAdmMaxGuidSize = 128;

class RTCAudioDevice : public RefCountInterface {
 public:
  using OnDeviceChangeCallback = fixed_size_function<void()>;

  virtual int16_t PlayoutDevices() = 0;
  virtual int16_t RecordingDevices() = 0;
  // Fill NUL-terminated texts into buffers of kAdmMaxDeviceNameSize / kAdmMaxGuidSize; -1 on a bad index.
  virtual int32_t PlayoutDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize], char guid[kAdmMaxGuidSize]) = 0;
  virtual int32_t RecordingDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize], char guid[kAdmMaxGuidSize]) = 0;
  // 0, or -1 on a bad index.
  virtual int32_t SetPlayoutDevice(uint16_t index) = 0;
  virtual int32_t SetRecordingDevice(uint16_t index) = 0;
  // An empty callable clears; when it returns, the old callable is not running.
  virtual int32_t SetDevicesChangedCallback(OnDeviceChangeCallback callback) = 0;
  virtual void AttachCallAudio() = 0;
  virtual void DetachCallAudio() = 0;
  virtual int32_t AudioDeviceOperationA(int32_t value) = 0;
  virtual int32_t AudioDeviceOperationB(int32_t value) = 0;
};

class RTCVideoDevice : public RefCountInterface {
 public:
  virtual uint32_t GetDeviceCount() = 0;
  // Writes NUL-terminated texts into the caller's buffers; -1 on a bad index.
  virtual int32_t GetDeviceName(uint32_t index, char* name, uint32_t nameLength, char* uniqueId,
                                uint32_t uniqueIdLength) = 0;
  // A camera when 0 <= index < count, else an image capturer when imagePath names a readable file,
  // else empty.
  virtual scoped_refptr<RTCVideoCapturer> CreateCapturer(const portable::string imagePath, int index, int width,
                                                         int height, int fps) = 0;
  virtual int GetDefaultDeviceIndex() = 0;
  virtual void ApplySpecialDeviceRequest() = 0;
};

}  // namespace libwebrtc
