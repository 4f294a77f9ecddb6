#pragma once
// Statistics reports and candidate objects handed to the application.
// Thread ownership: immutable once made; any thread.

#include <cstdint>
#include <string>

#include "tovrinmedia/MediaTestControl.h"
#include "tovrinmedia/rtc_peerconnection.h"

namespace tovrinmedia {

libwebrtc::scoped_refptr<libwebrtc::RTCStatsReport> makeReport(const tovrinmedia_test::StatsReport& source,
                                                               int64_t timestampUs);
libwebrtc::scoped_refptr<libwebrtc::RTCIceCandidate> makeCandidate(const std::string& text, const std::string& mid,
                                                                   int lineIndex);

}  // namespace tovrinmedia
