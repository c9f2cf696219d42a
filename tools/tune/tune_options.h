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
#include "option_groups.h"
#include "option_table.h"
#include "result_writers.h"
#include "search_space.h"
#include "tracker_settings.h"

namespace tune {

struct TuneOptions {
  std::vector<ParameterRange> ranges;
  std::vector<std::string> spacePaths; // the --space files they came from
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
  recording::InputFormat inputFormat = recording::InputFormat::Auto;
  recording::MotConfRange motConfRange;
  recording::ReadLimits limits;
  int32_t capacity = HWT_MAX_FACES;
  session::FilterMode filter = session::FilterMode::Auto;
  std::optional<int32_t> recheckConf = 0;
  bool supplementary = true;
  cli::GeometryOptions geometry; // resolved against the truth files
  // The tracker settings and statuses given plainly: fixed for the whole
  // search, the base every point starts from.
  session::TrackerTuning baseTuning;
  uint32_t baseStatuses = recording::kDefaultMotStatuses;
  std::vector<std::string> fixedSettings; // the same as "--hold-count=2"
  // The input and filter options given, as hwtracker-replay options, for
  // the best command line (the tracker settings come with each point).
  std::vector<std::string> replayOptions;

  size_t top = 10;
  std::string pointsPath;
  std::string heatmapPath;
  std::vector<std::string> heatmapAxes; // empty: the first two
  int progress = -1; // -1: on a terminal only, 0: never, 1: always

  // RECORDING TRUTH pairs, recordings with --no-truth, or with --merge the
  // points files.
  std::vector<std::string> files;
  // The held-out recordings (--test), in the same form: scored with the
  // best settings, never ranked by.
  std::vector<std::string> testFiles;
  std::string metricsJsonPath; // the best settings' figures per recording

  bool help = false;
  bool version = false;
};

using UsageError = cli::UsageError;

// Throws UsageError naming the option at fault; a bad --space file throws
// cli::InputError naming its line.
TuneOptions parseTuneOptions(int argc, char **argv);
std::string tuneUsage();
// The table itself, for tests that compare the tools' spellings.
cli::OptionTable tuneOptionTable();

// The base tuning and statuses that fixed settings ("--hold-count=2", as
// a search keeps them) give. Throws UsageError for one it cannot read.
void readFixedSettings(const std::vector<std::string> &fixed,
                       session::TrackerTuning *tuning, uint32_t *statuses);

} // namespace tune

#endif
