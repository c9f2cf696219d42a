#include "replay_options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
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

The summary line goes to standard error. Exit status: 0 on success, 1 for
bad input or a failed output file, 2 for a bad command line.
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
  kGeometry,
  kCentreFraction,
  kVersion,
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
    {"geometry", required_argument, nullptr, kGeometry},
    {"centre-fraction", required_argument, nullptr, kCentreFraction},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

std::string optionName(int id) {
  for (const struct option &o : kLongOptions) {
    if (o.name != nullptr && o.val == id) {
      return std::string("--") + o.name;
    }
  }
  return "option";
}

[[noreturn]] void badValue(int id, const std::string &problem) {
  throw UsageError(optionName(id) + ": " + problem);
}

int32_t intValue(int id, std::string_view text) {
  int32_t value = 0;
  const std::string problem = parseInt32(trimBlanks(text), &value);
  if (!problem.empty()) {
    badValue(id, problem);
  }
  return value;
}

std::vector<std::string_view> listValue(int id, std::string_view text,
                                        size_t count, const char *form) {
  std::vector<std::string_view> parts = splitFields(text);
  if (parts.size() != count) {
    badValue(id, "expected " + std::string(form) + ", got " + quotedText(text));
  }
  return parts;
}

ThresholdTriple tripleValue(int id, std::string_view text) {
  const auto parts = listValue(id, text, 3, "GOOD,SW,TRACKING");
  return {intValue(id, parts[0]), intValue(id, parts[1]),
          intValue(id, parts[2])};
}

float floatValue(int id, std::string_view text) {
  float value = 0.0f;
  const std::string problem = parseFloat(text, &value);
  if (!problem.empty()) {
    badValue(id, problem);
  }
  return value;
}

LinkTolerance toleranceValue(int id, std::string_view text) {
  const auto parts = listValue(id, text, 4, "MOVE,RATIOMIN,RATIOMAX,ANGLE");
  return {floatValue(id, parts[0]), floatValue(id, parts[1]),
          floatValue(id, parts[2]), floatValue(id, parts[3])};
}

uint64_t seedValue(int id, std::string_view text) {
  if (text.empty() ||
      text.find_first_not_of("0123456789") != std::string_view::npos) {
    badValue(id, quotedText(text) + " is not a whole number");
  }
  const std::string copy(text);
  errno = 0;
  const unsigned long long value = std::strtoull(copy.c_str(), nullptr, 10);
  if (errno == ERANGE) {
    badValue(id, shownText(copy) + " does not fit in 64 bits");
  }
  return value;
}

uint32_t statusesValue(int id, std::string_view text) {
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
      badValue(id, "unknown status " + quotedText(part) +
                       " (expected delay, consist, lost_hw, lost_sw or "
                       "invalid)");
    }
  }
  return mask;
}

} // namespace

