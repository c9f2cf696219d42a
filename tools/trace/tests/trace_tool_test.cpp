// hwtracker-trace as its users run it: logs made by the replay with the
// trace on, turned back into recordings that must replay to the same
// results wherever the report says exact; camera-log forms; bad logs; and
// the explanation of hand-made frames against their known outcome.
#include <sys/resource.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tool_run_support.h"

namespace {

using tool_test::readText;
using tool_test::runTool;
using tool_test::ScratchDir;
using tool_test::ToolRun;
using tool_test::writeText;

ToolRun replayTool(const ScratchDir &s, const std::vector<std::string> &args) {
  return runTool(s, TOOL_RUNNER, REPLAY_TOOL, args);
}

// Leaves the exit code to the caller, because the tests expect different ones: 0 for a recording
// made, 1 for bad data, 2 for a usage error.
ToolRun traceTool(const ScratchDir &s, const std::vector<std::string> &args) {
  return runTool(s, TOOL_RUNNER, TRACE_TOOL, args);
}

// The trace of a replay, as the host logger writes it.
std::string traceOf(const ScratchDir &s, const std::string &recording,
                    std::vector<std::string> options = {}) {
  // The options are a copy, so adding to them leaves the caller's list alone. The recording goes
  // last, after the options. With no results and no summary asked for, the trace is read from the
  // error stream, which is what gets returned.
  options.insert(options.begin(), {"--trace", "--format=none", "--no-summary"});
  options.push_back(recording);
  const ToolRun run = replayTool(s, options);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return run.err;
}

// The results as CSV from standard output. Both sides of a comparison come through here with the
// same format and no summary, so the tests can compare them as whole strings.
std::string resultsOf(const ScratchDir &s, const std::string &recording,
                      std::vector<std::string> options = {}) {
  options.insert(options.begin(), {"--no-summary", "--format=csv"});
  options.push_back(recording);
  const ToolRun run = replayTool(s, options);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return run.out;
}

// Every line prefixed as the camera log's threadtime form writes it.
std::string asCameraLog(const std::string &trace, int pid, int tid) {
  std::string out;
  size_t start = 0;
  int n = 0;
  while (start < trace.size()) {
    size_t end = trace.find('\n', start);
    // A last line without a newline still counts as a line, and gets its newline below.
    if (end == std::string::npos) {
      end = trace.size();
    }
    // With ids of up to five digits the prefix takes 33 characters, well inside the buffer.
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "12-25 13:27:%02d.%03d %5d %5d D ",
                  n % 60, n % 1000, pid, tid);
    out += prefix + trace.substr(start, end - start) + "\n";
    // After every fifth trace line comes one from another process and component, which the reader
    // has to pass over without losing its place in a frame.
    if (++n % 5 == 0) {
      out += "12-25 13:27:00.000   401   402 I CameraProvider: stream "
             "configured: 1920x1080\n";
    }
    start = end + 1;
  }
  return out;
}

struct RoundTripCase {
  const char *name;
  std::vector<std::string> options; // the live run's tracker settings
};

