#include "tune_options.h"

#include <getopt.h>

#include <string_view>

#include "text_fields.h"
#include "tune_report.h"

namespace tune {

std::string tuneUsage() {
  std::string usage =
      R"(Usage: hwtracker-tune [OPTION]... RECORDING TRUTH [RECORDING TRUTH]...
       hwtracker-tune --no-truth [OPTION]... RECORDING...
       hwtracker-tune --merge [OPTION]... POINTS.csv...
Searches tracker settings that score best on recordings against their
ground truth (MOTChallenge format), or whose tracks are steadiest,
replaying every setting on every recording in parallel.

Search:
  -p, --param=NAME=VALUES   a parameter to vary (repeatable): a list
                            NAME=V1,V2,... or a range NAME=LOW:HIGH[:STEP]
      --space=FILE          parameters from a file, one NAME=VALUES a line
      --random=N            N random points instead of the whole grid
      --seed=N              seed of the random search (default 1)
      --objective=NAME      the figure to rank by (default HOTA, with
                            --no-truth dropouts): ratios are maximised,
                            dropouts, identities and jitter minimised
      --no-truth            recordings without truth, ranked by the
                            stability of their tracks
  -j, --threads=N           threads (default and most: every core)
      --max-memory=MB       memory the points may take (default 4096 MiB,
                            about 1 KB a point whatever the number of
                            recordings): a search, share or merge that needs
                            more is refused before it starts; a grid has at
                            most 50000000 points, --random at most as many,
                            a range at most 1000000 values
      --shard=K/N           run share K of N: the points whose number is
                            K-1 modulo N (write them with --points)
      --merge               combine the --points files of all shares of
                            one search (a share of another is refused)

Replay and scoring (as hwtracker-replay):
  -i, --input-format=FMT, --mot-conf-range=LOW,HIGH, --min-conf=X,
      --max-frames=N,
  -c, --capacity=N, --filter=MODE, --recheck-conf=N|keep,
      --no-supplementary, --geometry=NAME, --centre-fraction=F

Output:
      --top=N               rows of the ranked table (default 10)
      --points=FILE         every point and its figures as CSV
      --heatmap=FILE        SVG of the objective over two parameters
      --heatmap-axes=X,Y    its parameters (default: the first two)
      --no-progress         no progress bar (none is drawn off a terminal)
  -h, --help                show this help
      --version             show the library version

Parameters:
)";
  for (const ParameterInfo &p : parameterTable()) {
    std::string line = "  " + std::string(p.name);
    line.resize(22, ' ');
    usage += line + p.meaning + "\n";
  }
  usage += "\nObjectives: " + objectiveNames() +
           ".\nThe last three, of the tracks, need no truth.\n";
  usage += R"(
Statuses are lists of sets, names joined by '+':
  --param=statuses=consist,consist+lost_hw,consist+lost_hw+lost_sw
Exit status: 0 on success, 1 for bad input, 2 for a bad command line.
)";
  return usage;
}

