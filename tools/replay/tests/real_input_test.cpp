// hwtracker-replay on input as users bring it: scores on another scale,
// a file in the other format, boxes too weak to keep, recordings spanning
// too many frames, faults reported in file order, and runs stopped by a
// signal.
#include <signal.h>
#include <stdint.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "replay_test_support.h"

namespace {

using replay_test::runTool;
using replay_test::ScratchDir;

// A box at (x, y) with score conf in each of frames 1..frames.
std::string steadyBoxes(int32_t frames, int32_t x, int32_t y, double conf) {
  std::string text;
  for (int32_t f = 1; f <= frames; ++f) {
    text += std::to_string(f) + ",-1," + std::to_string(x) + "," +
            std::to_string(y) + ",80,80," + std::to_string(conf) + "\n";
  }
  return text;
}

std::set<int32_t> trackIds(const std::string &csvResults) {
  std::set<int32_t> ids;
  for (const auto &frame : replay_test::parseCsvResults(csvResults)) {
    for (const HWTTrackResult &r : frame.second) {
      if (r.TrackID > 0) {
        ids.insert(r.TrackID);
      }
    }
  }
  return ids;
}

TEST(RealInput, ScoresOutsideTheRangeAreCountedAndNamed) {
  struct Case {
    double conf;
    const char *range;
    const char *warning; // after "file: "
  } const cases[] = {
      {-1.0, "0,1",
       "20 of 20 box scores lie outside --score-range=0,1 (scores seen -1 "
       "to -1) and were clamped onto the detector's 0..9"},
      {35.0, "0,1",
       "20 of 20 box scores lie outside --score-range=0,1 (scores seen 35 "
       "to 35) and were clamped onto the detector's 0..9"},
      {35.0, "0,50", nullptr},
      // The ends of the range lie inside it.
      {0.0, "0,1", nullptr},
      {1.0, "0,1", nullptr},
  };
  ScratchDir scratch;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.conf);
    const std::string det = scratch.file("det.txt");
    replay_test::writeText(det, steadyBoxes(20, 100, 100, c.conf));
    const replay_test::ToolRun run =
        runTool(scratch, {"-f", "none",
                          std::string("--mot-conf-range=") + c.range, det});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string summary = run.err.substr(run.err.find("frames 20,"));
    if (c.warning == nullptr) {
      EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
      EXPECT_EQ(summary.find("boxes read 20 (0 clamped, 0 dropped)"), 11u)
          << summary;
    } else {
      EXPECT_EQ(run.err.rfind(std::string("hwtracker-replay: warning: ") + det +
                                  ": " + c.warning + "\n",
                              0),
                0u)
          << run.err;
      EXPECT_EQ(summary.find("boxes read 20 (20 clamped, 0 dropped)"), 11u)
          << summary;
    }
  }
  // With scores spread out, the warning offers the range that spans them.
  const std::string det = scratch.file("spread.txt");
  replay_test::writeText(det, steadyBoxes(3, 100, 100, 12.0) +
                                  "4,-1,0,0,80,80,0.5\n"
                                  "5,-1,0,0,80,80,-3\n");
  const replay_test::ToolRun run = runTool(scratch, {"-f", "none", det});
  EXPECT_NE(run.err.find("4 of 5 box scores lie outside --score-range=0,1 "
                         "(scores seen -3 to 12) and were clamped onto the "
                         "detector's 0..9; --score-range=-3,12 spans "
                         "them\n"),
            std::string::npos)
      << run.err;
}

