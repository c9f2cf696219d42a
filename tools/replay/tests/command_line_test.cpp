// hwtracker-replay as its users meet it: messages and exit codes for bad
// input and bad options, output files that appear only when complete, the
// trace, the summary line and the picture.
#include <stdint.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame_reader.h"
#include "metrics.h"
#include "mot_detections.h"
#include "replay_test_support.h"
#include "scene_generator.h"
#include "stability_figures.h"
#include "svg_writer.h"

namespace {

using replay_test::runTool;
using replay_test::ScratchDir;

// One face over two frames, its centre X moving from 200 to 204. This is the long form of a hw
// line, with the optional tenth field.
const char *const kGoodCsv = "1,hw,0,9,0,0,100,200,200,900\n"
                             "2,hw,0,9,0,0,100,204,200,900\n";

// The cases cover both input formats. The number that begins a message is the line of the first
// bad row, so good rows before it prove that lines are counted.
TEST(CommandLine, BadInputIsNamedByFileAndLineAndLeavesNoOutputBehind) {
  struct Case {
    const char *file;
    std::string text;
    const char *message; // after "file:"
  } const cases[] = {
      {"malformed.csv", "1,hw,0,9,0,0,100,200,200\n2,hw,0,9\n",
       "2: a hw line has 9 or 10 fields, this one has 4"},
      {"source.csv", "1,hw,0,9,0,0,100,200,200\n1,camera,0\n",
       "2: unknown source \"camera\" (expected hw, sw, held, orientation, "
       "reset or frame)"},
      {"wide.csv",
       "1,sw,0,700,0,0,100,200,200\n1,sw,0,700,0,0,100,2147483648,1\n",
       "2: field 8 (CenterX): 2147483648 does not fit in 32 bits"},
      {"order.csv", "1,frame\n3,reset\n2,hw,0,9,0,0,100,200,200\n",
       "3: frame 2 comes after frame 3; frames must not go back"},
      {"order.txt", "2,-1,0,0,10,10,1\n1,-1,0,0,10,10,1\n",
       "2: frame 1 comes after frame 2; frames must not go back"},
      {"crowd.csv",
       "1,hw,0,9,0,0,10,0,0\n1,hw,1,9,0,0,10,50,0\n"
       "1,hw,2,9,0,0,10,99,0\n",
       "3: frame 1 has more hardware faces than the capacity 2"},
      // A file without line breaks is not read into memory whole.
      {"endless.csv", "1,frame\n" + std::string(size_t{3} << 20, '7'),
       "2: line longer than 1048576 bytes"},
  };
  // One directory serves all cases, so the inputs of earlier cases are still there when a later
  // one runs.
  ScratchDir scratch;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string input = scratch.file(c.file);
    replay_test::writeText(input, c.text);
    const std::string results = scratch.file("results.csv");
    const std::string svg = scratch.file("tracks.svg");
    // An older result file stands where the output will go. It has to survive a failed run
    // unchanged, which shows that the tool does not open the target for writing too early.
    replay_test::writeText(results, "earlier results\n");
    // Taken after the input and the old results are written, and again for each case, so that any
    // difference comes from the run itself.
    const auto before = scratch.entries();

    // The capacity of 2 is there for crowd.csv, whose third face in frame 1 is one too many. The
    // other cases fail for reasons of their own.
    const replay_test::ToolRun run =
        runTool(scratch, {"--capacity=2", "-o", results, "--svg", svg, input});
    EXPECT_EQ(run.exitCode, 1);
    // The whole of standard error is compared, so an additional line of output would fail the test
    // as well.
    EXPECT_EQ(run.err, "hwtracker-replay: " + input + ":" + c.message + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(replay_test::readText(results), "earlier results\n");
    EXPECT_EQ(scratch.entries(), before); // no SVG, no temporary file
  }
}

// Exit code 1 stands for a run that failed, unlike the 2 for a wrong command line. The end of the
// message is the system's text for a missing file.
TEST(CommandLine, AMissingRecordingIsNamed) {
  ScratchDir scratch;
  const std::string missing = scratch.file("nowhere.csv");
  const replay_test::ToolRun run = runTool(scratch, {missing});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "hwtracker-replay: cannot open " + missing +
                         ": No such file or directory\n");
}

