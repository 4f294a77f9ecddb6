#pragma once
// Global entry points of the media framework.
// Thread ownership: Initialize, Terminate and the factory creation belong to
// the thread that starts and stops the framework; the log handler may be
// called on any framework thread.

#include "tovrinmedia/rtc_peerconnection_factory.h"
#include "tovrinmedia/rtc_types.h"

namespace libwebrtc {

// 0 most verbose ... 2 warnings and errors only.
enum LogSeverityType { kVerbose = 0, kInfo = 1, kWarning = 2, kError = 3, kNone = 4 };

// Lines end in a line feed.
using LogMessageHandler = fixed_size_function<void(int severity, const portable::string message)>;

struct RTCFactoryConfiguration {
  int flags = 0;
  portable::string name;
  portable::string options;
  void* context1 = nullptr;
  void* context2 = nullptr;
  void* context3 = nullptr;
};

class LibWebRTC {
 public:
  static bool Initialize(void* context = nullptr);
  static void Terminate();
  static scoped_refptr<RTCPeerConnectionFactory> CreateRTCPeerConnectionFactory(
      const RTCFactoryConfiguration& configuration = RTCFactoryConfiguration());
  static void SetLogMessageHandler(LogMessageHandler handler, LogSeverityType minimumSeverity);
  // When it returns, the handler is not running and will not be called again.
  static void RemoveLogMessageHandler();
  // Writes a zip archive holding sourcePath under entryName; 0 on success, negative on failure.
  static int ZipFile(const char* sourcePath, const char* archivePath, const char* entryName);
};

// A view object of the framework's own; on this platform it counts the frames it is shown.
void* createRtcVideoView();
// Attaches a view to a track; a null view detaches the track's view.
void setViewRenderer(void* context, scoped_refptr<RTCVideoTrack> track, void* view);

}  // namespace libwebrtc