TEST(RealInput, AFileInTheOtherFormatIsNamedWithTheOptionThatReadsIt) {
  ScratchDir scratch;
  const std::string detAsCsv = scratch.file("det.csv");
  replay_test::writeText(detAsCsv, steadyBoxes(3, 100, 100, 0.9));
  const std::string csvAsTxt = scratch.file("recording.txt");
  replay_test::writeText(csvAsTxt, "1,hw,0,9,0,0,100,200,200\n");
  const std::string neither = scratch.file("neither.csv");
  replay_test::writeText(neither, "1,camera,0\n");
  struct Case {
    std::string path;
    std::vector<std::string> options;
    std::string expected;
  } const cases[] = {
      {detAsCsv,
       {},
       "hwtracker-replay: " + detAsCsv +
           ":1: unknown source \"-1\" (expected hw, sw, held, orientation, "
           "reset "
           "or frame)\nhwtracker-replay: " +
           detAsCsv +
           " reads as MOTChallenge detections; --input-format=mot reads it "
           "that way\n"},
      {csvAsTxt,
       {"--input-format=mot"},
       "hwtracker-replay: " + csvAsTxt +
           ":1: field 2 (id): \"hw\" is not an integer\nhwtracker-replay: " +
           csvAsTxt +
           " reads as a recording in the tool's own CSV; --input-format=csv "
           "reads it that way\n"},
      {neither,
       {},
       "hwtracker-replay: " + neither +
           ":1: unknown source \"camera\" (expected hw, sw, held, orientation, "
           "reset or frame)\n"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> arguments = c.options;
    arguments.push_back(c.path);
    const replay_test::ToolRun run = runTool(scratch, arguments);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.expected);
  }
}

TEST(RealInput, MinConfDropsWeakBoxesBeforeTheTracker) {
  ScratchDir scratch;
  const std::string det = scratch.file("det.txt");
  // Two faces in every frame, far apart, one scoring lower.
  std::string text;
  for (int32_t f = 1; f <= 20; ++f) {
    text += std::to_string(f) + ",-1,100,100,80,80,0.95\n" + std::to_string(f) +
            ",-1,600,300,80,80,0.75\n";
  }
  replay_test::writeText(det, text);
  const replay_test::ToolRun all = runTool(scratch, {det});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  EXPECT_EQ(trackIds(all.out).size(), 2u);
  EXPECT_NE(all.err.find("boxes read 40 (0 clamped, 0 dropped)"),
            std::string::npos)
      << all.err;

  const replay_test::ToolRun strong = runTool(scratch, {"--min-conf=0.8", det});
  ASSERT_EQ(strong.exitCode, 0) << strong.err;
  EXPECT_EQ(trackIds(strong.out).size(), 1u);
  for (const auto &frame : replay_test::parseCsvResults(strong.out)) {
    for (const HWTTrackResult &r : frame.second) {
      EXPECT_EQ(r.CenterX, 140) << "frame " << frame.first;
    }
  }
  EXPECT_NE(strong.err.find("boxes read 40 (0 clamped, 20 dropped)"),
            std::string::npos)
      << strong.err;

  // In the tool's own format the score is the detector's 0..9.
  const std::string csv = scratch.file("weak.csv");
  replay_test::writeText(csv, "1,hw,0,5,0,0,100,200,200\n"
                              "1,hw,1,9,0,0,100,600,200\n"
                              "2,hw,0,6,0,0,100,200,200\n");
  const replay_test::ToolRun csvRun =
      runTool(scratch, {"-f", "none", "--min-conf=6", csv});
  EXPECT_NE(csvRun.err.find("boxes read 3 (0 clamped, 1 dropped)"),
            std::string::npos)
      << csvRun.err;
}