namespace {

enum OptionId {
  kCapacity = 'c',
  kHelp = 'h',
  kInputFormat = 'i',
  kThreads = 'j',
  kParam = 'p',
  kSpace = 256,
  kRandom,
  kSeed,
  kObjective,
  kNoTruth,
  kShard,
  kMerge,
  kMotConfRange,
  kMinConf,
  kMaxFrames,
  kFilter,
  kRecheckConf,
  kNoSupplementary,
  kGeometry,
  kCentreFraction,
  kTop,
  kPoints,
  kHeatmap,
  kHeatmapAxes,
  kNoProgress,
  kVersion,
  kMaxMemory,
};

const struct option kLongOptions[] = {
    {"capacity", required_argument, nullptr, kCapacity},
    {"help", no_argument, nullptr, kHelp},
    {"input-format", required_argument, nullptr, kInputFormat},
    {"threads", required_argument, nullptr, kThreads},
    {"param", required_argument, nullptr, kParam},
    {"space", required_argument, nullptr, kSpace},
    {"random", required_argument, nullptr, kRandom},
    {"seed", required_argument, nullptr, kSeed},
    {"objective", required_argument, nullptr, kObjective},
    {"no-truth", no_argument, nullptr, kNoTruth},
    {"shard", required_argument, nullptr, kShard},
    {"merge", no_argument, nullptr, kMerge},
    {"mot-conf-range", required_argument, nullptr, kMotConfRange},
    {"min-conf", required_argument, nullptr, kMinConf},
    {"max-frames", required_argument, nullptr, kMaxFrames},
    {"filter", required_argument, nullptr, kFilter},
    {"recheck-conf", required_argument, nullptr, kRecheckConf},
    {"no-supplementary", no_argument, nullptr, kNoSupplementary},
    {"geometry", required_argument, nullptr, kGeometry},
    {"centre-fraction", required_argument, nullptr, kCentreFraction},
    {"top", required_argument, nullptr, kTop},
    {"points", required_argument, nullptr, kPoints},
    {"heatmap", required_argument, nullptr, kHeatmap},
    {"heatmap-axes", required_argument, nullptr, kHeatmapAxes},
    {"no-progress", no_argument, nullptr, kNoProgress},
    {"version", no_argument, nullptr, kVersion},
    {"max-memory", required_argument, nullptr, kMaxMemory},
    {nullptr, 0, nullptr, 0},
};

int32_t intValue(const cli::OptionParser &parser, int id, std::string_view text,
                 int32_t least) {
  const int32_t value =
      parser.parsed(id, replay::trimBlanks(text), replay::parseInt32);
  if (value < least) {
    parser.fail(id, "expected " + std::to_string(least) + " or more, not " +
                        std::to_string(value));
  }
  return value;
}

double realValue(const cli::OptionParser &parser, int id,
                 std::string_view text) {
  return parser.parsed(id, replay::trimBlanks(text), replay::parseFiniteDouble);
}

} // namespace

