// hwtracker-trace: reads the tracker's trace back. "recording" rebuilds a
// recording from a camera log and replays it to show how exact it is;
// "explain" tells what the tracker decided for a track or a frame.
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "csv_recording.h"
#include "explain_command.h"
#include "hwtracker.h"
#include "input_error.h"
#include "output_file.h"
#include "rebuild.h"
#include "shown_text.h"
#include "trace_frames.h"
#include "trace_lines.h"

namespace {

constexpr const char *kProgram = "hwtracker-trace";

const char *kUsage =
    "Usage: hwtracker-trace recording [OPTION]... LOG\n"
    "       hwtracker-trace explain (--track=N | --frame=N) [--json]\n"
    "                               [REPLAY OPTION]... RECORDING\n"
    "Reads the tracker's trace back.\n"
    "\n"
    "recording: rebuilds a recording from a log with the tracker's trace in\n"
    "it (a camera log with its prefixes, or the host logger's lines; other\n"
    "lines are passed over), replays it with the trace on and compares the\n"
    "replay with the log, and reports what the trace cannot give back.\n"
    "  -o, --output=FILE     the rebuilt recording (default standard output;\n"
    "                        the report then goes to standard error)\n"
    "      --tracker=N       which tracker of the log (default 1; the report\n"
    "                        lists them)\n"
    "      --report-json=FILE  the report as JSON as well\n"
    "\n"
    "explain: replays a recording with the trace on and tells, from the\n"
    "trace, what the tracker decided: pairings and link tests, the filter's\n"
    "answers and their thresholds, status changes, suppressions, ends.\n"
    "  --track=N             every frame of track N\n"
    "  --frame=N             every decision of frame N\n"
    "  --json                as JSON\n"
    "  Any option of hwtracker-replay's tracker and filter sets the replay;\n"
    "  the recording's settings line applies as in hwtracker-replay.\n"
    "\n"
    "  -h, --help            show this help\n"
    "      --version         show the library version\n"
    "Exit status: 0 success, 1 bad data or unwritable output, 2 usage error.\n";

// An empty outputPath or "-" sends the recording to standard output, "-" as logPath reads standard
// input, and an empty reportJsonPath means that no JSON report is written.
struct RecordingCommand {
  std::string logPath;
  std::string outputPath;
  std::string reportJsonPath;
  int32_t tracker = 1;
};

// Expects argv[0] to be the command word, as main passes it. Throws cli::UsageError unless one
// operand is left after the options; an option given twice keeps its last value.
RecordingCommand parseRecordingCommand(int argc, char **argv) {
  // Options without a short form take ids from 1000 up, so that they cannot collide with a
  // character code such as 'o'.
  enum { kTracker = 1000, kReportJson };
  static const struct option longOptions[] = {
      {"output", required_argument, nullptr, 'o'},
      {"tracker", required_argument, nullptr, kTracker},
      {"report-json", required_argument, nullptr, kReportJson},
      {nullptr, 0, nullptr, 0}};
  cli::OptionParser parser(argc, argv, "o:", longOptions);
  RecordingCommand command;
  for (int id = parser.next(); id != -1; id = parser.next()) {
    const std::string value(parser.value());
    if (id == 'o') {
      command.outputPath = value;
    } else if (id == kReportJson) {
      command.reportJsonPath = value;
    } else if (id == kTracker) {
      char *end = nullptr;
      const long n = std::strtol(value.c_str(), &end, 10);
      // strtol stops at the first character it cannot use, so "12x" leaves end on the x and is
      // refused. An empty value leaves end on the terminator and needs its own test. A number too
      // large for long comes back as LONG_MAX and fails the upper limit.
      if (value.empty() || *end != '\0' || n < 1 || n > 1000000) {
        parser.fail(id,
                    "expected a tracker number from 1, got \"" + value + "\"");
      }
      command.tracker = static_cast<int32_t>(n);
    }
  }
  const int first = parser.firstOperand();
  if (argc - first != 1) {
    throw cli::UsageError(argc - first == 0 ? "a log to read is missing"
                                            : "only one log is read");
  }
  command.logPath = argv[first];
  return command;
}

// Reads the log once, then rebuilds and replays each tracker found in it. The checks on the log
// come before the first replay and the output after the last one, so a log that fails them leaves
// no output behind.
int runRecording(const RecordingCommand &command) {
  std::FILE *in = command.logPath == "-"
                      ? stdin
                      : std::fopen(command.logPath.c_str(), "rb");
  if (in == nullptr) {
    throw cli::InputError(command.logPath + ": cannot be read");
  }
  // Keyed by tracker number; the map's order is also the order of the trackers in the report.
  std::map<int32_t, std::unique_ptr<tracelog::RecordingRebuilder>> rebuilders;
  tracelog::TraceParser parser([&](const tracelog::TrackerStream &stream,
                                   tracelog::TracedFrame &&frame) {
    // A rebuilder is made at a tracker's first frame, so a tracker whose handle was created but
    // that ran no frame has no entry here.
    auto &rebuilder = rebuilders[stream.number];
    if (!rebuilder) {
      rebuilder = std::make_unique<tracelog::RecordingRebuilder>(stream);
    }
    rebuilder->onFrame(frame);
  });
  tracelog::LineSplitter lines(in);
  std::string text;
  while (lines.next(&text)) {
    ++parser.mutableCounts().lines;
    tracelog::TraceLine line;
    if (tracelog::parseTraceLine(text, &line)) {
      line.number = lines.number();
      // An overlong line is still fed, with its number and tag but without text, so that the
      // parser is told that something stood there.
      if (lines.lastWasCut()) {
        line.text = std::string_view(); // nothing of a cut line is trusted
      }
      parser.feed(line);
    }
  }
  // The error flag has to be read before fclose, after which the stream may not be touched.
  // Standard input is left open.
  const bool readFailed = std::ferror(in) != 0;
  if (in != stdin) {
    std::fclose(in);
  }
  if (readFailed) {
    throw cli::InputError(command.logPath + ": read error");
  }
  parser.finish();
  const tracelog::ParseCounts &counts = parser.counts();
  const std::string name =
      command.logPath == "-" ? "standard input" : command.logPath;
  if (counts.traceLines == 0) {
    throw cli::InputError(
        name + ": no tracker trace lines in " + std::to_string(counts.lines) +
        " lines" + (lines.sawBinary() ? " (the file holds binary data)" : "") +
        "; a trace line reads like \"HWTracker_Execute: <HWTRACKER>\" "
        "(the trace is on where bit 0 of persist.camera.imglib.logsMod is "
        "set and the camera logger is enabled)");
  }
  // Here the log has trace lines but no frame came of them. The parser's first damage note, if
  // there is one, is added as a hint to the cause.
  if (rebuilders.empty()) {
    std::string what = name + ": " + std::to_string(counts.traceLines) +
                       " tracker trace lines but not one frame (a frame "
                       "begins with \"HWTracker_Execute: <HWTRACKER>\")";
    if (!parser.damage().empty()) {
      what += "; " + parser.damage().front();
    }
    throw cli::InputError(what);
  }
  // find is used because operator[] would add an empty entry for a wrong number, and the loop
  // below would then follow a null pointer.
  auto chosen = rebuilders.find(command.tracker);
  if (chosen == rebuilders.end()) {
    throw cli::InputError(
        name + ": the log holds " + std::to_string(rebuilders.size()) +
        " tracker(s), not a tracker " + std::to_string(command.tracker));
  }

  std::string report;
  report += name + ": " + std::to_string(counts.lines) + " lines, " +
            std::to_string(counts.traceLines) + " of them the tracker's";
  if (counts.strayLines > 0) {
    report += ", " + std::to_string(counts.strayLines) +
              " before the first frame began (the log starts mid-frame)";
  }
  if (lines.cutLines() > 0) {
    report += ", " + std::to_string(lines.cutLines()) + " lines longer than " +
              std::to_string(tracelog::kLongestLine) + " bytes cut";
  }
  report += "\n";
  const std::vector<tracelog::TrackerStream> &streams = parser.streams();
  // An id on the first stream is taken to mean that the log's lines carry process and thread ids,
  // which decides how firmly the report can tell trackers apart.
  const bool prefixed = !streams.empty() && streams.front().pid >= 0;
  if (streams.size() > 1) {
    report += std::to_string(streams.size()) + " trackers, told apart by " +
              (prefixed ? "process and thread ids and by handle creation"
                        : "handle creation lines only: the log has no "
                          "process or thread ids, so frames of two trackers "
                          "running at once cannot be told apart") +
              "\n";
  } else if (!prefixed) {
    report += "one tracker: the log has no process or thread ids, so a "
              "second tracker running at once could not be told apart\n";
  }

  std::vector<tracelog::RebuildReport> reports;
  recording::Recording recording;
  // Each tracker is rebuilt and compared for the report, but only the chosen one's recording is
  // kept for output.
  for (auto &[number, rebuilder] : rebuilders) {
    session::ReplaySettings settings;
    tracelog::RebuildReport r;
    // finish fills settings and r, which the comparison needs, and empties the rebuilder's frames,
    // so it may run just once.
    recording::Recording rebuilt = rebuilder->finish(&settings, &r);
    try {
      tracelog::compareWithReplay(rebuilt, settings, rebuilder->logged(), &r);
    } catch (const cli::InputError &error) {
      // A failed replay becomes this tracker's first difference instead of ending the run, so the
      // other trackers are still reported.
      r.firstDifference = std::string("the replay failed: ") + error.what();
    }
    report += tracelog::formatReport(r);
    if (number == command.tracker) {
      recording = std::move(rebuilt);
    }
    reports.push_back(std::move(r));
  }
  recording.name = name;

  std::unique_ptr<cli::OutputFile> jsonFile;
  if (!command.reportJsonPath.empty()) {
    // Opened before the recording is written but committed after it, so a recording that cannot be
    // written throws before the JSON report is committed.
    jsonFile = std::make_unique<cli::OutputFile>(command.reportJsonPath);
    std::fputs(tracelog::formatReportJson(reports).c_str(), jsonFile->stream());
  }
  // Standard output holds either the recording or the report; report text mixed into a piped
  // recording would spoil it.
  std::FILE *reportStream = stderr;
  if (command.outputPath.empty() || command.outputPath == "-") {
    recording::writeCsvRecording(recording, stdout);
    // Flushing here makes a full disk show as an error now; otherwise the buffered bytes could be
    // lost at exit with status 0.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      throw cli::InputError("cannot write the recording to standard output");
    }
  } else {
    cli::OutputFile out(command.outputPath);
    recording::writeCsvRecording(recording, out.stream());
    out.commit();
    reportStream = stdout;
  }
  if (jsonFile) {
    jsonFile->commit();
  }
  std::fputs(report.c_str(), reportStream);
  return 0;
}

} // namespace

