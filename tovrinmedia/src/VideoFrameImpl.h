#pragma once
// A video frame held as ARGB pixels (bytes B, G, R, A).
// Thread ownership: immutable once made; any thread.

#include <cstdint>
#include <vector>

#include "tovrinmedia/rtc_media_track.h"

namespace tovrinmedia {

class VideoFrameImpl : public libwebrtc::RTCVideoFrame {
 public:
  VideoFrameImpl(int width, int height, int rotation = 0);
  int FrameWidth() const override { return width_; }
  int FrameHeight() const override { return height_; }
  int FrameRotation() const override { return rotation_; }
  int FrameToARGB(int layout, uint8_t* buffer, int stride, int width, int height) const override;

 private:
  int width_, height_, rotation_;
  std::vector<uint8_t> argb_;
};

int viewFrames(void* view);
void destroyView(void* view);

}  // namespace tovrinmedia
