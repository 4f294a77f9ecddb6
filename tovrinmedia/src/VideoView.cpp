// Views made by createRtcVideoView, frames, and the attachment of views to tracks.
// Thread ownership: views count frames atomically from the rendering thread; any thread may read them.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "tovrinmedia/src/Engine.h"
#include "tovrinmedia/src/Journal.h"
#include "tovrinmedia/src/VideoFrameImpl.h"

namespace tovrinmedia {

// Callers know a view only as void*, and the functions below cast it back unchecked, so the
// pointer has to come from createRtcVideoView.
struct VideoView {
  std::atomic<int> frames{0};
};

void countViewFrame(void* view) { static_cast<VideoView*>(view)->frames++; }

// No track may still count into the view after this, since countViewFrame dereferences the
// pointer.
void destroyView(void* view) { delete static_cast<VideoView*>(view); }

int viewFrames(void* view) { return view ? static_cast<VideoView*>(view)->frames.load() : 0; }

VideoFrameImpl::VideoFrameImpl(int width, int height, int rotation)
    : width_(width), height_(height), rotation_(rotation), argb_(static_cast<size_t>(width) * height * 4) {
  // A test pattern: red rises left to right, green top to bottom.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Widened to size_t before multiplying, so large frames do not overflow int. With width 5,
      // red runs 0, 63, 127, 191, 255; a width of 1 gives 0 and avoids dividing by zero.
      uint8_t* p = &argb_[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = 0x40;                                            // B
      p[1] = static_cast<uint8_t>(height > 1 ? y * 255 / (height - 1) : 0);  // G
      p[2] = static_cast<uint8_t>(width > 1 ? x * 255 / (width - 1) : 0);    // R
      p[3] = 0xff;                                            // A
    }
}

// Scales by picking the nearest source pixel, without blending, and does not apply the rotation.
// Returns -1 on bad arguments, otherwise stride * height, which is the size the buffer must have.
int VideoFrameImpl::FrameToARGB(int layout, uint8_t* buffer, int stride, int width, int height) const {
  if (!buffer || width <= 0 || height <= 0 || layout < 0 || layout > 3) return -1;
  // Zero means tightly packed rows; a larger stride leaves the padding bytes untouched.
  if (stride == 0) stride = width * 4;
  if (stride < width * 4) return -1;
  // Each entry is the source byte for that output position: layout 2 turns B, G, R, A into R, G,
  // B, A.
  static const int order[4][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}, {2, 1, 0, 3}, {3, 0, 1, 2}};
  for (int y = 0; y < height; ++y) {
    // From 480 rows to 240, output row 100 reads source row 200.
    int sy = std::min(height_ - 1, y * height_ / height);
    for (int x = 0; x < width; ++x) {
      int sx = std::min(width_ - 1, x * width_ / width);
      const uint8_t* s = &argb_[(static_cast<size_t>(sy) * width_ + sx) * 4];
      uint8_t* d = buffer + static_cast<size_t>(y) * stride + x * 4;
      for (int i = 0; i < 4; ++i) d[i] = s[order[layout][i]];
    }
  }
  return stride * height;
}

}  // namespace tovrinmedia

namespace libwebrtc {

// The caller owns the view and releases it with destroyView.
void* createRtcVideoView() {
  tovrinmedia::journalAdd("createRtcVideoView()");
  return new tovrinmedia::VideoView();
}

void setViewRenderer(void* context, scoped_refptr<RTCVideoTrack> track, void* view) {
  tovrinmedia::journalAdd(std::string("setViewRenderer(") + (view ? "view" : "null") + ")");
  // A null track or one of another type fails the cast and nothing is attached, though the journal
  // entry has already been written.
  if (auto* t = dynamic_cast<tovrinmedia::VideoTrackImpl*>(track.get())) t->setView(view);
}

}  // namespace libwebrtc