// The values lie just past a limit where there is one: 0 and 36 around a capacity of 1 to 35, and
// 18446744073709551616, which is 2^64, for a 64-bit seed. The case with \x1b expects the control
// byte to be printed as text, so that it does not act on the terminal.
TEST(CommandLine, BadOptionsAreNamedAndExitWithTwo) {
  struct Case {
    std::vector<std::string> arguments;
    const char *message;
  } const cases[] = {
      {{"--capacity=0", "r.csv"}, "--capacity: the capacity is 1 to 35, not 0"},
      {{"--capacity=36", "r.csv"},
       "--capacity: the capacity is 1 to 35, not 36"},
      {{"--hold-count=two", "r.csv"},
       "--hold-count: \"two\" is not an integer"},
      {{"--sw-thresholds=1,2", "r.csv"},
       "--sw-thresholds: expected GOOD,SW,TRACKING, got \"1,2\""},
      {{"--link-tolerance=1,1,1,x", "r.csv"},
       "--link-tolerance: \"x\" is not a number"},
      {{"--format=xml", "r.csv"},
       "--format: expected csv, jsonl, mot or none, got \"xml\""},
      {{"--filter=maybe", "r.csv"},
       "--filter: expected auto, rescale or none, got \"maybe\""},
      {{"--mot-statuses=consist,gone", "r.csv"},
       "--mot-statuses: unknown status \"gone\" (expected delay, consist, "
       "lost_hw, lost_sw or invalid)"},
      {{"--mot-conf-range=1,0", "r.csv"},
       "--mot-conf-range: LOW must be below HIGH"},
      {{"--svg-frames=9,3", "r.csv"},
       "--svg-frames: FIRST must not be above LAST"},
      {{"--generate=g.csv", "--seed=-1"},
       "--seed: \"-1\" is not a whole number"},
      {{"--generate=g.csv", "--seed=18446744073709551616"},
       "--seed: 18446744073709551616 does not fit in 64 bits"},
      {{"--bogus", "r.csv"}, "unknown option --bogus"},
      {{"--bogus=\x1b[2J", "r.csv"}, "unknown option --bogus=\\x1b[2J"},
      {{"-x", "r.csv"}, "unknown option -x"},
      {{"r.csv", "--svg"}, "--svg needs a value"},
      {{"r.csv", "-c"}, "--capacity needs a value"},
      {{}, "no recording given"},
      {{"a.csv", "b.csv"}, "give exactly one recording"},
      // An option that does not apply to what the run does is refused.
      {{"--frames=10", "r.csv"},
       "--frames goes with --generate (--max-frames=N stops a replay after N "
       "frames)"},
      {{"--seed=3", "r.csv"}, "--seed goes with --generate"},
      {{"--generate=g.csv", "--capacity=3"},
       "--capacity does not apply to --generate, which writes a recording "
       "and replays none"},
      {{"--geometry=boxes", "r.csv"}, "--geometry goes with --truth"},
      {{"--truth=t.txt", "--centre-fraction=0.3", "r.csv"},
       "--centre-fraction goes with --geometry=centre-distance"},
      {{"--trace=yes", "r.csv"}, "--trace takes no value"},
      {{"--max-frames=0", "r.csv"},
       "--max-frames: expected 1 or more, got \"0\""},
  };
  ScratchDir scratch;
  for (const auto &c : cases) {
    // The test creates no r.csv, yet the expected messages are about the options. The options
    // therefore have to be checked before the recording is opened.
    const replay_test::ToolRun run = runTool(scratch, c.arguments);
    EXPECT_EQ(run.exitCode, 2) << c.message;
    // Usage errors end with the hint about --help; the failures with exit code 1 in the tests
    // above have no such line.
    EXPECT_EQ(run.err, std::string("hwtracker-replay: ") + c.message +
                           "\nTry 'hwtracker-replay --help' for more "
                           "information.\n");
  }
}

// The value -1 is a well-formed integer, so the option parser accepts it and the tracker is the
// one to refuse it. That makes it a failed run with exit code 1 and no hint.
TEST(CommandLine, AValueTheTrackerRejectsStopsTheReplay) {
  ScratchDir scratch;
  const std::string input = scratch.file("r.csv");
  replay_test::writeText(input, kGoodCsv);
  const replay_test::ToolRun run = runTool(
      scratch, {"--sw-thresholds=700,-1,400", "-o", scratch.file("o"), input});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "hwtracker-replay: --sw-thresholds 700,-1,400: the "
                     "tracker rejected the value\n");
  // The refusal has to come before the output file is created.
  EXPECT_FALSE(std::filesystem::exists(scratch.file("o")));
}

