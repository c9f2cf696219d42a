// The command line of hwtracker-replay.
#ifndef HWTRACKER_TOOLS_REPLAY_REPLAY_OPTIONS_H
#define HWTRACKER_TOOLS_REPLAY_REPLAY_OPTIONS_H

#include <stdint.h>

#include <optional>
#include <string>

#include "input_error.h"
#include "mot_detections.h"

namespace replay {

enum class InputFormat { Auto, Csv, Mot };
enum class ResultFormat { Csv, JsonLines, Mot, None };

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

// Bit (1 << Status) set for each track status written to MOT results.
constexpr uint32_t statusBit(int32_t status) { return 1u << status; }
constexpr uint32_t kDefaultMotStatuses = statusBit(HWT_STATUS_CONSIST) |
                                         statusBit(HWT_STATUS_LOST_HW) |
                                         statusBit(HWT_STATUS_LOST_SW);

struct ReplayOptions {
  std::string recordingPath;
  InputFormat inputFormat = InputFormat::Auto;
  MotConfRange motConfRange;

  ResultFormat resultFormat = ResultFormat::Csv;
  std::string outputPath; // empty for standard output
  std::string svgPath;
  int32_t svgFirstFrame = INT32_MIN; // the frames drawn, all by default
  int32_t svgLastFrame = INT32_MAX;
  bool trace = false;
  bool summary = true;
  uint32_t motStatuses = kDefaultMotStatuses;

  TrackerTuning tuning;
  FilterMode filter = FilterMode::Auto;
  std::optional<int32_t> recheckConf = 0; // empty: keep the last confidence
  bool supplementary = true;

  std::string generatePath; // set: write a synthetic scene instead
  std::string groundTruthPath;
  uint64_t seed = 1;
  int32_t generateFrames = 300;

  bool help = false;
  bool version = false;
};

// A bad command line; main prints it with a pointer to --help.
class UsageError : public InputError {
public:
  using InputError::InputError;
};

// Throws UsageError naming the option at fault.
ReplayOptions parseReplayOptions(int argc, char **argv);

std::string replayUsage();

// The input format a path gets when none is given: MOT for ".txt".
InputFormat formatForPath(const std::string &path);

} // namespace replay

#endif
