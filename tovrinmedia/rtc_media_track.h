#pragma once
// Tracks, sources, capturers, frames and renderers of the media framework.
// Thread ownership: tracks may be called from any thread; renderers receive
// OnFrame on the framework's rendering thread only.

#include <cstdint>

#include "tovrinmedia/rtc_types.h"

namespace libwebrtc {

class RTCVideoFrame : public RefCountInterface {
 public:
  virtual int FrameWidth() const = 0;
  virtual int FrameHeight() const = 0;
  // 0, 90, 180 or 270 degrees.
  virtual int FrameRotation() const = 0;
  // Layouts: 0 ARGB (bytes B,G,R,A), 1 BGRA (bytes A,R,G,B), 2 ABGR (bytes R,G,B,A), 3 RGBA (bytes A,B,G,R).
  // A stride of 0 means width * 4. The frame is scaled to width x height.
  // Returns the bytes written, or -1 for bad arguments.
  virtual int FrameToARGB(int layout, uint8_t* buffer, int stride, int width, int height) const = 0;
};

template <typename FrameT>
class RTCVideoRenderer {
 public:
  virtual ~RTCVideoRenderer() = default;
  virtual void OnFrame(FrameT frame) = 0;
};

class RTCMediaTrack : public RefCountInterface {
 public:
  virtual portable::string kind() const = 0;  // "audio" or "video"
  virtual portable::string TrackText() const = 0;
  virtual bool enabled() const = 0;
  virtual bool SetEnabled(bool enable) = 0;
};

class RTCAudioSource : public RefCountInterface {};

class RTCAudioTrack : public RTCMediaTrack {
 public:
  // Records the audio this track receives as MP3; an empty path ends the recording.
  // False when the recording cannot be made.
  virtual bool RecordToFile(const portable::string path) = 0;
};

class RTCVideoCapturer : public RefCountInterface {};

class RTCVideoTrack : public RTCMediaTrack {
 public:
  virtual void AddRenderer(RTCVideoRenderer<scoped_refptr<RTCVideoFrame>>* renderer) = 0;
  // When this returns, no OnFrame for the renderer is running or will start.
  virtual void RemoveRenderer(RTCVideoRenderer<scoped_refptr<RTCVideoFrame>>* renderer) = 0;
};

// A received or sent track as the receiver or sender hands it out: usable as the general
// track, and convertible to the audio or video track it is (empty when it is the other kind).
class RTCTrackRef {
 public:
  RTCTrackRef() = default;
  RTCTrackRef(scoped_refptr<RTCMediaTrack> track) : track_(std::move(track)) {}
  operator scoped_refptr<RTCMediaTrack>() const { return track_; }
  operator scoped_refptr<RTCAudioTrack>() const { return dynamic_cast<RTCAudioTrack*>(track_.get()); }
  operator scoped_refptr<RTCVideoTrack>() const { return dynamic_cast<RTCVideoTrack*>(track_.get()); }
  RTCMediaTrack* get() const { return track_.get(); }
  RTCMediaTrack* operator->() const { return track_.get(); }
  explicit operator bool() const { return bool(track_); }

 private:
  scoped_refptr<RTCMediaTrack> track_;
};

}  // namespace libwebrtc