// Checks that the options reach the tracker before it handles a frame, by reading its own trace.
TEST(CommandLine, TraceShowsTheTuningInForceFromTheFirstFrame) {
  ScratchDir scratch;
  const std::string input = scratch.file("r.csv");
  replay_test::writeText(input, kGoodCsv);
  const replay_test::ToolRun traced =
      runTool(scratch, {"--trace", "--hold-count=7", "--delay-count=3",
                        "--sw-thresholds=690,650,480", "-f", "none", input});
  ASSERT_EQ(traced.exitCode, 0) << traced.err;
  // The traced HoldCount is not the number given on the command line: --hold-count=7 together with
  // --delay-count=3 appears as 21.
  const std::string config =
      "HWTracker_Execute: <HWTRACKERConfig DelayCount=\"3\" HoldCount=\"21\"/>";
  const size_t first = traced.err.find(config);
  ASSERT_NE(first, std::string::npos) << traced.err;
  // The first frame's new track is verified against the tuned threshold.
  EXPECT_LT(first, traced.err.find("min_thresh_to_accept=650"));
  // A HoldCount of 15 anywhere in the trace would mean that some frame ran with a setting other
  // than the one asked for.
  EXPECT_EQ(traced.err.find("HoldCount=\"15\""), std::string::npos);

  // The counterpart: without --trace the same recording must leave no tracker lines on standard
  // error.
  const replay_test::ToolRun quiet = runTool(scratch, {"-f", "none", input});
  ASSERT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.err.find("HWTRACKER"), std::string::npos) << quiet.err;
}

// Counts tracks, confirmed tracks and live rows again from the CSV results, and the boxes from the
// recording's text, then compares them with the summary line.
TEST(CommandLine, SummaryCountsWhatTheResultsShow) {
  ScratchDir scratch;
  const replay_test::ToolRun run = runTool(scratch, {EXAMPLE_RECORDING});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::map<int32_t, replay_test::FrameResults> frames =
      replay_test::parseCsvResults(run.out);
  std::set<int32_t> ids;
  std::set<int32_t> confirmed;
  size_t live = 0;
  int32_t lastFrame = 0;
  for (const auto &frame : frames) {
    lastFrame = frame.first;
    for (const HWTTrackResult &r : frame.second) {
      // Rows with an identifier of 0 or below belong to no track and are left out of all three
      // counts.
      if (r.TrackID > 0) {
        ids.insert(r.TrackID);
        ++live;
        // A track counts as confirmed once any of its rows has this status; the set keeps it from
        // being counted twice.
        if (r.Status == HWT_STATUS_CONSIST) {
          confirmed.insert(r.TrackID);
        }
      }
    }
  }
  // Must stop the test, because *ids.begin() and *ids.rbegin() below are undefined for an empty
  // set.
  ASSERT_FALSE(ids.empty());
  size_t boxes = 0;
  std::istringstream lines(replay_test::readText(EXAMPLE_RECORDING));
  for (std::string line; std::getline(lines, line);) {
    // Adds 1 for a line that is not a comment and holds a hardware face. On an empty line line[0]
    // is the null character, which is allowed for a std::string.
    boxes += line[0] != '#' && line.find(",hw,") != std::string::npos;
  }
  char mean[32];
  // The mean is live rows over frames, with two decimals as in the summary. The 300 has to be the
  // number of frames in the example, which the last check of this test confirms.
  std::snprintf(mean, sizeof mean, "%.2f", live / 300.0);
  // A pattern and not a plain string, because the speed at the end differs from run to run. The
  // brackets of the summary are escaped, since they would otherwise form groups.
  const std::regex summary(
      "frames 300, boxes read " + std::to_string(boxes) +
      " \\(0 clamped, 0 dropped\\), tracks started " +
      std::to_string(ids.size()) + " \\(" + std::to_string(confirmed.size()) +
      " confirmed\\), identifiers used " + std::to_string(*ids.begin()) +
      "\\.\\." + std::to_string(*ids.rbegin()) + ", mean live tracks " + mean +
      ", [0-9]+ frames/s\n");
  // regex_match needs the whole text to fit, so standard error may hold nothing but this line.
  EXPECT_TRUE(std::regex_match(run.err, summary)) << run.err;
  EXPECT_EQ(lastFrame, 300);
}