// The live run's settings are not passed to the replay of the rebuilt
// recording: the recording must carry what repeats the log.
TEST(TraceRoundTrip, RecordingsReplayToTheLoggedResults) {
  ScratchDir s;
  replayTool(
      s, {"--generate=" + s.file("scene7.csv"), "--seed=7", "--frames=400"});
  replayTool(
      s, {"--generate=" + s.file("scene11.csv"), "--seed=11", "--frames=400"});
  const std::vector<std::string> recordings = {
      EXAMPLE_RECORDING, s.file("scene7.csv"), s.file("scene11.csv")};
  const std::vector<RoundTripCase> cases = {
      {"defaults", {}},
      {"tuned",
       {"--hold-count=2", "--delay-count=0", "--angle-diff=30",
        "--sw-thresholds=600,560,420", "--strict-thresholds=800,760,520"}},
      {"rescaled filter, rotated",
       {"--filter=rescale", "--device-orientation=90"}},
  };
  // A table that fills: a supplementary face finds no free slot.
  writeText(s.file("full.csv"), "1,hw,0,9,0,0,50,100,100,900\n"
                                "1,hw,1,9,0,0,50,300,100,900\n"
                                "2,hw,0,9,0,0,50,102,100,900\n"
                                "2,hw,1,9,0,0,50,302,100,900\n"
                                "2,sw,5,900,0,0,50,600,100\n"
                                "3,hw,0,9,0,0,50,104,100,900\n");
  // Three recordings under three settings make nine runs, and the full table adds a tenth. That
  // one stays apart because its capacity of 2 is chosen for its own six faces: two detector faces
  // take both slots in frame 1, and the supplementary face of frame 2 finds none left.
  std::vector<std::pair<std::string, RoundTripCase>> runs;
  for (const std::string &recording : recordings) {
    for (const RoundTripCase &c : cases) {
      runs.push_back({recording, c});
    }
  }
  runs.push_back({s.file("full.csv"), {"full table", {"--capacity=2"}}});
  for (const auto &[recording, c] : runs) {
    {
      SCOPED_TRACE(recording + ", " + c.name);
      writeText(s.file("log.txt"), traceOf(s, recording, c.options));
      const ToolRun rebuilt = traceTool(
          s, {"recording", "-o", s.file("rebuilt.csv"),
              "--report-json=" + s.file("report.json"), s.file("log.txt")});
      // Stops the whole test, since without a rebuilt recording the files read below would be
      // absent or left over from the run before.
      ASSERT_EQ(rebuilt.exitCode, 0) << rebuilt.err;
      const std::string report = readText(s.file("report.json"));
      EXPECT_NE(report.find("\"exact\": true"), std::string::npos)
          << rebuilt.out;
      EXPECT_EQ(resultsOf(s, s.file("rebuilt.csv")),
                resultsOf(s, recording, c.options));
      // The full table run is recognised by its only option. Its report must also say how the
      // capacity was found, namely from a frame that left faces without a track.
      if (c.options.size() == 1 && c.options[0] == "--capacity=2") {
        EXPECT_NE(rebuilt.out.find("capacity 2: a frame left faces without a "
                                   "track"),
                  std::string::npos)
            << rebuilt.out;
      }
    }
  }
}

