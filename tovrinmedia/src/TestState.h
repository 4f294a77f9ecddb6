#pragma once
// The settings that the test controls change, read by the engine.
// Thread ownership: any thread; every access takes the state's lock.

#include <mutex>
#include <optional>
#include <string>

#include "tovrinmedia/MediaTestControl.h"

namespace tovrinmedia {

class TestState {
 public:
  static TestState& instance();

  // An injected error text for this request, consumed.
  std::optional<std::string> takeFailure(tovrinmedia_test::Request request);
  std::optional<std::string> takeSetRemoteThrow();
  int answerDelayMs();
  bool takeCapturerFailure();
  bool takeDeviceSelectionFailure();
  tovrinmedia_test::GatheringScript gatheringScript();

  std::mutex mutex;  // guards everything below and the members above
  tovrinmedia_test::GatheringScript script;
  int failures[5][1] = {};
  std::string failureText[5];
  std::optional<std::string> setRemoteThrow;
  int delayMin = 0;
  int delayMax = 0;
  int capturerFailures = 0;
  int selectionFailures = 0;
  unsigned seed = 12345;
};

}  // namespace tovrinmedia