// With the filter off, the first row of each track must show a supplementary detection and no
// hardware face behind it.
TEST(CommandLine, WithoutFilterOnlySupplementaryFacesStartTracks) {
  ScratchDir scratch;
  const replay_test::ToolRun run =
      runTool(scratch, {"--filter=none", "--no-summary", EXAMPLE_RECORDING});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::set<int32_t> seen;
  for (const auto &frame : replay_test::parseCsvResults(run.out)) {
    for (const HWTTrackResult &r : frame.second) {
      // The insert succeeds only the first time an identifier is seen. The map runs through the
      // frames in ascending order, so the checks apply to the row where a track starts.
      if (r.TrackID > 0 && seen.insert(r.TrackID).second) {
        EXPECT_LT(r.nDstID_HW, 0) << "track " << r.TrackID;
        EXPECT_EQ(r.DetType, DET_TYPE_HWNG_SWOK) << "track " << r.TrackID;
      }
    }
  }
  // Without any track the loop above would check nothing and still pass.
  EXPECT_FALSE(seen.empty());
}

TEST(CommandLine, SvgDrawsEveryTrackInItsColour) {
  ScratchDir scratch;
  const std::string svg = scratch.file("tracks.svg");
  const replay_test::ToolRun run =
      runTool(scratch, {"--svg", svg, "--no-summary", EXAMPLE_RECORDING});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string picture = replay_test::readText(svg);
  // Searching backwards from position 0 can match only there, so this tests the beginning of the
  // file.
  EXPECT_EQ(picture.rfind("<?xml", 0), 0u);
  // The closing tag and its line break are 7 characters. Together with the check before it, this
  // shows that the picture is complete from start to end.
  EXPECT_EQ(picture.substr(picture.size() - 7), "</svg>\n");
  std::set<int32_t> ids;
  for (const auto &frame : replay_test::parseCsvResults(run.out)) {
    for (const HWTTrackResult &r : frame.second) {
      // The picture gives lines and labels to positive identifiers only, so just those are
      // expected in it.
      if (r.TrackID > 0) {
        ids.insert(r.TrackID);
      }
    }
  }
  for (int32_t id : ids) {
    const std::string colour = replay::SvgTrackPlot::trackColour(id);
    // The quotes and the equals sign tie the colour to a whole attribute, whether stroke or fill.
    EXPECT_NE(picture.find("=\"" + colour + "\""), std::string::npos)
        << "track " << id;
    // The label may stand on either side of the track's start, and its anchor changes with the
    // side, so both are accepted.
    const std::regex label("fill=\"" + colour +
                           "\" text-anchor=\"(end|start)\">" +
                           std::to_string(id) + "</text>");
    EXPECT_TRUE(std::regex_search(picture, label)) << "label of track " << id;
  }
  // A window of frames shows only the tracks alive in it.
  const std::string window = scratch.file("window.svg");
  ASSERT_EQ(runTool(scratch, {"--svg", window, "--svg-frames=200,260", "-f",
                              "none", "--no-summary", EXAMPLE_RECORDING})
                .exitCode,
            0);
  const std::string part = replay_test::readText(window);
  // The caption shows the first and last frame that were drawn, not the option's values, so this
  // also shows that both ends of the window are included.
  EXPECT_NE(part.find("frames 200 to 260,"), std::string::npos);
  std::set<int32_t> alive;
  std::set<int32_t> all;
  // The results of the first, full run say which tracks have rows between frames 200 and 260; the
  // second run writes no results.
  for (const auto &frame : replay_test::parseCsvResults(run.out)) {
    for (const HWTTrackResult &r : frame.second) {
      all.insert(r.TrackID);
      if (frame.first >= 200 && frame.first <= 260) {
        alive.insert(r.TrackID);
      }
    }
  }
  for (int32_t id : all) {
    // The ">" in front makes the number match as a whole, so that 3 is not found in the label of
    // 13.
    const bool labelled =
        part.find(">" + std::to_string(id) + "</text>") != std::string::npos;
    // The sets also contain identifiers of 0 or below. For those the right side is false, so the
    // test demands that they have no label.
    EXPECT_EQ(labelled, id > 0 && alive.count(id) == 1) << "track " << id;
  }

  // Neighbouring identifiers must not share a colour.
  for (int32_t id = 1; id < 40; ++id) {
    // Covers the pairs from 1 and 2 up to 39 and 40. The comparison is on the final text, so two
    // hues that round to the same "#rrggbb" would be caught.
    EXPECT_NE(replay::SvgTrackPlot::trackColour(id),
              replay::SvgTrackPlot::trackColour(id + 1));
  }
}

} // namespace

