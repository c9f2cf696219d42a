// hwtracker-score: scores tracker results in the MOTChallenge text format,
// from this tracker or any other, against one ground truth, and prints the
// CLEAR, identity and HOTA figures side by side.
#include <getopt.h>
#include <stdint.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "metrics.h"
#include "output_check.h"
#include "output_file.h"

namespace {

constexpr const char *kProgram = "hwtracker-score";

struct ScoreCommand {
  std::string truthPath;
  std::vector<std::string> resultsPaths;
  int32_t frames = 0; // 0: the last frame of either file
  metrics::ScoreOptions options;
  std::string jsonPath;
  std::string eventsPath;
  bool fractionGiven = false;
  bool strict = false; // a doubtful truth is an error, not a warning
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
    "  --strict               refuse a truth with no box to score against\n"
    "                         (empty, or every row flagged 0) or one that\n"
    "                         ends before the results do (warnings\n"
    "                         otherwise); without truth boxes MOTA and\n"
    "                         MODA are -FP, where the official\n"
    "                         per-sequence row shows 0\n"
    "  -h, --help             show this help\n"
    "  --version              show the version\n"
    "\n"
    "A line longer than 1 MB is bad input. No output may be an input or\n"
    "another output.\n"
    "Exit status: 0 on success, 1 for bad input, 2 for a bad command line.\n";

enum OptionId {
  kFrames = 256,
  kGeometry,
  kCentreFraction,
  kMetricsJson,
  kEvents,
  kNoTable,
  kStrict,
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
    {"strict", no_argument, nullptr, kStrict},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

ScoreCommand parseCommand(int argc, char **argv) {
  ScoreCommand command;
  cli::OptionParser parser(argc, argv, "h", kLongOptions);
  for (int id; (id = parser.next()) != -1;) {
    const std::string_view value = parser.value();
    switch (id) {
    case kFrames: {
      int64_t frames = 0;
      const auto [end, ec] =
          std::from_chars(value.data(), value.data() + value.size(), frames);
      if (value.empty() || ec != std::errc() ||
          end != value.data() + value.size() || frames < 1 ||
          frames > INT32_MAX) {
        parser.fail(id, "expected a frame count of 1 or more, got " +
                            replay::quotedText(value));
      }
      command.frames = static_cast<int32_t>(frames);
      break;
    }
    case kGeometry:
      if (!metrics::parseGeometry(value, &command.options.geometry)) {
        parser.fail(id, "expected boxes, squared-truth or centre-distance, "
                        "got " +
                            replay::quotedText(value));
      }
      break;
    case kCentreFraction: {
      double fraction = 0.0;
      const auto [end, ec] =
          std::from_chars(value.data(), value.data() + value.size(), fraction);
      if (value.empty() || ec != std::errc() ||
          end != value.data() + value.size() || !std::isfinite(fraction) ||
          !(fraction > 0.0)) {
        parser.fail(id, "expected a number above 0, got " +
                            replay::quotedText(value));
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
    case kStrict:
      command.strict = true;
      break;
    case 'h':
    case kHelp:
      command.help = true;
      break;
    case kVersion:
      command.version = true;
      break;
    }
  }
  if (command.help || command.version) {
    return command;
  }
  const int first = parser.firstOperand();
  if (argc - first < 2) {
    throw cli::UsageError(argc - first == 0 ? "no truth and no results given"
                                            : "no results given");
  }
  command.truthPath = argv[first];
  for (int i = first + 1; i < argc; ++i) {
    command.resultsPaths.push_back(argv[i]);
  }
  if (command.fractionGiven &&
      command.options.geometry != metrics::Geometry::CentreDistance) {
    throw cli::UsageError(
        "--centre-fraction goes with --geometry=centre-distance");
  }
  return command;
}

// The text of a file to write, and the file, which appears on commit.
struct PendingFile {
  PendingFile(const std::string &path, const std::string &text) : file(path) {
    std::fwrite(text.data(), 1, text.size(), file.stream());
  }
  replay::OutputFile file;
};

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
    for (const std::string &warning : metrics::truthWarnings(truth, results)) {
      if (command.strict) {
        throw metrics::InputError(warning);
      }
      // Once for a truth without boxes, however many results.
      if (!truth.rows.empty() || path == command.resultsPaths.front()) {
        std::fprintf(stderr, "%s: warning: %s\n", kProgram, warning.c_str());
      }
    }
    std::vector<metrics::Event> sequenceEvents;
    scores.push_back(metrics::scoreSequence(
        sequence, wantEvents ? &sequenceEvents : nullptr));
    if (wantEvents) {
      events += metrics::formatEventsCsv(path, sequenceEvents);
    }
  }
  // Every input is read and scored before any output appears; both files
  // appear together.
  std::vector<std::unique_ptr<PendingFile>> files;
  if (!command.jsonPath.empty()) {
    files.push_back(std::make_unique<PendingFile>(
        command.jsonPath,
        metrics::formatJson(scores, nullptr, command.options)));
  }
  if (wantEvents) {
    files.push_back(std::make_unique<PendingFile>(command.eventsPath, events));
  }
  std::vector<replay::OutputFile *> outputs;
  for (const std::unique_ptr<PendingFile> &pending : files) {
    outputs.push_back(&pending->file);
  }
  replay::commitTogether(outputs);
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
    std::vector<cli::RunPath> inputs = {{"the truth", command.truthPath}};
    for (const std::string &path : command.resultsPaths) {
      inputs.push_back({"the results", path});
    }
    cli::checkOutputPaths(inputs, {{"--metrics-json", command.jsonPath},
                                   {"--events", command.eventsPath}});
  } catch (const cli::UsageError &error) {
    return cli::reportUsageError(kProgram, error);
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