// Picks the command by the first word and passes argv + 1, so that the command's parser finds the
// command word where a program name would stand. Exceptions that reach this level are printed and
// become exit status 1.
int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "%s: a command is missing (recording or explain)\n"
                 "Try 'hwtracker-trace --help' for more information.\n",
                 kProgram);
    return cli::kUsageExit;
  }
  const std::string command = argv[1];
  if (command == "-h" || command == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "--version") {
    std::printf("%s, hwtracker %s\n", kProgram, HWT_VERSION);
    return 0;
  }
  try {
    if (argc > 2 &&
        (std::string(argv[2]) == "-h" || std::string(argv[2]) == "--help")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (command == "recording") {
      RecordingCommand parsed;
      // Usage errors are caught around the parsing alone, before the outer handlers can turn them
      // into the exit status for bad data.
      try {
        parsed = parseRecordingCommand(argc - 1, argv + 1);
      } catch (const cli::UsageError &error) {
        return cli::reportUsageError(kProgram, error);
      }
      return runRecording(parsed);
    }
    if (command == "explain") {
      return tracelog::runExplainCommand(kProgram, argc - 1, argv + 1);
    }
    std::fprintf(stderr,
                 "%s: unknown command \"%s\" (expected recording or explain)\n"
                 "Try 'hwtracker-trace --help' for more information.\n",
                 kProgram, cli::shownText(command).c_str());
    return cli::kUsageExit;
  } catch (const cli::InputError &error) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
    return 1;
  } catch (const std::exception &error) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
    return 1;
  }
}