TuneOptions parseTuneOptions(int argc, char **argv) {
  TuneOptions options;
  bool objectiveGiven = false;
  cli::OptionParser parser(argc, argv, "c:hi:j:p:", kLongOptions);
  for (int id; (id = parser.next()) != -1;) {
    const std::string_view value = parser.value();
    // The options a replay of the best setting needs as well.
    const std::string asReplayOption =
        parser.name(id) + "=" + std::string(value);
    try {
      switch (id) {
      case kCapacity:
        options.capacity = intValue(parser, id, value, 1);
        if (options.capacity > HWT_MAX_FACES) {
          parser.fail(id, "the capacity is 1 to 35, not " +
                              replay::shownText(value));
        }
        options.limits.capacity = options.capacity;
        options.replayOptions.push_back(asReplayOption);
        break;
      case kHelp:
        options.help = true;
        break;
      case kInputFormat:
        options.inputFormat = parser.choice<replay::InputFormat>(
            id, value,
            {{"csv", replay::InputFormat::Csv},
             {"mot", replay::InputFormat::Mot}});
        options.replayOptions.push_back(asReplayOption);
        break;
      case kThreads:
        options.threads = static_cast<unsigned>(intValue(parser, id, value, 1));
        break;
      case kParam:
        options.ranges.push_back(parseRange(value));
        break;
      case kSpace: {
        const std::vector<ParameterRange> ranges =
            readSpaceFile(std::string(value));
        options.ranges.insert(options.ranges.end(), ranges.begin(),
                              ranges.end());
        break;
      }
      case kRandom:
        options.randomPoints = intValue(parser, id, value, 1);
        break;
      case kSeed:
        options.seed = parser.parsed(id, value, replay::parseUint64);
        break;
      case kObjective:
        if (findObjective(value) == nullptr) {
          parser.fail(id, "unknown figure " + replay::quotedText(value) +
                              " (known: " + objectiveNames() + ")");
        }
        options.objective = findObjective(value)->name;
        objectiveGiven = true;
        break;
      case kNoTruth:
        options.truth = false;
        break;
      case kShard: {
        const size_t slash = value.find('/');
        if (slash == std::string_view::npos) {
          parser.fail(id, "expected K/N, got " + replay::quotedText(value));
        }
        options.shard = intValue(parser, id, value.substr(0, slash), 1);
        options.shards = intValue(parser, id, value.substr(slash + 1), 1);
        if (options.shard > options.shards) {
          parser.fail(id, "K must not be above N");
        }
        break;
      }
      case kMerge:
        options.merge = true;
        break;
      case kMotConfRange: {
        const auto parts =
            parser.fields(id, value, replay::splitFields(value), 2, "LOW,HIGH");
        options.motConfRange = {realValue(parser, id, parts[0]),
                                realValue(parser, id, parts[1])};
        if (!(options.motConfRange.low < options.motConfRange.high)) {
          parser.fail(id, "LOW must be below HIGH");
        }
        options.replayOptions.push_back(asReplayOption);
        break;
      }
      case kMinConf:
        options.limits.minScore = realValue(parser, id, value);
        options.replayOptions.push_back(asReplayOption);
        break;
      case kMaxFrames:
        options.limits.maxFrames = intValue(parser, id, value, 1);
        options.replayOptions.push_back(asReplayOption);
        break;
      case kFilter:
        options.filter = parser.choice<replay::FilterMode>(
            id, value,
            {{"auto", replay::FilterMode::Auto},
             {"rescale", replay::FilterMode::Rescale},
             {"none", replay::FilterMode::None}});
        options.replayOptions.push_back(asReplayOption);
        break;
      case kRecheckConf:
        if (value == "keep") {
          options.recheckConf.reset();
        } else {
          options.recheckConf = intValue(parser, id, value, INT32_MIN);
        }
        options.replayOptions.push_back(asReplayOption);
        break;
      case kNoSupplementary:
        options.supplementary = false;
        options.replayOptions.push_back("--no-supplementary");
        break;
      case kGeometry:
        if (!metrics::parseGeometry(value, &options.scoreOptions.geometry)) {
          parser.fail(id, "expected boxes, squared-truth or centre-distance, "
                          "got " +
                              replay::quotedText(value));
        }
        options.replayOptions.push_back(asReplayOption);
        break;
      case kCentreFraction:
        options.scoreOptions.centreFraction = realValue(parser, id, value);
        if (!(options.scoreOptions.centreFraction > 0.0)) {
          parser.fail(id, "the fraction must be above 0");
        }
        options.replayOptions.push_back(asReplayOption);
        break;
      case kTop:
        options.top = static_cast<size_t>(intValue(parser, id, value, 1));
        break;
      case kPoints:
        options.pointsPath = value;
        break;
      case kHeatmap:
        options.heatmapPath = value;
        break;
      case kHeatmapAxes: {
        const auto parts =
            parser.fields(id, value, replay::splitFields(value), 2, "X,Y");
        options.heatmapAxes = {std::string(parts[0]), std::string(parts[1])};
        break;
      }
      case kNoProgress:
        options.progress = false;
        break;
      case kVersion:
        options.version = true;
        break;
      case kMaxMemory:
        options.maxMemoryMb = intValue(parser, id, value, 1);
        break;
      }
    } catch (const UsageError &) {
      throw;
    } catch (const replay::InputError &error) {
      if (id == kSpace) {
        throw; // names its file and line
      }
      parser.fail(id, error.what());
    }
  }
  if (options.help || options.version) {
    return options;
  }
  for (int i = parser.firstOperand(); i < argc; ++i) {
    options.files.push_back(argv[i]);
  }
  if (options.merge) {
    if (options.files.empty()) {
      throw UsageError("--merge needs the points files of the shares");
    }
    if (options.shards > 1) {
      throw UsageError("--merge combines shares; it runs none");
    }
    return options;
  }
  if (!options.truth) {
    if (!objectiveGiven) {
      options.objective = "dropouts";
    }
    if (findObjective(options.objective)->needsTruth()) {
      throw UsageError("--objective=" + options.objective +
                       " needs truth; without it, rank by dropouts, "
                       "identities or jitter");
    }
    if (options.files.empty()) {
      throw UsageError("give the recordings: --no-truth RECORDING...");
    }
  } else if (options.files.empty() || options.files.size() % 2 != 0) {
    throw UsageError("give recordings and their truth in pairs: "
                     "RECORDING TRUTH [RECORDING TRUTH]... (or --no-truth "
                     "RECORDING...)");
  }
  if (options.ranges.empty()) {
    throw UsageError("no parameter to vary (--param or --space)");
  }
  for (size_t i = 0; i < options.ranges.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (options.ranges[i].parameter == options.ranges[j].parameter) {
        throw UsageError(std::string("parameter ") +
                         options.ranges[i].parameter->name + " given twice");
      }
    }
  }
  if (options.shards > 1 && options.pointsPath.empty()) {
    throw UsageError("--shard needs --points to write its share");
  }
  return options;
}

} // namespace tune