namespace {

// The shipped example is itself the expected output. A change to what the generator writes
// therefore needs the recording and its truth to be written again.
TEST(CommandLine, GenerateWritesTheShippedExampleForSeedOne) {
  ScratchDir scratch;
  const std::string recording = scratch.file("scene.csv");
  const std::string truth = scratch.file("scene.gt.txt");
  const replay_test::ToolRun run =
      runTool(scratch, {"--generate", recording, "--seed=1", "--frames=300",
                        "--ground-truth", truth});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Compared as whole texts, so order, number format and line breaks have to agree too.
  EXPECT_EQ(replay_test::readText(recording),
            replay_test::readText(EXAMPLE_RECORDING));
  EXPECT_EQ(replay_test::readText(truth),
            replay_test::readText(EXAMPLE_GROUND_TRUTH));
}

// No format option is given: the ending .txt alone has to select MOT detections, for writing and
// then for reading.
TEST(CommandLine, GenerateWritesMotDetectionsForATxtFile) {
  ScratchDir scratch;
  const std::string mot = scratch.file("det.txt");
  ASSERT_EQ(
      runTool(scratch, {"--generate", mot, "--seed=8", "--frames=90"}).exitCode,
      0);
  recording::SceneSettings settings;
  // Has to agree with --seed=8 and --frames=90 above; the other settings keep their defaults on
  // both sides.
  settings.seed = 8;
  settings.frames = 90;
  char *buffer = nullptr;
  size_t size = 0;
  // Writes into memory that grows as needed. The buffer and size are reliable after the stream is
  // flushed or closed, and the buffer then belongs to the caller.
  std::FILE *memory = open_memstream(&buffer, &size);
  recording::writeMotDetections(recording::generateScene(settings).recording,
                                recording::MotConfRange{}, memory);
  std::fclose(memory);
  // The order matters: close the stream, copy the text, and only then free the buffer.
  const std::string expected(buffer, size);
  std::free(buffer);
  EXPECT_EQ(replay_test::readText(mot), expected);

  // And the tool reads it back as MOT detections, by its name.
  const replay_test::ToolRun run = runTool(scratch, {"--no-summary", mot});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // A file read in the wrong format could give no faces at all, so the replay also has to produce
  // results.
  EXPECT_FALSE(replay_test::parseCsvResults(run.out).empty());
}

} // namespace

namespace {

// Scores the same results twice, inside the tool and from the file it wrote, and expects the same
// table and the same JSON.
TEST(CommandLine, TruthScoresTheResultsAsTheirMotFileScores) {
  ScratchDir scratch;
  const std::string results = scratch.file("results.txt");
  const std::string json = scratch.file("figures.json");
  const replay_test::ToolRun run =
      runTool(scratch, {"--truth", EXAMPLE_GROUND_TRUTH, "--metrics-json", json,
                        "-f", "mot", "-o", results, EXAMPLE_RECORDING});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The figures of the replay are those of its MOT results as a file.
  const metrics::SequenceScore fromFile = metrics::scoreFiles(
      EXAMPLE_GROUND_TRUTH, results, 0, {}, nullptr, EXAMPLE_RECORDING);
  // Squares against squares: the default geometry scores the boxes as they
  // are, and the report says so.
  metrics::ScoreOptions chosen;
  // Written out here because the tool works the reason out for itself, and the geometry line and
  // the JSON both contain it.
  chosen.geometryReason =
      "auto: the result boxes and the truth boxes are all squares";
  const std::string table =
      metrics::geometryLine(chosen) + metrics::formatTable({fromFile}, nullptr);
  // The results go to a file through -o, which leaves standard output to the figures alone.
  EXPECT_EQ(run.out, table);
  EXPECT_EQ(replay_test::readText(json),
            metrics::formatJson({fromFile}, nullptr, chosen));
  const metrics::Figures figures = metrics::deriveFigures(fromFile.counts);
  // Two equal but empty scores would satisfy the comparisons above, so the figures must also show
  // real matches.
  EXPECT_GT(figures.tp, 0);
  EXPECT_GT(figures.hota, 0.5);

  // With the results on standard output, the figures go to standard error.
  const replay_test::ToolRun mixed =
      runTool(scratch, {"--truth", EXAMPLE_GROUND_TRUTH, "-f", "mot",
                        "--no-summary", EXAMPLE_RECORDING});
  ASSERT_EQ(mixed.exitCode, 0) << mixed.err;
  // Standard output must then contain nothing but the results, exactly as the earlier run wrote
  // them to the file.
  EXPECT_EQ(mixed.out, replay_test::readText(results));
  // An exact comparison is possible because --no-summary keeps the summary line off standard
  // error.
  EXPECT_EQ(mixed.err, table);

  // A bad truth stops the run before any output.
  const std::string bad = scratch.file("bad.gt.txt");
  // A row with too few fields. The check below fixes the file and line at the start of the message
  // and leaves its wording open.
  replay_test::writeText(bad, "1,1,0,0,10\n");
  const replay_test::ToolRun failed =
      runTool(scratch, {"--truth", bad, "-o", results, EXAMPLE_RECORDING});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err.rfind("hwtracker-replay: " + bad + ":1: ", 0), 0u)
      << failed.err;
}