ReplayOptions parseReplayOptions(int argc, char **argv) {
  ReplayOptions options;
  optind = 0; // restart getopt, so that a process can parse more than once
  opterr = 0; // the messages below name the option themselves
  for (;;) {
    const int id = getopt_long(argc, argv, ":c:f:hi:o:", kLongOptions, nullptr);
    if (id == -1) {
      break;
    }
    const std::string_view value = optarg != nullptr ? optarg : "";
    switch (id) {
    case kCapacity:
      options.tuning.capacity = intValue(id, value);
      if (options.tuning.capacity < 1 ||
          options.tuning.capacity > HWT_MAX_FACES) {
        badValue(id, "the capacity is 1 to 35, not " + std::string(value));
      }
      break;
    case kFormat:
      if (value == "csv") {
        options.resultFormat = ResultFormat::Csv;
      } else if (value == "jsonl") {
        options.resultFormat = ResultFormat::JsonLines;
      } else if (value == "mot") {
        options.resultFormat = ResultFormat::Mot;
      } else if (value == "none") {
        options.resultFormat = ResultFormat::None;
      } else {
        badValue(id,
                 "expected csv, jsonl, mot or none, got " + quotedText(value));
      }
      break;
    case kHelp:
      options.help = true;
      break;
    case kInputFormat:
      if (value == "csv") {
        options.inputFormat = InputFormat::Csv;
      } else if (value == "mot") {
        options.inputFormat = InputFormat::Mot;
      } else {
        badValue(id, "expected csv or mot, got " + quotedText(value));
      }
      break;
    case kOutput:
      options.outputPath = value == "-" ? std::string() : std::string(value);
      break;
    case kHoldCount:
      options.tuning.holdCount = intValue(id, value);
      break;
    case kDelayCount:
      options.tuning.delayCount = intValue(id, value);
      break;
    case kDeviceOrientation:
      options.tuning.deviceOrientation = intValue(id, value);
      break;
    case kAngleDiff:
      options.tuning.angleDiff = intValue(id, value);
      break;
    case kSwThresholds:
      options.tuning.swThresholds = tripleValue(id, value);
      break;
    case kStrictThresholds:
      options.tuning.strictThresholds = tripleValue(id, value);
      break;
    case kLinkTolerance:
      options.tuning.linkTolerance = toleranceValue(id, value);
      break;
    case kFilterExemptTolerance:
      options.tuning.filterExemptTolerance = toleranceValue(id, value);
      break;
    case kFilter:
      if (value == "auto") {
        options.filter = FilterMode::Auto;
      } else if (value == "rescale") {
        options.filter = FilterMode::Rescale;
      } else if (value == "none") {
        options.filter = FilterMode::None;
      } else {
        badValue(id,
                 "expected auto, rescale or none, got " + quotedText(value));
      }
      break;
    case kRecheckConf:
      if (value == "keep") {
        options.recheckConf.reset();
      } else {
        options.recheckConf = intValue(id, value);
      }
      break;
    case kNoSupplementary:
      options.supplementary = false;
      break;
    case kMotConfRange: {
      const auto parts = listValue(id, value, 2, "LOW,HIGH");
      double low = 0.0;
      double high = 0.0;
      std::string problem = parseFiniteDouble(parts[0], &low);
      if (problem.empty()) {
        problem = parseFiniteDouble(parts[1], &high);
      }
      if (!problem.empty()) {
        badValue(id, problem);
      }
      if (!(low < high)) {
        badValue(id, "LOW must be below HIGH");
      }
      options.motConfRange = {low, high};
      break;
    }
    case kMotStatuses:
      options.motStatuses = statusesValue(id, value);
      break;
    case kSvg:
      options.svgPath = value;
      break;
    case kSvgFrames: {
      const auto parts = listValue(id, value, 2, "FIRST,LAST");
      options.svgFirstFrame = intValue(id, parts[0]);
      options.svgLastFrame = intValue(id, parts[1]);
      if (options.svgFirstFrame > options.svgLastFrame) {
        badValue(id, "FIRST must not be above LAST");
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
      options.seed = seedValue(id, value);
      break;
    case kFrames:
      options.generateFrames = intValue(id, value);
      if (options.generateFrames < 1 || options.generateFrames > 10000000) {
        badValue(id, "the scene has 1 to 10000000 frames, not " +
                         std::string(value));
      }
      break;
    case kGroundTruth:
      options.groundTruthPath = value;
      break;
    case kMinConf: {
      double minConf = 0.0;
      const std::string problem =
          parseFiniteDouble(trimBlanks(value), &minConf);
      if (!problem.empty()) {
        badValue(id, problem);
      }
      options.minConf = minConf;
      break;
    }
    case kTruth:
      options.truthPath = value;
      break;
    case kMetricsJson:
      options.metricsJsonPath = value;
      break;
    case kGeometry:
      if (!metrics::parseGeometry(value, &options.scoreOptions.geometry)) {
        badValue(id, "expected boxes, squared-truth or centre-distance, got " +
                         quotedText(value));
      }
      break;
    case kCentreFraction: {
      double fraction = 0.0;
      const std::string problem =
          parseFiniteDouble(trimBlanks(value), &fraction);
      if (!problem.empty()) {
        badValue(id, problem);
      }
      if (!(fraction > 0.0)) {
        badValue(id, "the fraction must be above 0");
      }
      options.scoreOptions.centreFraction = fraction;
      break;
    }
    case kMaxFrames: {
      const int32_t maxFrames = intValue(id, value);
      if (maxFrames < 1) {
        badValue(id, "the limit is 1 frame or more, not " + shownText(value));
      }
      options.maxFrames = maxFrames;
      break;
    }
    case kVersion:
      options.version = true;
      break;
    case ':':
      throw UsageError(optionName(optopt) + " needs a value");
    default:
      if (optopt != 0) {
        throw UsageError("unknown option -" +
                         std::string(1, static_cast<char>(optopt)));
      }
      throw UsageError("unknown option " + std::string(argv[optind - 1]));
    }
  }
  if (options.help || options.version) {
    return options;
  }
  const int positional = argc - optind;
  if (!options.generatePath.empty()) {
    if (positional != 0) {
      throw UsageError("--generate writes a recording and reads none");
    }
    return options;
  }
  if (!options.groundTruthPath.empty()) {
    throw UsageError("--write-truth goes with --generate");
  }
  if (!options.metricsJsonPath.empty() && options.truthPath.empty()) {
    throw UsageError("--metrics-json needs --truth");
  }
  if (positional != 1) {
    throw UsageError(positional == 0 ? "no recording given"
                                     : "give exactly one recording");
  }
  options.recordingPath = argv[optind];
  return options;
}

} // namespace replay
