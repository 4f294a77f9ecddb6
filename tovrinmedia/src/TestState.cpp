/*
 * Holds the injected failures, delays and gathering script that test controls set and the engine
 * picks up. Armed failures are consumed as they are taken, each under the one lock. That mutex is
 * not recursive, so these methods must not be called while holding it.
 */
#include "tovrinmedia/src/TestState.h"

#include <random>

namespace tovrinmedia {

TestState& TestState::instance() {
  static TestState state;
  return state;
}

std::optional<std::string> TestState::takeFailure(tovrinmedia_test::Request request) {
  std::lock_guard<std::mutex> lock(mutex);
  int i = static_cast<int>(request);
  if (failures[i][0] <= 0) return std::nullopt;
  --failures[i][0];
  return failureText[i];
}

std::optional<std::string> TestState::takeSetRemoteThrow() {
  std::lock_guard<std::mutex> lock(mutex);
  // Copied out and then reset, so the text is delivered once.
  auto v = setRemoteThrow;
  setRemoteThrow.reset();
  return v;
}

int TestState::answerDelayMs() {
  std::lock_guard<std::mutex> lock(mutex);
  if (delayMax <= 0) return 0;
  // Seeded once, on the first call with a delay set; later changes to seed have no effect. With
  // 100 to 103, the modulus is 4 and the result runs from 100 to 103 inclusive.
  static std::minstd_rand rng(seed);
  return delayMin + static_cast<int>(rng() % static_cast<unsigned>(delayMax - delayMin + 1));
}

bool TestState::takeCapturerFailure() {
  std::lock_guard<std::mutex> lock(mutex);
  if (capturerFailures <= 0) return false;
  --capturerFailures;
  return true;
}

bool TestState::takeDeviceSelectionFailure() {
  std::lock_guard<std::mutex> lock(mutex);
  if (selectionFailures <= 0) return false;
  --selectionFailures;
  return true;
}

tovrinmedia_test::GatheringScript TestState::gatheringScript() {
  std::lock_guard<std::mutex> lock(mutex);
  return script;
}

}  // namespace tovrinmedia
