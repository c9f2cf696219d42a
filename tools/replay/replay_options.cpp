#include "replay_options.h"

#include <getopt.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "text_fields.h"

namespace replay {

std::string replayUsage() {
  return R"(Usage: hwtracker-replay [OPTION]... RECORDING
       hwtracker-replay --generate=FILE [--seed=N] [--frames=N]
                        [--write-truth=FILE]
Replays recorded face detections through the hwtracker library, frame by
frame, and writes the tracker's results.

Input:
  -i, --input-format=FMT    csv (own format) or mot (MOTChallenge det.txt);
                            default: mot for a .txt file, csv otherwise
      --mot-conf-range=LOW,HIGH
                            MOT box confidences mapped linearly onto the
                            detector's 0..9 (default 0,1); scores outside
                            are clamped, with a warning
      --min-conf=X          drop hardware boxes scoring below X (a MOT box's
                            conf, else the detector's 0..9) before the
                            tracker sees them
      --max-frames=N        refuse a recording spanning more than N frames
                            from its first to its last (default 10000000)
      --no-supplementary    leave out the recorded supplementary faces
      --ignore-recorded-settings
                            leave the tracker settings a recording carries
                            ("# tracker: ..." line) unused; otherwise each
                            applies unless given here

Tracker (applied before the first frame):
  -c, --capacity=N          faces and tracks, 1..35 (default 35)
      --hold-count=N        frames a track is held without a face
      --delay-count=N       frames before a new track is confirmed
      --device-orientation=DEG
                            orientation until the recording changes it
      --angle-diff=DEG      angle difference for the strict thresholds
      --sw-thresholds=GOOD,SW,TRACKING
      --strict-thresholds=GOOD,SW,TRACKING
      --link-tolerance=MOVE,RATIOMIN,RATIOMAX,ANGLE
      --filter-exempt-tolerance=MOVE,RATIOMIN,RATIOMAX,ANGLE

False-positive filter:
      --filter=MODE         auto: the recorded filter confidence where the
                            recording has one, the stand-in elsewhere;
                            rescale: the stand-in for every face;
                            none: no filter (no hardware face can then
                            start a track) (default auto)
      --recheck-conf=N|keep confidence given to a held face re-checked
                            without a detection; keep: its last one
                            (default 0, so held tracks expire by count)

Output:
  -f, --format=FMT          csv, jsonl, mot or none (default csv)
  -o, --output=FILE         results file (default standard output)
      --mot-statuses=LIST   statuses written as MOT results, from delay,
                            consist, lost_hw, lost_sw, invalid
                            (default consist,lost_hw,lost_sw)
      --svg=FILE            draw the tracks over time
      --svg-frames=FIRST,LAST
                            draw only these frames (default all)
      --trace               switch the library's trace on (standard error)
      --no-summary          no summary line at the end

Scoring:
      --truth=FILE          score the results against MOTChallenge ground
                            truth and print the figures after the run
      --metrics-json=FILE   also write the figures as JSON
      --stability           print the stability figures after the run:
                            dropouts, identities, jitter and latency of the
                            raw detections and of the tracks
      --geometry=NAME       boxes (default), squared-truth or
                            centre-distance
      --centre-fraction=F   for centre-distance: a match is a centre within
                            F of the true size (default 0.5)

Scene generator:
      --generate=FILE       write a synthetic recording (MOT for .txt)
      --seed=N              random seed (default 1)
      --frames=N            number of frames (default 300)
      --write-truth=FILE    also write the true boxes as MOT ground truth
                            (--ground-truth=FILE is the same)

  -h, --help                show this help
      --version             show the library version

The summary line goes to standard error. An input line longer than 1 MB is
bad input. No output may be an input or another output. Exit status: 0 on
success, 1 for bad input or a failed output file, 2 for a bad command line.
)";
}

ReplaySettings settingsFrom(const ReplayOptions &options) {
  ReplaySettings settings;
  settings.tuning = options.tuning;
  settings.filter = options.filter;
  settings.recheckConf = options.recheckConf;
  settings.supplementary = options.supplementary;
  settings.trace = options.trace;
  return settings;
}

ReadLimits readLimitsFrom(const ReplayOptions &options) {
  ReadLimits limits;
  limits.capacity = options.tuning.capacity;
  limits.maxFrames = options.maxFrames;
  limits.minScore = options.minConf;
  return limits;
}

namespace {

enum OptionId {
  kCapacity = 'c',
  kFormat = 'f',
  kHelp = 'h',
  kInputFormat = 'i',
  kOutput = 'o',
  kHoldCount = 256,
  kDelayCount,
  kDeviceOrientation,
  kAngleDiff,
  kSwThresholds,
  kStrictThresholds,
  kLinkTolerance,
  kFilterExemptTolerance,
  kFilter,
  kRecheckConf,
  kNoSupplementary,
  kMotConfRange,
  kMotStatuses,
  kSvg,
  kSvgFrames,
  kTrace,
  kNoSummary,
  kGenerate,
  kSeed,
  kFrames,
  kGroundTruth,
  kMinConf,
  kMaxFrames,
  kTruth,
  kMetricsJson,
  kStability,
  kGeometry,
  kCentreFraction,
  kVersion,
  kIgnoreRecordedSettings,
};

const struct option kLongOptions[] = {
    {"capacity", required_argument, nullptr, kCapacity},
    {"format", required_argument, nullptr, kFormat},
    {"help", no_argument, nullptr, kHelp},
    {"input-format", required_argument, nullptr, kInputFormat},
    {"output", required_argument, nullptr, kOutput},
    {"hold-count", required_argument, nullptr, kHoldCount},
    {"delay-count", required_argument, nullptr, kDelayCount},
    {"device-orientation", required_argument, nullptr, kDeviceOrientation},
    {"angle-diff", required_argument, nullptr, kAngleDiff},
    {"sw-thresholds", required_argument, nullptr, kSwThresholds},
    {"strict-thresholds", required_argument, nullptr, kStrictThresholds},
    {"link-tolerance", required_argument, nullptr, kLinkTolerance},
    {"filter-exempt-tolerance", required_argument, nullptr,
     kFilterExemptTolerance},
    {"filter", required_argument, nullptr, kFilter},
    {"recheck-conf", required_argument, nullptr, kRecheckConf},
    {"no-supplementary", no_argument, nullptr, kNoSupplementary},
    {"mot-conf-range", required_argument, nullptr, kMotConfRange},
    {"mot-statuses", required_argument, nullptr, kMotStatuses},
    {"svg", required_argument, nullptr, kSvg},
    {"svg-frames", required_argument, nullptr, kSvgFrames},
    {"trace", no_argument, nullptr, kTrace},
    {"no-summary", no_argument, nullptr, kNoSummary},
    {"generate", required_argument, nullptr, kGenerate},
    {"seed", required_argument, nullptr, kSeed},
    {"frames", required_argument, nullptr, kFrames},
    {"write-truth", required_argument, nullptr, kGroundTruth},
    {"ground-truth", required_argument, nullptr, kGroundTruth},
    {"min-conf", required_argument, nullptr, kMinConf},
    {"max-frames", required_argument, nullptr, kMaxFrames},
    {"truth", required_argument, nullptr, kTruth},
    {"metrics-json", required_argument, nullptr, kMetricsJson},
    {"stability", no_argument, nullptr, kStability},
    {"geometry", required_argument, nullptr, kGeometry},
    {"centre-fraction", required_argument, nullptr, kCentreFraction},
    {"version", no_argument, nullptr, kVersion},
    {"ignore-recorded-settings", no_argument, nullptr, kIgnoreRecordedSettings},
    {nullptr, 0, nullptr, 0},
};

int32_t intValue(const cli::OptionParser &parser, int id,
                 std::string_view text) {
  return parser.parsed(id, trimBlanks(text), parseInt32);
}

std::vector<std::string_view> listValue(const cli::OptionParser &parser, int id,
                                        std::string_view text, size_t count,
                                        const char *form) {
  return parser.fields(id, text, splitFields(text), count, form);
}

ThresholdTriple tripleValue(const cli::OptionParser &parser, int id,
                            std::string_view text) {
  const auto parts = listValue(parser, id, text, 3, "GOOD,SW,TRACKING");
  return {intValue(parser, id, parts[0]), intValue(parser, id, parts[1]),
          intValue(parser, id, parts[2])};
}

LinkTolerance toleranceValue(const cli::OptionParser &parser, int id,
                             std::string_view text) {
  const auto parts =
      listValue(parser, id, text, 4, "MOVE,RATIOMIN,RATIOMAX,ANGLE");
  return {parser.parsed(id, parts[0], parseFloat),
          parser.parsed(id, parts[1], parseFloat),
          parser.parsed(id, parts[2], parseFloat),
          parser.parsed(id, parts[3], parseFloat)};
}

uint32_t statusesValue(const cli::OptionParser &parser, int id,
                       std::string_view text) {
  static const struct {
    const char *name;
    int32_t status;
  } kNames[] = {{"delay", HWT_STATUS_DELAY},
                {"consist", HWT_STATUS_CONSIST},
                {"lost_hw", HWT_STATUS_LOST_HW},
                {"lost_sw", HWT_STATUS_LOST_SW},
                {"invalid", HWT_STATUS_INVALID}};
  uint32_t mask = 0;
  for (std::string_view part : splitFields(text)) {
    bool known = false;
    for (const auto &entry : kNames) {
      if (part == entry.name) {
        mask |= statusBit(entry.status);
        known = true;
      }
    }
    if (!known) {
      parser.fail(id, "unknown status " + quotedText(part) +
                          " (expected delay, consist, lost_hw, lost_sw or "
                          "invalid)");
    }
  }
  return mask;
}

// The options a recording may carry as well: tracker settings and the
// filter mode, nothing that names a file. True when id is one of them.
bool trackerOption(const cli::OptionParser &parser, int id,
                   std::string_view value, ReplayOptions *options) {
  switch (id) {
  case kCapacity:
    options->tuning.capacity = intValue(parser, id, value);
    if (options->tuning.capacity < 1 ||
        options->tuning.capacity > HWT_MAX_FACES) {
      parser.fail(id, "the capacity is 1 to 35, not " + std::string(value));
    }
    break;
  case kHoldCount:
    options->tuning.holdCount = intValue(parser, id, value);
    break;
  case kDelayCount:
    options->tuning.delayCount = intValue(parser, id, value);
    break;
  case kDeviceOrientation:
    options->tuning.deviceOrientation = intValue(parser, id, value);
    break;
  case kAngleDiff:
    options->tuning.angleDiff = intValue(parser, id, value);
    break;
  case kSwThresholds:
    options->tuning.swThresholds = tripleValue(parser, id, value);
    break;
  case kStrictThresholds:
    options->tuning.strictThresholds = tripleValue(parser, id, value);
    break;
  case kLinkTolerance:
    options->tuning.linkTolerance = toleranceValue(parser, id, value);
    break;
  case kFilterExemptTolerance:
    options->tuning.filterExemptTolerance = toleranceValue(parser, id, value);
    break;
  case kFilter:
    options->filter =
        parser.choice<FilterMode>(id, value,
                                  {{"auto", FilterMode::Auto},
                                   {"rescale", FilterMode::Rescale},
                                   {"none", FilterMode::None}});
    break;
  case kRecheckConf:
    if (value == "keep") {
      options->recheckConf.reset();
    } else {
      options->recheckConf = intValue(parser, id, value);
    }
    break;
  default:
    return false;
  }
  return true;
}

const struct option kRecordableOptions[] = {
    {"capacity", required_argument, nullptr, kCapacity},
    {"hold-count", required_argument, nullptr, kHoldCount},
    {"delay-count", required_argument, nullptr, kDelayCount},
    {"device-orientation", required_argument, nullptr, kDeviceOrientation},
    {"angle-diff", required_argument, nullptr, kAngleDiff},
    {"sw-thresholds", required_argument, nullptr, kSwThresholds},
    {"strict-thresholds", required_argument, nullptr, kStrictThresholds},
    {"link-tolerance", required_argument, nullptr, kLinkTolerance},
    {"filter-exempt-tolerance", required_argument, nullptr,
     kFilterExemptTolerance},
    {"filter", required_argument, nullptr, kFilter},
    {"recheck-conf", required_argument, nullptr, kRecheckConf},
    {nullptr, 0, nullptr, 0},
};

bool contains(const std::vector<std::string> &names, const std::string &name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

ReplayOptions parseReplayOptions(int argc, char **argv) {
  ReplayOptions options;
  cli::OptionParser parser(argc, argv, "c:f:hi:o:", kLongOptions);
  for (int id; (id = parser.next()) != -1;) {
    const std::string_view value = parser.value();
    if (trackerOption(parser, id, value, &options)) {
      continue;
    }
    switch (id) {
    case kFormat:
      options.resultFormat =
          parser.choice<ResultFormat>(id, value,
                                      {{"csv", ResultFormat::Csv},
                                       {"jsonl", ResultFormat::JsonLines},
                                       {"mot", ResultFormat::Mot},
                                       {"none", ResultFormat::None}});
      break;
    case kHelp:
      options.help = true;
      break;
    case kInputFormat:
      options.inputFormat = parser.choice<InputFormat>(
          id, value, {{"csv", InputFormat::Csv}, {"mot", InputFormat::Mot}});
      break;
    case kOutput:
      options.outputPath = value == "-" ? std::string() : std::string(value);
      break;
    case kNoSupplementary:
      options.supplementary = false;
      break;
    case kMotConfRange: {
      const auto parts = listValue(parser, id, value, 2, "LOW,HIGH");
      const double low = parser.parsed(id, parts[0], parseFiniteDouble);
      const double high = parser.parsed(id, parts[1], parseFiniteDouble);
      if (!(low < high)) {
        parser.fail(id, "LOW must be below HIGH");
      }
      options.motConfRange = {low, high};
      break;
    }
    case kMotStatuses:
      options.motStatuses = statusesValue(parser, id, value);
      break;
    case kSvg:
      options.svgPath = value;
      break;
    case kSvgFrames: {
      const auto parts = listValue(parser, id, value, 2, "FIRST,LAST");
      options.svgFirstFrame = intValue(parser, id, parts[0]);
      options.svgLastFrame = intValue(parser, id, parts[1]);
      if (options.svgFirstFrame > options.svgLastFrame) {
        parser.fail(id, "FIRST must not be above LAST");
      }
      break;
    }
    case kTrace:
      options.trace = true;
      break;
    case kNoSummary:
      options.summary = false;
      break;
    case kGenerate:
      options.generatePath = value;
      break;
    case kSeed:
      options.seed = parser.parsed(id, value, parseUint64);
      break;
    case kFrames:
      options.generateFrames = intValue(parser, id, value);
      if (options.generateFrames < 1 || options.generateFrames > 10000000) {
        parser.fail(id, "the scene has 1 to 10000000 frames, not " +
                            std::string(value));
      }
      break;
    case kGroundTruth:
      options.groundTruthPath = value;
      break;
    case kMinConf:
      options.minConf = parser.parsed(id, trimBlanks(value), parseFiniteDouble);
      break;
    case kTruth:
      options.truthPath = value;
      break;
    case kMetricsJson:
      options.metricsJsonPath = value;
      break;
    case kStability:
      options.stability = true;
      break;
    case kGeometry:
      if (!metrics::parseGeometry(value, &options.scoreOptions.geometry)) {
        parser.fail(id, "expected boxes, squared-truth or centre-distance, "
                        "got " +
                            quotedText(value));
      }
      break;
    case kCentreFraction:
      options.scoreOptions.centreFraction =
          parser.parsed(id, trimBlanks(value), parseFiniteDouble);
      if (!(options.scoreOptions.centreFraction > 0.0)) {
        parser.fail(id, "the fraction must be above 0");
      }
      break;
    case kMaxFrames: {
      const int32_t maxFrames = intValue(parser, id, value);
      if (maxFrames < 1) {
        parser.fail(id,
                    "the limit is 1 frame or more, not " + shownText(value));
      }
      options.maxFrames = maxFrames;
      break;
    }
    case kVersion:
      options.version = true;
      break;
    case kIgnoreRecordedSettings:
      options.recordedSettings = false;
      break;
    }
  }
  if (options.help || options.version) {
    return options;
  }
  const int positional = argc - parser.firstOperand();
  if (!options.generatePath.empty()) {
    if (positional != 0) {
      throw UsageError("--generate writes a recording and reads none");
    }
    return options;
  }
  if (!options.groundTruthPath.empty()) {
    throw UsageError("--write-truth goes with --generate");
  }
  if (!options.metricsJsonPath.empty() && options.truthPath.empty() &&
      !options.stability) {
    throw UsageError("--metrics-json needs --truth or --stability");
  }
  if (positional != 1) {
    throw UsageError(positional == 0 ? "no recording given"
                                     : "give exactly one recording");
  }
  options.recordingPath = argv[parser.firstOperand()];
  return options;
}

void applySettingsLine(const SettingsLine &line, int argc, char **argv,
                       ReplayOptions *options) {
  // The tracker options the command line gives, by name.
  std::vector<std::string> given;
  {
    ReplayOptions scratch;
    cli::OptionParser parser(argc, argv, "c:f:hi:o:", kLongOptions);
    for (int id; (id = parser.next()) != -1;) {
      if (trackerOption(parser, id, parser.value(), &scratch)) {
        given.push_back(parser.name(id));
      }
    }
  }
  std::vector<std::string> words = {"recording"};
  words.insert(words.end(), line.options.begin(), line.options.end());
  if (contains(words, "--")) {
    failAt(line.path, line.lineNumber, "tracker settings: unexpected \"--\"");
  }
  std::vector<char *> args;
  for (std::string &word : words) {
    args.push_back(word.data());
  }
  args.push_back(nullptr);
  ReplayOptions recorded = *options;
  std::vector<std::string> applied;
  try {
    cli::OptionParser parser(static_cast<int>(words.size()), args.data(),
                             "c:", kRecordableOptions);
    for (int id; (id = parser.next()) != -1;) {
      const std::string name = parser.name(id);
      if (contains(given, name)) {
        if (!contains(options->overridden, name)) {
          options->overridden.push_back(name);
        }
        // Checked all the same: a bad line is bad whatever overrides it.
        ReplayOptions scratch;
        trackerOption(parser, id, parser.value(), &scratch);
        continue;
      }
      trackerOption(parser, id, parser.value(), &recorded);
      applied.push_back(name + "=" + std::string(parser.value()));
    }
    if (parser.firstOperand() < static_cast<int>(words.size())) {
      throw UsageError("unexpected " +
                       quotedText(words[parser.firstOperand()]) +
                       " (the line holds only --name=value options)");
    }
  } catch (const UsageError &error) {
    failAt(line.path, line.lineNumber,
           std::string("tracker settings: ") + error.what());
  }
  options->tuning = recorded.tuning;
  options->filter = recorded.filter;
  options->recheckConf = recorded.recheckConf;
  options->fromRecording.insert(options->fromRecording.end(), applied.begin(),
                                applied.end());
}

std::string settingsNote(const ReplayOptions &options) {
  if (options.fromRecording.empty() && options.overridden.empty()) {
    return {};
  }
  std::string note = "settings from the recording:";
  for (const std::string &setting : options.fromRecording) {
    note += " " + setting;
  }
  if (options.fromRecording.empty()) {
    note += " none";
  }
  if (!options.overridden.empty()) {
    note += " (";
    for (size_t i = 0; i < options.overridden.size(); ++i) {
      note += (i == 0 ? "" : " ") + options.overridden[i];
    }
    note += " from the command line)";
  }
  return note;
}

} // namespace replay