// The stability figures of the boxes a run wrote: the recording's hardware
// boxes and the MOT results.
std::string stabilityOf(const std::string &recording,
                        const std::string &motResults) {
  std::vector<metrics::FrameBox> raw;
  recording::FrameReader reader(recording, recording::InputFormat::Auto,
                                recording::MotConfRange{},
                                recording::ReadLimits{});
  // The reader returns a null pointer at the end of the recording, which ends the loop.
  while (const recording::RecordedFrame *frame = reader.next()) {
    for (const recording::RecordedFace &d : frame->hardware) {
      const double side = d.face.Size;
      // Raw boxes belong to no track, so all carry the identifier 0. A face is stored as a centre
      // and a side, a box as its left top corner: centre 200 and size 100 begin at 150.
      raw.push_back(
          {frame->number,
           0,
           {d.face.CenterX - side / 2, d.face.CenterY - side / 2, side, side}});
    }
  }
  const std::vector<metrics::FrameBox> tracked =
      metrics::truthBoxes(metrics::readResultsFile(motResults));
  return metrics::formatStability(metrics::measureStability(raw, tracked),
                                  nullptr);
}

// Pedestrian boxes, taller than wide: the tracker reports squares, and a
// default that scored squares against such boxes would call most good
// tracks misses. The default squares the truth instead, and says so.
TEST(CommandLine, TheDefaultGeometryDoesNotScoreSquaresAgainstTallBoxes) {
  ScratchDir scratch;
  std::string truth, detections;
  // Two people over 40 frames give the 80 boxes that the messages below mention.
  for (int frame = 1; frame <= 40; ++frame) {
    for (int person = 0; person < 2; ++person) {
      // The people stay 200 pixels apart and are 40 wide, so their boxes never touch and the
      // tracks cannot be confused. Both move 2 pixels in a frame.
      const int left = 50 + 200 * person + 2 * frame;
      const std::string box = std::to_string(left) + ",80,40,110";
      truth += std::to_string(frame) + "," + std::to_string(person + 1) + "," +
               box + ",1,1,1\n";
      // The same box as in the truth, but with -1 in place of an identifier, as is usual for MOT
      // detections.
      detections += std::to_string(frame) + ",-1," + box + ",0.9,-1,-1,-1\n";
    }
  }
  const std::string gt = scratch.file("gt.txt");
  const std::string det = scratch.file("det.txt");
  replay_test::writeText(gt, truth);
  replay_test::writeText(det, detections);
  // Runs the tool with the given geometry options, hands back the JSON and returns the MOTA figure
  // read from it.
  const auto mota = [&](const std::vector<std::string> &geometry,
                        std::string *json) {
    const std::string path = scratch.file("figures.json");
    std::vector<std::string> arguments = {
        "-f", "none", "--no-summary", "--truth=" + gt, "--metrics-json=" + path,
        det};
    // Placed in front of the other arguments. An empty list adds nothing, which is how the default
    // is tested.
    arguments.insert(arguments.begin(), geometry.begin(), geometry.end());
    const replay_test::ToolRun run = runTool(scratch, arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    *json = replay_test::readText(path);
    // The key with its quotes, colon and space is 8 characters long, and stod stops reading at the
    // end of the number.
    return std::stod(json->substr(json->find("\"MOTA\": ") + 8));
  };
  std::string automatic, squared, boxes;
  const double byDefault = mota({}, &automatic);
  // Exact equality is intended: the default has to choose this very geometry, so both runs do the
  // same arithmetic.
  EXPECT_EQ(byDefault, mota({"--geometry=squared-truth"}, &squared));
  EXPECT_GT(byDefault, 0.8);
  // MOTA can fall below zero because a pair that fails to match counts as a miss and as a false
  // box. With all 80 pairs failing it would be 1 - 160 / 80 = -1.
  EXPECT_LT(mota({"--geometry=boxes"}, &boxes), 0.0); // the trap
  EXPECT_NE(automatic.find("\"geometry\": \"squared-truth\",\n  "
                           "\"geometry_reason\": \"auto: every result box "
                           "is a square and 80 of 80 truth boxes are not"),
            std::string::npos)
      << automatic;
  // Detections given as the truth: the message says they look like it.
  const replay_test::ToolRun swapped =
      runTool(scratch, {"-f", "none", "--truth=" + det, det});
  // The detections have two rows with the id -1 in frame 1, so the second row already repeats an
  // identifier and the truth is refused.
  EXPECT_EQ(swapped.exitCode, 1);
  EXPECT_NE(swapped.err.find("id -1 appears twice in frame 1 (first on line "
                             "1); the truth " +
                             det +
                             " looks like detections, not truth: 80 of its "
                             "80 rows have the id -1"),
            std::string::npos)
      << swapped.err;
  // The printed figures say it too.
  const replay_test::ToolRun shown =
      runTool(scratch, {"-f", "none", "--no-summary", "--truth=" + gt, det});
  // Only the beginning of the line is checked, as the reason continues after it.
  EXPECT_EQ(shown.out.rfind("geometry: squared-truth (auto: every result box "
                            "is a square",
                            0),
            0u)
      << shown.out;
}

TEST(CommandLine, StabilityFiguresAreThoseOfTheBoxesTheRunShows) {
  ScratchDir scratch;
  const std::string results = scratch.file("results.txt");
  const std::string json = scratch.file("stability.json");
  // Two selections of statuses, because the figures have to follow the boxes that --mot-statuses
  // lets through and not all the tracker knows.
  for (const char *statuses : {"consist,lost_hw,lost_sw", "consist"}) {
    const replay_test::ToolRun run = runTool(
        scratch, {"--stability", "-f", "mot", "-o", results, "--no-summary",
                  std::string("--mot-statuses=") + statuses, "--metrics-json",
                  json, EXAMPLE_RECORDING});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Has to be worked out inside the loop and after the run, since each run replaces the results
    // file.
    const std::string expected = stabilityOf(EXAMPLE_RECORDING, results);
    EXPECT_EQ(run.out, expected) << statuses;
    // Without a truth, the JSON holds the stability figures alone.
    const std::string written = replay_test::readText(json);
    // The stability key must be the first in the file. The 1181 is the number of raw boxes in the
    // example recording and changes with it.
    EXPECT_EQ(
        written.rfind("{\n  \"stability\": {\"raw\": {\"boxes\": 1181,", 0), 0u)
        << written;
  }
  // Held boxes bridge the misses: without them, the tracks drop out.
  const replay_test::ToolRun held =
      runTool(scratch,
              {"--stability", "-f", "none", "--no-summary", EXAMPLE_RECORDING});
  const replay_test::ToolRun consistOnly =
      runTool(scratch, {"--stability", "-f", "none", "--no-summary",
                        "--mot-statuses=consist", EXAMPLE_RECORDING});
  // Skips the first number of the row and captures the second.
  const std::regex dropouts("dropouts \\(frames\\) +[0-9]+ +([0-9]+)");
  std::smatch a, b;
  // The match refers to the text it was found in, so held and consistOnly must outlive a and b.
  // That is why both runs are kept in variables.
  ASSERT_TRUE(std::regex_search(held.out, a, dropouts)) << held.out;
  ASSERT_TRUE(std::regex_search(consistOnly.out, b, dropouts))
      << consistOnly.out;
  // With the default statuses the tracks have no dropout at all. Leaving out everything but
  // consist has to produce some, which shows that the option reaches this figure.
  EXPECT_EQ(a[1].str(), "0");
  EXPECT_GT(std::stoi(b[1].str()), 0);

  // With a truth, the figures are followed by the stability figures, and
  // the JSON keeps its keys and gains one.
  const replay_test::ToolRun scored = runTool(
      scratch, {"--stability", "--truth", EXAMPLE_GROUND_TRUTH, "-f", "none",
                "--no-summary", "--metrics-json", json, EXAMPLE_RECORDING});
  ASSERT_EQ(scored.exitCode, 0) << scored.err;
  // The blank line separates the stability table from the figures before it.
  EXPECT_NE(scored.out.find("\n\nstability "), std::string::npos);
  // The 1149 boxes and 5 faces are those of the example truth, and the JSON check below expects
  // the same two numbers.
  EXPECT_NE(scored.out.find("against the truth: 1149 boxes of 5 faces"),
            std::string::npos)
      << scored.out;
  const std::string written = replay_test::readText(json);
  EXPECT_EQ(written.rfind("{\n  \"geometry\": \"boxes\",", 0), 0u);
  EXPECT_NE(written.find("\"sequences\": ["), std::string::npos);
  // Pins the place of the new key: directly after the end of the sequences array, so the existing
  // keys stay where they were.
  EXPECT_NE(written.find("\n  ],\n  \"stability\": {\"raw\""),
            std::string::npos)
      << written;
  EXPECT_NE(written.find("\"against_truth\": {\"truth_boxes\": 1149, "
                         "\"faces\": 5,"),
            std::string::npos)
      << written;
}

// Neither a seed nor a number of frames is given, so this also fixes the defaults of --generate:
// they must lead to the truth of the shipped example.
TEST(CommandLine, WriteTruthAndItsOlderNameWriteTheSameTruth) {
  ScratchDir scratch;
  for (const char *option : {"--write-truth", "--ground-truth"}) {
    const std::string truth = scratch.file("truth.txt");
    ASSERT_EQ(runTool(scratch,
                      {"--generate", scratch.file("scene.csv"), option, truth})
                  .exitCode,
              0);
    EXPECT_EQ(replay_test::readText(truth),
              replay_test::readText(EXAMPLE_GROUND_TRUTH))
        << option;
  }
  const replay_test::ToolRun run =
      runTool(scratch, {"--metrics-json=x.json", EXAMPLE_RECORDING});
  // Without --truth or --stability there are no figures to write, which makes this a usage error
  // and not a failed run.
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("--metrics-json needs --truth"), std::string::npos);
}

