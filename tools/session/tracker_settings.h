// What a replay sets on the tracker before its first frame, and how the
// callbacks answer it.
#ifndef HWTRACKER_TOOLS_SESSION_TRACKER_SETTINGS_H
#define HWTRACKER_TOOLS_SESSION_TRACKER_SETTINGS_H

#include <stdint.h>

#include <optional>

#include "hwtracker.h"

namespace session {

// How hardware faces are filtered: with the recorded filter confidence
// where the recording has one and the stand-in rule elsewhere (Auto), with
// the stand-in rule only (Rescale), or with no filter callback at all.
enum class FilterMode { Auto, Rescale, None };

struct ThresholdTriple {
  int32_t good = 0;
  int32_t sw = 0;
  int32_t tracking = 0;
};

struct LinkTolerance {
  float moveDist = 0.0f;
  float sizeRatioMin = 0.0f;
  float sizeRatioMax = 0.0f;
  float angle = 0.0f;
};

// Every tuning setter of the tracker; an empty value keeps its default.
struct TrackerTuning {
  int32_t capacity = HWT_MAX_FACES;
  std::optional<int32_t> holdCount;
  std::optional<int32_t> delayCount;
  std::optional<int32_t> deviceOrientation;
  std::optional<int32_t> angleDiff;
  std::optional<ThresholdTriple> swThresholds;
  std::optional<ThresholdTriple> strictThresholds;
  std::optional<LinkTolerance> linkTolerance;
  std::optional<LinkTolerance> filterExemptTolerance;
};

struct ReplaySettings {
  TrackerTuning tuning;
  FilterMode filter = FilterMode::Auto;
  std::optional<int32_t> recheckConf = 0; // empty: keep the last confidence
  bool supplementary = true;
  bool trace = false;
  // False leaves the library's trace switch as it is: it belongs to the
  // process, and threads running sessions must not race on it.
  bool switchTrace = true;
};

} // namespace session

#endif
