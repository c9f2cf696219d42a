// The command line of hwtracker-tune.
#ifndef HWTRACKER_TOOLS_TUNE_TUNE_OPTIONS_H
#define HWTRACKER_TOOLS_TUNE_TUNE_OPTIONS_H

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "frame_reader.h"
#include "input_error.h"
#include "metrics.h"
#include "search_space.h"
#include "tracker_settings.h"

namespace tune {

struct TuneOptions {
  std::vector<ParameterRange> ranges;
  std::optional<int64_t> randomPoints; // empty: the whole grid
  uint64_t seed = 1;
  std::string objective = "HOTA";
  bool truth = true;    // false: files are recordings alone (--no-truth)
  unsigned threads = 0; // 0: every core; never more than the cores
  // What the points a search or merge keeps may take, in MiB.
  int64_t maxMemoryMb = 4096;
  int32_t shard = 1;
  int32_t shards = 1;
  bool merge = false;

  // How each recording is read, replayed and scored.
  replay::InputFormat inputFormat = replay::InputFormat::Auto;
  replay::MotConfRange motConfRange;
  replay::ReadLimits limits;
  int32_t capacity = HWT_MAX_FACES;
  replay::FilterMode filter = replay::FilterMode::Auto;
  std::optional<int32_t> recheckConf = 0;
  bool supplementary = true;
  metrics::ScoreOptions scoreOptions;
  // The same, as hwtracker-replay options, for the best command line.
  std::vector<std::string> replayOptions;

  size_t top = 10;
  std::string pointsPath;
  std::string heatmapPath;
  std::vector<std::string> heatmapAxes; // empty: the first two
  bool progress = true;

  // RECORDING TRUTH pairs, recordings with --no-truth, or with --merge the
  // points files.
  std::vector<std::string> files;

  bool help = false;
  bool version = false;
};

using UsageError = cli::UsageError;

// Throws UsageError naming the option at fault; a bad --space file throws
// replay::InputError naming its line.
TuneOptions parseTuneOptions(int argc, char **argv);
std::string tuneUsage();

} // namespace tune

#endif