TEST(TraceRoundTrip, CameraLogPrefixesAndTwoTrackersInterleaved) {
  ScratchDir s;
  replayTool(s,
             {"--generate=" + s.file("other.csv"), "--seed=5", "--frames=200"});
  // Both logs carry process id 812, so only the thread ids, 830 and 977, can tell the two trackers
  // apart.
  const std::string first =
      asCameraLog(traceOf(s, EXAMPLE_RECORDING), 812, 830);
  const std::string second = asCameraLog(
      traceOf(s, s.file("other.csv"), {"--hold-count=3"}), 812, 977);
  // Line by line in turn, as two camera threads write at once.
  std::string merged;
  // Each log has its own read position. The loop goes on until both are used up, so the longer log
  // finishes alone. Every line from asCameraLog ends in a newline, so the search for a line end
  // below finds one.
  size_t a = 0, b = 0;
  while (a < first.size() || b < second.size()) {
    for (const std::string *log : {&first, &second}) {
      // A reference, so that moving it on advances the position of the log whose turn it is.
      size_t &at = log == &first ? a : b;
      if (at < log->size()) {
        const size_t end = log->find('\n', at);
        merged += log->substr(at, end - at + 1);
        at = end + 1;
      }
    }
  }
  writeText(s.file("logcat.txt"), merged);
  // Tracker 1 is the one whose lines come first in the merged log, which is the example recording.
  // Swapping the merge order would swap the expected results below.
  for (int tracker : {1, 2}) {
    const ToolRun run =
        traceTool(s, {"recording", "--tracker=" + std::to_string(tracker), "-o",
                      s.file("t.csv"), "--report-json=" + s.file("r.json"),
                      s.file("logcat.txt")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("2 trackers, told apart by process and thread ids"),
              std::string::npos)
        << run.out;
    const std::string report = readText(s.file("r.json"));
    EXPECT_EQ(report.find("\"exact\": false"), std::string::npos) << run.out;
    // The second run had a hold count of 3. It is given only when the original is replayed, so the
    // rebuilt recording has to bring it along by itself.
    EXPECT_EQ(resultsOf(s, s.file("t.csv")),
              tracker == 1
                  ? resultsOf(s, EXAMPLE_RECORDING)
                  : resultsOf(s, s.file("other.csv"), {"--hold-count=3"}));
  }
}

// Each line rewritten into another form a log can take.
std::string rewritten(const std::string &trace,
                      std::string (*form)(const std::string &tag,
                                          const std::string &text)) {
  std::string out;
  size_t start = 0;
  while (start < trace.size()) {
    size_t end = trace.find('\n', start);
    if (end == std::string::npos) {
      end = trace.size();
    }
    const std::string line = trace.substr(start, end - start);
    // Splits at the first colon followed by a space, so later ones stay in the text:
    // "HWTracker_CreateHandle: Tracker V3 version : 3.0.2" gives the tag "HWTracker_CreateHandle"
    // and the text "Tracker V3 version : 3.0.2". A line with no such colon passes through
    // unchanged.
    const size_t colon = line.find(": ");
    out += colon == std::string::npos
               ? line + "\n"
               : form(line.substr(0, colon), line.substr(colon + 2));
    start = end + 1;
  }
  return out;
}

TEST(TraceRoundTrip, EveryLogFormReadsTheSame) {
  ScratchDir s;
  const std::string trace = traceOf(s, EXAMPLE_RECORDING);
  const std::string expected = resultsOf(s, EXAMPLE_RECORDING);
  struct Form {
    const char *name;
    // A plain function pointer, which the lambdas below convert to only as long as they capture
    // nothing.
    std::string (*form)(const std::string &, const std::string &);
  };
  const std::vector<Form> forms = {
      {"brief",
       [](const std::string &tag, const std::string &text) {
         return "D/" + tag + "( 1234): " + text + "\n";
       }},
      {"a logger's tag in front",
       [](const std::string &tag, const std::string &text) {
         return "mm-camera: " + tag + ": " + text + "\n";
       }},
      {"the source line after the tag",
       [](const std::string &tag, const std::string &text) {
         return tag + ":118: " + text + "\n";
       }},
      {"padded tag, CRLF line ends",
       [](const std::string &tag, const std::string &text) {
         // The carriage return ends up just before the newline, so it is part of the line for a
         // reader that splits at newlines alone.
         return tag + "    : " + text + "\r\n";
       }},
  };
  for (const Form &f : forms) {
    SCOPED_TRACE(f.name);
    writeText(s.file("form.txt"), rewritten(trace, f.form));
    const ToolRun run =
        traceTool(s, {"recording", "-o", s.file("form.csv"),
                      "--report-json=" + s.file("r.json"), s.file("form.txt")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(readText(s.file("r.json")).find("\"exact\": true"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(resultsOf(s, s.file("form.csv")), expected);
  }
}

TEST(TraceRoundTrip, LostLinesAndALogStartingMidRunAreReportedNotExact) {
  ScratchDir s;
  const std::string trace = traceOf(s, EXAMPLE_RECORDING);
  // Mid-run: the first 5000 lines are gone, cutting into a frame.
  size_t cut = 0;
  // Each step moves to the start of the next line. The trace must have at least 5000 line ends: a
  // search that finds none returns npos, and adding 1 wraps it to 0, the start of the trace.
  for (int i = 0; i < 5000; ++i) {
    cut = trace.find('\n', cut) + 1;
  }
  writeText(s.file("late.txt"), trace.substr(cut));
  ToolRun run =
      traceTool(s, {"recording", "-o", s.file("late.csv"), s.file("late.txt")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("before the first frame began (the log starts "
                         "mid-frame)"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("tracks already live where the log starts"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("NOT EXACT"), std::string::npos);

  // A face line cut in half and a result line lost in the middle.
  std::string damaged = trace;
  // Takes the first face line from the middle of the trace on, keeps its first 20 characters and
  // erases the rest up to the newline. The newline stays, so the next line is not joined to the
  // stump.
  const size_t face = damaged.find("<HWFACE", damaged.size() / 2);
  damaged.erase(face + 20, damaged.find('\n', face) - face - 20);
  const size_t row = damaged.find("writeTrackResults: ID", damaged.size() / 3);
  // Here the newline goes too, so the row vanishes whole and leaves no empty or broken line
  // behind. Only the missing row itself can give the loss away.
  damaged.erase(row, damaged.find('\n', row) + 1 - row);
  writeText(s.file("damaged.txt"), damaged);
  run = traceTool(
      s, {"recording", "-o", s.file("damaged.csv"), s.file("damaged.txt")});
  // Damage is not a failure of the command: it still exits with 0 and writes a recording, and the
  // report carries the bad news.
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("damaged: line "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("the line ends early"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("NOT EXACT"), std::string::npos);
  EXPECT_NE(run.out.find("first difference: frame "), std::string::npos)
      << run.out;
}

struct BadLog {
  const char *name;
  // A string rather than a character pointer, because the binary case contains zero bytes that
  // would cut a C string short.
  std::string text;
  const char *message;
};

TEST(TraceBadInput, ClearMessageNoRecording) {
  ScratchDir s;
  const std::string garbage(3000, 'x');
  std::string binary;
  for (int i = 0; i < 4096; ++i) {
    // As 37 is odd, 256 steps in a row give each byte value once (0, 37, 74, and so on), and 4096
    // bytes go through them all 16 times. Zero bytes and newlines are therefore among them.
    binary.push_back(static_cast<char>((i * 37) & 0xff));
  }
  const std::vector<BadLog> cases = {
      {"empty", "", "no tracker trace lines in 0 lines"},
      {"other components only",
       "12-25 13:27:00.000   401   402 I CameraProvider: open\nfoo: bar\n",
       "no tracker trace lines in 2 lines"},
      {"garbage", garbage + "\n" + garbage, "no tracker trace lines"},
      {"binary", binary, "(the file holds binary data)"},
      {"creation lines only",
       "HWTracker_CreateHandle: ###Img_Loglevel 2, moduleMask 1\n"
       "HWTracker_CreateHandle: Tracker V3 version : 3.0.2\n",
       "2 tracker trace lines but not one frame"},
      {"a number out of range",
       "HWTracker_CreateHandle: <HWTRACKERProperty FPFilterCycle=\"2\" "
       "nSwThreshold=\"99999999999\" nSwTrackingThreshold=\"500\" >\n",
       "line 1: number out of the 32-bit range"},
  };
  for (const BadLog &c : cases) {
    SCOPED_TRACE(c.name);
    writeText(s.file("bad.txt"), c.text);
    const ToolRun run =
        traceTool(s, {"recording", "-o", s.file("out.csv"), s.file("bad.txt")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // Nothing may have written out.csv before this check. The range case after the loop uses the
    // same name and does succeed, so it has to stay after the loop.
    EXPECT_FALSE(std::filesystem::exists(s.file("out.csv")));
  }
  // A number out of range inside a frame damages that frame only.
  std::string trace = traceOf(s, EXAMPLE_RECORDING);
  // The 6 is the length of the attribute name with its equals sign and opening quote, so the
  // position lands on the first digit. Everything up to the closing quote is replaced by
  // 4294967296, which is 2 to the power 32 and one more than even an unsigned 32-bit number holds.
  const size_t conf = trace.find("Conf=\"", trace.find("<HWFACE")) + 6;
  trace.replace(conf, trace.find('"', conf) - conf, "4294967296");
  writeText(s.file("range.txt"), trace);
  const ToolRun run =
      traceTool(s, {"recording", "-o", s.file("out.csv"), s.file("range.txt")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("number out of the 32-bit range"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("NOT EXACT"), std::string::npos);
}

TEST(TraceBadInput, LargeUnrelatedLogInBoundedMemory) {
  ScratchDir s;
  // 96 MB of another component's lines, one of them 8 MB long.
  {
    std::FILE *out = std::fopen(s.file("big.txt").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    const std::string line =
        "12-25 13:27:00.000   401   402 I CameraProvider: frame delivered, "
        "exposure 33ms, gain 4.0, nothing of the tracker here\n";
    // 88 MB of ordinary lines, overshooting by less than one line, and the 8 MB line after them
    // make up the 96 MB.
    for (int64_t written = 0; written < 88LL << 20;
         written += static_cast<int64_t>(line.size())) {
      std::fputs(line.c_str(), out);
    }
    // No newline follows, so this line ends only with the file.
    const std::string longLine(8 << 20, 'z');
    std::fputs(longLine.c_str(), out);
    std::fclose(out);
  }
  const ToolRun run =
      traceTool(s, {"recording", "-o", s.file("out.csv"), s.file("big.txt")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("no tracker trace lines in"), std::string::npos)
      << run.err;
  // For children, the peak is that of the largest one waited for so far in this process, not of
  // the last one. A hungrier tool run in an earlier test of the same process would count here as
  // well. The limit of 64 MB lies below the size of the file, so holding the whole log in memory
  // would fail, while the 8 MB line fits.
  struct rusage usage;
  getrusage(RUSAGE_CHILDREN, &usage);
  EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "kilobytes at the most";
  EXPECT_FALSE(std::filesystem::exists(s.file("out.csv")));
}

TEST(TraceBadInput, UsageErrors) {
  ScratchDir s;
  // No command, an unknown command, no input file, a tracker number below 1, neither a track nor a
  // frame to explain, both at once, and a track that is not a number. Each must give 2, apart from
  // the 1 that bad data gives.
  for (const std::vector<std::string> &args :
       std::vector<std::vector<std::string>>{
           {},
           {"rebuild"},
           {"recording"},
           {"recording", "--tracker=0", "x"},
           {"explain", "x.csv"},
           {"explain", "--track=1", "--frame=2", "x.csv"},
           {"explain", "--track=abc", "x.csv"}}) {
    const ToolRun run = traceTool(s, args);
    EXPECT_EQ(run.exitCode, 2) << run.err;
  }
}

// Frames made by hand, each showing one kind of decision.
const char *kHandMade = "# hwtracker recording\n"
                        "# tracker: --delay-count=1 --hold-count=1\n"
                        "1,orientation,0\n"
                        "1,hw,0,9,0,0,50,100,100,900\n"
                        "1,hw,1,9,0,0,50,400,100,900\n"
                        "2,hw,0,9,0,0,50,105,100,900\n"
                        "2,hw,1,9,0,0,50,465,100,900\n"
                        "3,orientation,90\n"
                        "3,hw,0,9,0,0,50,108,100,800\n"
                        "3,hw,1,9,0,0,60,800,400,680\n"
                        "4,hw,0,9,0,90,60,300,300,900\n"
                        "4,hw,1,9,0,90,60,302,300,900\n";

// The caller must have written hand.csv into the scratch directory first. The argument is the
// whole option, such as "--frame=2".
std::string explained(const ScratchDir &s, const std::string &which) {
  const ToolRun run =
      traceTool(s, {"explain", which, "--json", s.file("hand.csv")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return run.out;
}

TEST(TraceExplain, HandMadeFramesGiveTheirKnownOutcome) {
  ScratchDir s;
  writeText(s.file("hand.csv"), kHandMade);
  struct Expected {
    const char *which;
    // Each part has to occur somewhere in the output; their order is not checked. They match the
    // JSON as text, so a change to its spacing, key order or number of decimals breaks them.
    std::vector<const char *> parts;
  };
  // The numbers follow from the recording. In frame 2 face 0 moves from 100 to 105 at size 50: the
  // key is 5 squared, 25, and the move 5/50 = 0.10. Face 1 moves from 400 to 465, and 65/50 = 1.30
  // is over the limit of 1.10. In frame 3 the 680 would pass the plain threshold of 640 but not
  // the strict 700. In frame 4 the two faces lie 2 apart at size 60.
  const std::vector<Expected> cases = {
      // A new track on a face the filter kept, plain threshold.
      {"--frame=1",
       {"\"track\": 1, \"kind\": \"new\"",
        "\"conf\": 900, \"threshold\": 640, "
        "\"strict\": false, \"started\": true"}},
      // The pairing won by the nearest face; the other track's only
      // candidate failed the move test by 1.30 sizes against 1.10; the
      // first track confirmed; the second held, then ended on its limit.
      {"--frame=2",
       {"\"track\": 1, \"kind\": \"pairing\"",
        "\"face\": 0, \"key\": 25, "
        "\"moved\": 0.1000, \"passed\": true",
        "\"test\": \"move\", \"value\": 1.3000, \"limit\": 1.1000",
        "moved 1.30 face sizes against a limit of 1.10",
        "\"from\": \"DELAY\", \"to\": \"CONSIST\"",
        "\"track\": 2, \"kind\": \"end\"", "its hold 3 reached the limit 3"}},
      // Orientation 90 and a face at 0: the strict start threshold, which
      // the filter's 680 does not reach.
      {"--frame=3",
       {"\"conf\": 680, \"threshold\": 700, \"strict\": true, \"started\": "
        "false",
        "90 degrees from the device orientation 90, more than the angle "
        "difference 50, so the strict threshold"}},
      // Two new tracks on one face: the later slot loses the tie.
      {"--frame=4",
       {"\"track\": 5, \"kind\": \"suppressed\"", "\"winner\": 4",
        "\"track\": 5, \"kind\": \"end\""}},
  };
  for (const Expected &c : cases) {
    SCOPED_TRACE(c.which);
    const std::string json = explained(s, c.which);
    for (const char *part : c.parts) {
      EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
    }
  }
  // A track's story runs over its frames in order, in words.
  const ToolRun words =
      traceTool(s, {"explain", "--track=1", s.file("hand.csv")});
  ASSERT_EQ(words.exitCode, 0) << words.err;
  // A phrase that is missing gives npos, the largest value there is. The three comparisons need
  // each position to be below the next, so together with the check that the last one was found
  // they prove that all four are there and in order.
  const size_t start = words.out.find("track 1 starts on face 0 as DELAY");
  const size_t confirmed = words.out.find("track 1: DELAY -> CONSIST");
  const size_t lost = words.out.find("track 1: CONSIST -> LOST_HW");
  const size_t ended = words.out.find("track 1 ends after this frame");
  EXPECT_LT(start, confirmed);
  EXPECT_LT(confirmed, lost);
  EXPECT_LT(lost, ended);
  EXPECT_NE(ended, std::string::npos) << words.out;
  // A camera log where a recording belongs is pointed at the command
  // that turns it into one.
  writeText(s.file("log.txt"), traceOf(s, s.file("hand.csv")));
  const ToolRun log = traceTool(s, {"explain", "--track=1", s.file("log.txt")});
  // The command line is well formed and only the file is of the wrong kind, hence 1 and not 2.
  EXPECT_EQ(log.exitCode, 1);
  EXPECT_NE(log.err.find("looks like a log with the tracker's trace"),
            std::string::npos)
      << log.err;
  // A track that never existed is bad data.
  EXPECT_EQ(
      traceTool(s, {"explain", "--track=99", s.file("hand.csv")}).exitCode, 1);
}

} // namespace
