// hwtracker-score: scores tracker results in the MOTChallenge text format,
// from this tracker or any other, against one ground truth, and prints the
// CLEAR, identity and HOTA figures side by side.
#include <getopt.h>
#include <stdint.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "metrics.h"

namespace {

constexpr const char *kProgram = "hwtracker-score";

class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct ScoreCommand {
  std::string truthPath;
  std::vector<std::string> resultsPaths;
  int32_t frames = 0; // 0: the last frame of either file
  metrics::ScoreOptions options;
  std::string jsonPath;
  std::string eventsPath;
  bool fractionGiven = false;
  bool table = true;
  bool help = false;
  bool version = false;
};

const char *const kUsage =
    "Usage: hwtracker-score [OPTION]... TRUTH RESULTS...\n"
    "Scores each RESULTS file (MOTChallenge text: frame,id,left,top,width,\n"
    "height,...) against the ground truth TRUTH (the same format with a flag\n"
    "in field 7; rows flagged 0 are ignored) and prints the HOTA, CLEAR and\n"
    "identity figures, one row per results file, ratios in percent. The\n"
    "figures are those of the official MOTChallenge evaluation. Frames are\n"
    "numbered from 1.\n"
    "\n"
    "  --frames=N             the sequence has frames 1..N (default: the\n"
    "                         last frame in either file)\n"
    "  --geometry=G           how a result box is compared with a truth box:\n"
    "                           boxes            intersection over union\n"
    "                                            (default)\n"
    "                           squared-truth    the same, each truth box\n"
    "                                            made a square of side\n"
    "                                            sqrt(w*h) about its centre\n"
    "                           centre-distance  centres within a fraction of\n"
    "                                            the true size match\n"
    "  --centre-fraction=F    that fraction for centre-distance (default 0.5)\n"
    "  --metrics-json=FILE    also write the figures as JSON (fractions)\n"
    "  --events=FILE          write the per-frame matching as CSV: match,\n"
    "                         switch, miss and fp events\n"
    "  --no-table             print no table (with --metrics-json)\n"
    "  -h, --help             show this help\n"
    "  --version              show the version\n"
    "\n"
    "Exit status: 0 on success, 1 for bad input, 2 for a bad command line.\n";

enum OptionId {
  kFrames = 256,
  kGeometry,
  kCentreFraction,
  kMetricsJson,
  kEvents,
  kNoTable,
  kHelp,
  kVersion,
};

const struct option kLongOptions[] = {
    {"frames", required_argument, nullptr, kFrames},
    {"geometry", required_argument, nullptr, kGeometry},
    {"centre-fraction", required_argument, nullptr, kCentreFraction},
    {"metrics-json", required_argument, nullptr, kMetricsJson},
    {"events", required_argument, nullptr, kEvents},
    {"no-table", no_argument, nullptr, kNoTable},
    {"help", no_argument, nullptr, kHelp},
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

ScoreCommand parseCommand(int argc, char **argv) {
  ScoreCommand command;
  opterr = 0;
  optind = 1;
  int id = 0;
  while ((id = getopt_long(argc, argv, ":h", kLongOptions, nullptr)) != -1) {
    const std::string_view value = optarg != nullptr ? optarg : "";
    switch (id) {
    case kFrames: {
      int64_t frames = 0;
      const auto [end, ec] =
          std::from_chars(value.data(), value.data() + value.size(), frames);
      if (value.empty() || ec != std::errc() ||
          end != value.data() + value.size() || frames < 1 ||
          frames > INT32_MAX) {
        throw UsageError("--frames: expected a frame count of 1 or more, "
                         "got \"" +
                         std::string(value.substr(0, 32)) + "\"");
      }
      command.frames = static_cast<int32_t>(frames);
      break;
    }
    case kGeometry:
      if (!metrics::parseGeometry(value, &command.options.geometry)) {
        throw UsageError("--geometry: expected boxes, squared-truth or "
                         "centre-distance, got \"" +
                         std::string(value.substr(0, 32)) + "\"");
      }
      break;
    case kCentreFraction: {
      double fraction = 0.0;
      const auto [end, ec] =
          std::from_chars(value.data(), value.data() + value.size(), fraction);
      if (value.empty() || ec != std::errc() ||
          end != value.data() + value.size() || !std::isfinite(fraction) ||
          !(fraction > 0.0)) {
        throw UsageError("--centre-fraction: expected a number above 0, "
                         "got \"" +
                         std::string(value.substr(0, 32)) + "\"");
      }
      command.options.centreFraction = fraction;
      command.fractionGiven = true;
      break;
    }
    case kMetricsJson:
      command.jsonPath = value;
      break;
    case kEvents:
      command.eventsPath = value;
      break;
    case kNoTable:
      command.table = false;
      break;
    case 'h':
    case kHelp:
      command.help = true;
      break;
    case kVersion:
      command.version = true;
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
  if (command.help || command.version) {
    return command;
  }
  if (argc - optind < 2) {
    throw UsageError(argc - optind == 0 ? "no truth and no results given"
                                        : "no results given");
  }
  command.truthPath = argv[optind];
  for (int i = optind + 1; i < argc; ++i) {
    command.resultsPaths.push_back(argv[i]);
  }
  if (command.fractionGiven &&
      command.options.geometry != metrics::Geometry::CentreDistance) {
    throw UsageError("--centre-fraction goes with --geometry=centre-distance");
  }
  return command;
}

// Writes text to path as a whole: through a temporary file beside it,
// renamed over it once complete, so that a failed run leaves an older file
// untouched. Anything but a plain file (a device such as /dev/null, a pipe,
// or a symbolic link such as /dev/stdout, which a rename would replace
// rather than follow) is written in place.
void writeWholeFile(const std::string &path, const std::string &text) {
  struct stat info;
  const bool special =
      lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
  std::string target = path;
  if (!special) {
    target = path + ".XXXXXX";
    const int fd = mkstemp(target.data());
    if (fd < 0) {
      throw metrics::InputError(path +
                                ": cannot be written: " + std::strerror(errno));
    }
    // The permissions a new file would have, not mkstemp's owner-only.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
  }
  std::FILE *file = std::fopen(target.c_str(), special ? "w" : "wb");
  bool written = file != nullptr &&
                 std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (file != nullptr && std::fclose(file) != 0) {
    written = false;
  }
  if (!special && written && std::rename(target.c_str(), path.c_str()) != 0) {
    written = false;
  }
  if (!written) {
    const std::string reason = std::strerror(errno);
    if (!special) {
      std::remove(target.c_str());
    }
    throw metrics::InputError(path + ": cannot be written: " + reason);
  }
}

void run(const ScoreCommand &command) {
  const metrics::BoxFile truth = metrics::readTruthFile(command.truthPath);
  std::vector<metrics::SequenceScore> scores;
  std::string events;
  const bool wantEvents = !command.eventsPath.empty();
  if (wantEvents) {
    events = metrics::eventsCsvHeader();
  }
  for (const std::string &path : command.resultsPaths) {
    const metrics::BoxFile results = metrics::readResultsFile(path);
    const metrics::Sequence sequence = metrics::prepareSequence(
        path, truth, results, command.frames, command.options);
    std::vector<metrics::Event> sequenceEvents;
    scores.push_back(metrics::scoreSequence(
        sequence, wantEvents ? &sequenceEvents : nullptr));
    if (wantEvents) {
      events += metrics::formatEventsCsv(path, sequenceEvents);
    }
  }
  // Every input is read and scored before any output appears.
  if (!command.jsonPath.empty()) {
    writeWholeFile(command.jsonPath,
                   metrics::formatJson(scores, nullptr, command.options));
  }
  if (wantEvents) {
    writeWholeFile(command.eventsPath, events);
  }
  if (command.table) {
    const std::string table = metrics::formatTable(scores, nullptr);
    if (std::fputs(table.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
      throw metrics::InputError("cannot write the table to standard output");
    }
  }
}

} // namespace

int main(int argc, char **argv) {
  ScoreCommand command;
  try {
    command = parseCommand(argc, argv);
  } catch (const UsageError &error) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n",
                 kProgram, error.what(), kProgram);
    return 2;
  }
  if (command.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command.version) {
    std::printf("%s, hwtracker %s\n", kProgram, HWTRACKER_VERSION);
    return 0;
  }
  try {
    run(command);
  } catch (const std::exception &error) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
    return 1;
  }
  return 0;
}
