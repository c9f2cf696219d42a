// The command line of hwtracker-replay.
#ifndef HWTRACKER_TOOLS_REPLAY_REPLAY_OPTIONS_H
#define HWTRACKER_TOOLS_REPLAY_REPLAY_OPTIONS_H

#include <stdint.h>

#include <optional>
#include <string>

#include "command_line.h"
#include "frame_reader.h"
#include "input_error.h"
#include "metrics.h"
#include "mot_detections.h"
#include "result_writers.h"
#include "tracker_settings.h"

namespace replay {

struct ReplayOptions {
  std::string recordingPath;
  InputFormat inputFormat = InputFormat::Auto;
  MotConfRange motConfRange;
  std::optional<double> minConf; // hardware boxes scoring below are dropped
  int64_t maxFrames = FrameOrder::kDefaultMaxFrames;

  ResultFormat resultFormat = ResultFormat::Csv;
  std::string outputPath; // empty for standard output
  std::string svgPath;
  int32_t svgFirstFrame = INT32_MIN; // the frames drawn, all by default
  int32_t svgLastFrame = INT32_MAX;
  bool trace = false;
  bool summary = true;
  uint32_t motStatuses = kDefaultMotStatuses;

  std::string truthPath; // set: score the results against this truth
  std::string metricsJsonPath;
  metrics::ScoreOptions scoreOptions;

  TrackerTuning tuning;
  FilterMode filter = FilterMode::Auto;
  std::optional<int32_t> recheckConf = 0; // empty: keep the last confidence
  bool supplementary = true;

  std::string generatePath;    // set: write a synthetic scene instead
  std::string groundTruthPath; // --write-truth, or --ground-truth as before
  uint64_t seed = 1;
  int32_t generateFrames = 300;

  bool help = false;
  bool version = false;
};

// A bad command line; main prints it with a pointer to --help.
using UsageError = cli::UsageError;

// Throws UsageError naming the option at fault.
ReplayOptions parseReplayOptions(int argc, char **argv);

std::string replayUsage();

// The tracker settings of a replay, from its options.
ReplaySettings settingsFrom(const ReplayOptions &options);
// What the reader checks and drops, from the options.
ReadLimits readLimitsFrom(const ReplayOptions &options);

} // namespace replay

#endif