TEST(RealInput, FaultsAreReportedInFileOrderBeforeAnyFrameRuns) {
  ScratchDir scratch;
  struct Case {
    std::string text;
    std::vector<std::string> options;
    std::string message; // after "file:"
  } const cases[] = {
      // Too many faces in frame 2 come before the malformed line.
      {"1,hw,0,9,0,0,100,200,200\n2,hw,0,9,0,0,100,200,200\n"
       "2,hw,1,9,0,0,100,600,200\n3,hw,0,9\n",
       {"--capacity=1"},
       "3: frame 2 has more hardware faces than the capacity 1"},
      {"1,frame\n900001,frame\n1800001,frame\n2700001,frame\n3600001,"
       "frame\n4500001,frame\n5400001,frame\n6300001,frame\n7200001,frame\n"
       "8100001,frame\n9000001,frame\n9900001,frame\n10800001,frame\n",
       {},
       "13: frame 10800001 is 10800000 frames after the first, frame 1: the "
       "recording would span more than 10000000 frames (raise "
       "--max-frames)"},
  };
  for (const Case &c : cases) {
    const std::string input = scratch.file("input.csv");
    replay_test::writeText(input, c.text);
    std::vector<std::string> arguments = c.options;
    arguments.push_back(input);
    const replay_test::ToolRun run = runTool(scratch, arguments);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, ""); // not even the header of the results
    EXPECT_EQ(run.err, "hwtracker-replay: " + input + ":" + c.message + "\n");
  }
  // --max-frames stops the replay after that many frames, so that a longer
  // recording reads, and frames after the stop are not looked at.
  const std::string input = scratch.file("long.csv");
  replay_test::writeText(input, "1,frame\n900001,frame\n1800001,frame\n"
                                "2,frame\n");
  const replay_test::ToolRun stopped =
      runTool(scratch, {"--max-frames=1800000", "-f", "none", input});
  EXPECT_EQ(stopped.exitCode, 0) << stopped.err;
  EXPECT_EQ(stopped.err.rfind("frames 900001,", 0), 0u) << stopped.err;
}

// Starts the tool on its own, so that the test can signal it.
pid_t startTool(const std::vector<std::string> &arguments) {
  std::string command =
      std::string("exec ") + REPLAY_TOOL_RUNNER + " '" + REPLAY_TOOL + "'";
  for (const std::string &argument : arguments) {
    command += " '" + argument + "'";
  }
  command += " 2>/dev/null";
  const pid_t pid = fork();
  if (pid == 0) {
    const struct rlimit noCore = {0, 0}; // SIGQUIT would dump one
    setrlimit(RLIMIT_CORE, &noCore);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  return pid;
}

TEST(RealInput, ASignalEndsTheRunWithoutLeavingTemporaryFiles) {
  ScratchDir scratch;
  // Thirty million empty frames: seconds of work, enough to be interrupted.
  std::string text;
  for (int32_t f = 1; f <= 30000001; f += 1000000) {
    text += std::to_string(f) + ",frame\n";
  }
  const std::string input = scratch.file("long.csv");
  replay_test::writeText(input, text);
  // SIGPIPE as "replay | head" sends it.
  for (const int signalNumber : {SIGTERM, SIGINT, SIGQUIT, SIGPIPE}) {
    SCOPED_TRACE(signalNumber);
    const std::string results = scratch.file("results.csv");
    const std::string svg = scratch.file("tracks.svg");
    // A run that finished before its signal left its outputs.
    std::remove(results.c_str());
    std::remove(svg.c_str());
    const pid_t pid = startTool(
        {"--max-frames=30000001", "-o", results, "--svg", svg, input});
    ASSERT_GT(pid, 0);
    // Wait until both temporary files exist.
    bool started = false;
    for (int i = 0; i < 2000 && !started; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      started = scratch.entries().size() == 3;
    }
    EXPECT_TRUE(started);
    kill(pid, signalNumber);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (!started || WIFEXITED(status)) {
      continue; // finished before the signal: nothing to show
    }
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signalNumber);
    // No temporary file is left. On a loaded machine the signal may come
    // after the outputs were committed, which happens to both together
    // with the signals blocked: then both are there, complete.
    std::vector<std::string> left = scratch.entries();
    if (left.size() == 3) {
      EXPECT_EQ(left, (std::vector<std::string>{"long.csv", "results.csv",
                                                "tracks.svg"}));
    } else {
      EXPECT_EQ(left, std::vector<std::string>{"long.csv"});
    }
  }
}

} // namespace
