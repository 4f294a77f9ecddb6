// Global entry points, the zip writer and the registries of live objects.

#include "tovrinmedia/libwebrtc.h"

#include <minizip/zip.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <vector>

#include "tovrinmedia/src/FactoryImpl.h"
#include "tovrinmedia/src/Journal.h"
#include "tovrinmedia/src/LiveObjects.h"
#include "tovrinmedia/src/MediaLog.h"

namespace tovrinmedia {

namespace {
std::mutex liveMutex;
// Strong references: a registered factory stays alive until unregisterFactory, even if its creator
// drops it. The function-local static is built on first use, so calls during static initialisation
// of other files work too.
std::vector<scoped_refptr<FactoryImpl>>& factories() {
  static std::vector<scoped_refptr<FactoryImpl>> f;
  return f;
}
// Plain pointers: the set does not keep a track alive, so a track must be unregistered before it
// is destroyed.
std::set<VideoTrackImpl*>& tracks() {
  static std::set<VideoTrackImpl*> t;
  return t;
}
}  // namespace

void registerFactory(FactoryImpl* factory) {
  std::lock_guard<std::mutex> lock(liveMutex);
  factories().push_back(factory);
}

void unregisterFactory(FactoryImpl* factory) {
  scoped_refptr<FactoryImpl> keep;  // released outside the lock
  {
    std::lock_guard<std::mutex> lock(liveMutex);
    auto& f = factories();
    for (auto it = f.begin(); it != f.end(); ++it)
      if (it->get() == factory) {
        keep = *it;
        f.erase(it);
        break;
      }
  }
}

// Returns a copy with its own references, so the caller can walk it without liveMutex and may
// unregister factories while doing so.
std::vector<scoped_refptr<FactoryImpl>> liveFactories() {
  std::lock_guard<std::mutex> lock(liveMutex);
  return factories();
}

void registerLocalVideoTrack(VideoTrackImpl* track) {
  std::lock_guard<std::mutex> lock(liveMutex);
  tracks().insert(track);
}

void unregisterLocalVideoTrack(VideoTrackImpl* track) {
  std::lock_guard<std::mutex> lock(liveMutex);
  tracks().erase(track);
}

// Only for tests, which hold the tracks they push frames to.
std::vector<scoped_refptr<VideoTrackImpl>> liveLocalVideoTracks() {
  std::lock_guard<std::mutex> lock(liveMutex);
  return {tracks().begin(), tracks().end()};
}

}  // namespace tovrinmedia

namespace libwebrtc {

bool LibWebRTC::Initialize(void* context) {
  tovrinmedia::journalAdd("Initialize()");
  return true;
}

void LibWebRTC::Terminate() { tovrinmedia::journalAdd("Terminate()"); }

scoped_refptr<RTCPeerConnectionFactory> LibWebRTC::CreateRTCPeerConnectionFactory(
    const RTCFactoryConfiguration& configuration) {
  tovrinmedia::journalAdd("CreateRTCPeerConnectionFactory()");
  scoped_refptr<tovrinmedia::FactoryImpl> f(new RefCountedObject<tovrinmedia::FactoryImpl>(configuration));
  // The registry takes a second reference here, so the caller's release alone does not destroy the
  // factory.
  tovrinmedia::registerFactory(f.get());
  return f;
}

void LibWebRTC::SetLogMessageHandler(LogMessageHandler handler, LogSeverityType minimumSeverity) {
  tovrinmedia::journalAdd("SetLogMessageHandler(" + std::to_string(minimumSeverity) + ")");
  tovrinmedia::installLogHandler(handler, minimumSeverity);
}

void LibWebRTC::RemoveLogMessageHandler() {
  tovrinmedia::journalAdd("RemoveLogMessageHandler()");
  tovrinmedia::removeLogHandler();
}

// Returns 0 on success, -1 for a missing argument or empty entry name, -2 if the source cannot be
// opened, -3 if the archive cannot be created and -5 for a failure after that. An empty source
// gives an archive with an empty entry.
int LibWebRTC::ZipFile(const char* sourcePath, const char* archivePath, const char* entryName) {
  tovrinmedia::journalAdd(std::string("ZipFile(") + (sourcePath ? sourcePath : "") + "," +
                          (archivePath ? archivePath : "") + "," + (entryName ? entryName : "") + ")");
  if (!sourcePath || !archivePath || !entryName || !*entryName) return -1;
  FILE* in = std::fopen(sourcePath, "rb");
  if (!in) {
    tovrinmedia::mediaLog(2, std::string("ZipFile: cannot read ") + sourcePath);
    return -2;
  }
  zipFile zip = zipOpen64(archivePath, APPEND_STATUS_CREATE);
  if (!zip) {
    std::fclose(in);
    tovrinmedia::mediaLog(2, std::string("ZipFile: cannot create ") + archivePath);
    return -3;
  }
  zip_fileinfo info{};
  // The closing 1 turns on zip64 for the entry, which sizes of 4 GiB and above need.
  int rc = zipOpenNewFileInZip64(zip, entryName, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                 Z_DEFAULT_COMPRESSION, 1);
  std::vector<char> buffer(64 * 1024);
  while (rc == ZIP_OK) {
    size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
    // Zero means end of file or a read error; ferror tells them apart after the loop.
    if (n == 0) break;
    rc = zipWriteInFileInZip(zip, buffer.data(), static_cast<unsigned>(n));
  }
  if (std::ferror(in)) rc = -4;
  std::fclose(in);
  // Both closes run even after an earlier error, to release the zip handle, and their results
  // count: the archive's directory is written only on closing.
  int closeEntry = zipCloseFileInZip(zip);
  int closeZip = zipClose(zip, nullptr);
  if (rc != ZIP_OK || closeEntry != ZIP_OK || closeZip != ZIP_OK) {
    tovrinmedia::mediaLog(2, std::string("ZipFile: writing ") + archivePath + " failed");
    // No half-written archive is left behind.
    std::remove(archivePath);
    return -5;
  }
  return 0;
}

}  // namespace libwebrtc