// An output on an input, or on another output, is refused before anything
// is read or written, also through a link or another spelling of the path.
TEST(CommandLine, AnOutputOnAnInputOrAnotherOutputIsRefused) {
  // A name in braces stands for a file in the scratch directory. The same replacement is applied
  // to the arguments and to the expected message, so the paths agree.
  struct Case {
    std::vector<std::string> arguments;
    const char *message;
  } const cases[] = {
      {{"--output={rec.csv}", "{rec.csv}"},
       "--output={rec.csv} is the same file as the recording {rec.csv}: it "
       "would be overwritten"},
      {{"--output={link.csv}", "{rec.csv}"},
       "--output={link.csv} is the same file as the recording {rec.csv}: it "
       "would be overwritten"},
      {{"--svg={hard.csv}", "{rec.csv}"},
       "--svg={hard.csv} is the same file as the recording {rec.csv}: it "
       "would be overwritten"},
      {{"--truth={gt.txt}", "--metrics-json={gt.txt}", "{rec.csv}"},
       "--metrics-json={gt.txt} is the same file as --truth={gt.txt}: it "
       "would be overwritten"},
      {{"--output={new.csv}", "--svg={sub/../new.csv}", "{rec.csv}"},
       "--svg={sub/../new.csv} is the same file as --output={new.csv}: one "
       "would be lost"},
      {{"--generate={new.csv}", "--write-truth={dangling.txt}"},
       "--write-truth={dangling.txt} is the same file as --generate={new.csv}: "
       "one would be lost"},
  };
  ScratchDir scratch;
  replay_test::writeText(scratch.file("rec.csv"),
                         replay_test::readText(EXAMPLE_RECORDING));
  replay_test::writeText(scratch.file("gt.txt"),
                         replay_test::readText(EXAMPLE_GROUND_TRUTH));
  // The target is relative and is resolved from the directory of the link, so it reaches the copy
  // of the recording beside it.
  std::filesystem::create_symlink("rec.csv", scratch.file("link.csv"));
  // A hard link is a second name for the same file. Comparing paths cannot reveal it, even after
  // links are resolved.
  std::filesystem::create_hard_link(scratch.file("rec.csv"),
                                    scratch.file("hard.csv"));
  // Has to exist for "sub/../new.csv" to be a valid path to new.csv.
  std::filesystem::create_directory(scratch.file("sub"));
  // Points to a file that does not exist yet. The tool has to notice that writing through the link
  // would create the very file named by --generate.
  std::filesystem::create_symlink("new.csv", scratch.file("dangling.txt"));
  // Taken once for all cases, names and contents together, because no case may change anything,
  // not even by creating new.csv.
  const std::map<std::string, std::string> before = tool_test::filesIn(scratch);
  for (const Case &c : cases) {
    std::vector<std::string> arguments;
    for (const std::string &argument : c.arguments) {
      arguments.push_back(tool_test::inScratch(scratch, argument));
    }
    const replay_test::ToolRun run = runTool(scratch, arguments);
    EXPECT_EQ(run.exitCode, 2) << c.message;
    EXPECT_EQ(run.err,
              "hwtracker-replay: " + tool_test::inScratch(scratch, c.message) +
                  "\nTry 'hwtracker-replay --help' for more "
                  "information.\n");
    // Checked after each case, so the message names the one that touched a file.
    EXPECT_EQ(tool_test::filesIn(scratch), before) << c.message;
  }
}

} // namespace
