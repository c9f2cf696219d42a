// The command line of hwtracker-replay.
#ifndef HWTRACKER_TOOLS_REPLAY_REPLAY_OPTIONS_H
#define HWTRACKER_TOOLS_REPLAY_REPLAY_OPTIONS_H

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "frame_reader.h"
#include "input_error.h"
#include "metrics.h"
#include "mot_detections.h"
#include "option_groups.h"
#include "option_table.h"
#include "result_writers.h"
#include "settings_line.h"
#include "tracker_settings.h"

namespace replay {

struct ReplayOptions {
  std::string recordingPath;
  recording::InputFormat inputFormat = recording::InputFormat::Auto;
  recording::MotConfRange motConfRange;
  std::optional<double> minConf;    // hardware boxes scoring below are dropped
  std::optional<int64_t> maxFrames; // stop after this many input frames

  recording::ResultFormat resultFormat = recording::ResultFormat::Csv;
  std::string outputPath; // empty for standard output
  std::string svgPath;
  std::string htmlPath; // set: the page of the tracks and their decisions
  int32_t svgFirstFrame = INT32_MIN; // the frames drawn, all by default
  int32_t svgLastFrame = INT32_MAX;
  bool trace = false;
  bool summary = true;
  uint32_t motStatuses = recording::kDefaultMotStatuses;

  std::string truthPath; // set: score the results against this truth
  std::string metricsJsonPath;
  bool stability = false;        // print the stability figures
  cli::GeometryOptions geometry; // resolved against the boxes when scored

  session::TrackerTuning tuning;
  session::FilterMode filter = session::FilterMode::Auto;
  std::optional<int32_t> recheckConf = 0; // empty: keep the last confidence
  bool supplementary = true;
  // The recorded tracker settings applied, as "--capacity=10", and those
  // the command line gave instead.
  std::vector<std::string> fromRecording;
  std::vector<std::string> overridden;
  std::vector<std::string> givenTrackerSettings; // "--capacity", ...
  bool recordedSettings = true; // false: the recording's settings line unused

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

// The recording's settings line applied to options parsed from argc and
// argv: only tracker settings and the filter mode, each checked as on the
// command line, which overrides them. Throws InputError naming the line
// for anything else in it.
void applySettingsLine(const recording::SettingsLine &line, int argc,
                       char **argv, ReplayOptions *options);

// "settings from the recording: --capacity=10 --filter=none (--capacity
// from the command line)", or "" when the recording gave none.
std::string settingsNote(const ReplayOptions &options);

std::string replayUsage();
// The table itself, for tests that compare the tools' spellings.
cli::OptionTable replayOptionTable();

// The tracker settings of a replay, from its options.
session::ReplaySettings settingsFrom(const ReplayOptions &options);
// What the reader checks and drops, from the options.
recording::ReadLimits readLimitsFrom(const ReplayOptions &options);

} // namespace replay

#endif
