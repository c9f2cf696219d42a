// The option groups the tools share, declared once over the option table:
// tracker settings, detection input mapping, output selection, scoring
// geometry and the scene generator. Each group fills a plain settings
// struct; a tool takes the groups it needs and adds its own options.
// Built as hwtracker_option_groups, above the session library, since the
// groups set the tracker's and the scorer's own types.
#ifndef HWTRACKER_TOOLS_CLI_OPTION_GROUPS_H
#define HWTRACKER_TOOLS_CLI_OPTION_GROUPS_H

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "frame_reader.h"
#include "metrics.h"
#include "mot_detections.h"
#include "option_table.h"
#include "result_writers.h"
#include "tracker_settings.h"

namespace cli {

// --capacity ... --filter-exempt-tolerance, --filter, --recheck-conf: the
// settings a recording may carry as well.
struct TrackerOptions {
  session::TrackerTuning tuning;
  session::FilterMode filter = session::FilterMode::Auto;
  std::optional<int32_t> recheckConf = 0; // empty: keep the last confidence
};
std::vector<OptionEntry> trackerSettingsGroup(TrackerOptions *options);

// The names of the tracker settings group, in its order.
const std::vector<std::string> &trackerSettingNames();

// --input-format, --score-range, --min-score, --max-frames,
// --no-supplementary.
struct InputOptions {
  recording::InputFormat format = recording::InputFormat::Auto;
  recording::MotConfRange scoreRange;
  std::optional<double> minScore;
  std::optional<int64_t> maxFrames; // stop after this many input frames
  bool supplementary = true;
  // What the reader checks and drops, for a tracker of capacity.
  recording::ReadLimits readLimits(int32_t capacity) const;
};
std::vector<OptionEntry> inputMappingGroup(InputOptions *options);

// --mot-statuses=LIST: one set of statuses, comma-separated.
OptionEntry motStatusesOption(uint32_t *statuses);
// Reads "consist,lost_hw"; returns what is wrong, or "".
std::string parseStatusSet(std::string_view text, uint32_t *statuses);
// "consist,lost_hw,lost_sw", joined by separator.
std::string statusSetText(uint32_t statuses, char separator = ',');

// --geometry=auto|boxes|squared-truth|centre-distance, --centre-fraction.
struct GeometryOptions {
  metrics::GeometryChoice choice = metrics::GeometryChoice::Auto;
  double centreFraction = 0.5;
  bool fractionGiven = false;
};
std::vector<OptionEntry> scoringGeometryGroup(GeometryOptions *options);
// Throws UsageError for --centre-fraction without centre-distance.
void checkGeometry(const GeometryOptions &options);

// --generate, --seed, --generate-frames (--frames), --write-truth
// (--ground-truth).
struct GeneratorOptions {
  std::string path;
  std::string truthPath;
  uint64_t seed = 1;
  int32_t frames = 300;
};
std::vector<OptionEntry> generatorGroup(GeneratorOptions *options);

// An output file option: --name=FILE into path.
OptionEntry fileOption(const std::string &name, const std::string &help,
                       std::string *path,
                       OptionGroup group = OptionGroup::Outputs);

// A switch without a value: --name sets *flag to value.
OptionEntry switchOption(const std::string &name, const std::string &help,
                         bool *flag, bool value, OptionGroup group);

// The tracker's own default of each setting, as --help shows it.
std::string trackerDefaultText(const std::string &name);

} // namespace cli

#endif
