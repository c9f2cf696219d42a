// hwtracker-tune: the same search gives the same table on any number of
// threads and in shares merged afterwards, finds settings that beat the
// defaults on a scene with known truth, and its best command line replays
// to the figure it reports.
#include <stdint.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "compact_recording.h"
#include "replay_test_support.h"
#include "search_space.h"

namespace {

using replay_test::runTool;
using replay_test::ScratchDir;

// Takes the arguments by value, so the option added in front does not show up in the caller's
// vector, which some tests go on using after the run.
replay_test::ToolRun runTune(const ScratchDir &scratch,
                             std::vector<std::string> arguments) {
  // Several tests compare standard error with an exact message, so progress output must stay out
  // of it.
  arguments.insert(arguments.begin(), "--no-progress");
  return runTool(scratch, arguments, TUNE_TOOL);
}

// A generated scene and its truth in the scratch directory.
struct Scene {
  std::string recording;
  std::string truth;
};

// The file names depend on the seed alone, so two scenes in one scratch directory need different
// seeds or the second overwrites the first. The replay tool itself writes both files, and a failed
// run is recorded here without stopping the caller.
Scene generatedScene(const ScratchDir &scratch, int seed, int frames) {
  Scene scene{scratch.file("scene" + std::to_string(seed) + ".csv"),
              scratch.file("scene" + std::to_string(seed) + ".gt.txt")};
  const replay_test::ToolRun run = runTool(
      scratch,
      {"--generate", scene.recording, "--seed=" + std::to_string(seed),
       "--frames=" + std::to_string(frames), "--write-truth", scene.truth});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return scene;
}

// Spans 5 hold counts (0, 2, 4, 6, 8), 3 delay counts, 3 ratios (1.2, 1.5, 1.8) and 2 status sets:
// 5 * 3 * 3 * 2 = 90 points, the number the share test looks for. Change a range here and that
// text must change too.
std::vector<std::string> searchOf(const Scene &a, const Scene &b) {
  return {"-p",        "hold-count=0:8:2",
          "-p",        "delay-count=0,1,3",
          "-p",        "link-ratio-max=1.2:1.8:0.3",
          "-p",        "statuses=consist,consist+lost_hw+lost_sw",
          a.recording, a.truth,
          b.recording, b.truth};
}

// Runs each search twice, differing only in the thread count and the points file, and compares the
// table and the points byte for byte. Any dependence on the order in which threads finish would
// show up as a difference.
TEST(Tune, GivesTheSameTableOnOneThreadAndOnAll) {
  ScratchDir scratch;
  const Scene a = generatedScene(scratch, 2, 240);
  const Scene b = generatedScene(scratch, 3, 240);
  // hardware_concurrency() may return 0 when the count is unknown, and may be 1 on a small
  // machine; at least four threads keep the comparison meaningful.
  const unsigned all = std::max(4u, std::thread::hardware_concurrency());
  // The first round is the plain grid, the second a random draw with a fixed seed. The link-move
  // range has no step, which a grid refuses, so it can only be added to the random round.
  for (const std::vector<std::string> &extra :
       {std::vector<std::string>{},
        std::vector<std::string>{"--random=40", "--seed=9", "-p",
                                 "link-move=0.5:2"}}) {
    std::vector<std::string> one = searchOf(a, b);
    one.insert(one.begin(), extra.begin(), extra.end());
    // Copied before the thread options go in, so both runs share the same search arguments.
    std::vector<std::string> many = one;
    one.insert(one.begin(), {"-j", "1", "--points", scratch.file("one.csv")});
    many.insert(many.begin(), {"-j", std::to_string(all), "--points",
                               scratch.file("many.csv")});
    const replay_test::ToolRun single = runTune(scratch, one);
    const replay_test::ToolRun parallel = runTune(scratch, many);
    ASSERT_EQ(single.exitCode, 0) << single.err;
    ASSERT_EQ(parallel.exitCode, 0) << parallel.err;
    EXPECT_EQ(single.out, parallel.out);
    EXPECT_EQ(replay_test::readText(scratch.file("one.csv")),
              replay_test::readText(scratch.file("many.csv")));
    EXPECT_NE(single.out.find("over 2 recordings"), std::string::npos)
        << single.out;
  }
}

// The full-precision figure of a point in a points file.
double figureOf(const std::string &points, const std::string &point,
                const std::string &figure) {
  std::istringstream lines(points);
  std::string line;
  // Two lines describing the run come before the column names, so the third line read is the CSV
  // header.
  std::getline(lines, line); // the search
  std::getline(lines, line); // the replay
  std::getline(lines, line);
  std::vector<std::string> header;
  std::istringstream names(line);
  for (std::string name; std::getline(names, name, ',');) {
    header.push_back(name);
  }
  // A name that is not in the header gives the index one past its end; the bounds check below then
  // matches no row of the header's length, and the lookup ends in the failure at the bottom.
  const size_t column =
      std::find(header.begin(), header.end(), figure) - header.begin();
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream values(line);
    for (std::string value; std::getline(values, value, ',');) {
      fields.push_back(value);
    }
    if (fields[0] == point && column < fields.size()) {
      return std::stod(fields[column]);
    }
  }
  // ADD_FAILURE does not leave the test, so a value is still needed; -1 lies outside the range of
  // a real figure.
  ADD_FAILURE() << "no point " << point << " with " << figure;
  return -1.0;
}

// Follows the result the way a user would: read the best settings from the printed command, run
// that command with the replay tool, and check that its figure beats the defaults and agrees with
// the top row of the table.
TEST(Tune, FindsSettingsThatBeatTheDefaultsAndPrintsThemAsACommand) {
  ScratchDir scratch;
  const Scene scene = generatedScene(scratch, 5, 500);
  const std::string points = scratch.file("points.csv");
  const replay_test::ToolRun run =
      runTune(scratch, {"--objective=idf1", "-p", "hold-count=0:10:1", "-p",
                        "delay-count=0:3", "--points", points, "--top=3",
                        scene.recording, scene.truth});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string csv = replay_test::readText(points);
  const double defaults = figureOf(csv, "defaults", "IDF1");

  // The best point, from the command line the table ends with.
  const size_t intro = run.out.find("Best settings (IDF1 +");
  // The search starts at the introduction, so an earlier mention of hwtracker-replay in the output
  // cannot be taken for the command.
  ASSERT_NE(intro, std::string::npos) << run.out;
  const size_t start = run.out.find("  hwtracker-replay ", intro);
  ASSERT_NE(start, std::string::npos) << run.out;
  // Only the one line is cut out, without its newline. It is split at white space and not by a
  // shell, so quotes would stay part of a word; the two path checks below would then fail.
  std::istringstream command(
      run.out.substr(start, run.out.find('\n', start) - start));
  std::vector<std::string> arguments;
  std::string word;
  command >> word; // the tool's name
  while (command >> word) {
    arguments.push_back(word);
  }
  // Guards the indexing from the end: there must be at least one setting besides the truth option
  // and the recording.
  ASSERT_GE(arguments.size(), 3u);
  EXPECT_EQ(arguments.back(), scene.recording);
  EXPECT_EQ(arguments[arguments.size() - 2], "--truth=" + scene.truth);

  // Replayed, it gives the figure the search reported for its best point.
  const std::string json = scratch.file("best.json");
  // The added options go in front, leaving the settings and the recording in the order the tool
  // printed them.
  arguments.insert(arguments.begin(), {"-f", "none", "--metrics-json", json});
  const replay_test::ToolRun replayed = runTool(scratch, arguments);
  ASSERT_EQ(replayed.exitCode, 0) << replayed.err;
  const std::string figures = replay_test::readText(json);
  const size_t idf1 = figures.find("\"IDF1\": ");
  ASSERT_NE(idf1, std::string::npos) << figures;
  // Skips the 8 characters of the key, its quotes, the colon and the space; stod then stops at the
  // first character that is not part of the number.
  const double best = std::stod(figures.substr(idf1 + 8));
  // Figures here are fractions of one, so the margin asks for a gain of more than half a
  // percentage point, not just a rounding difference.
  EXPECT_GT(best, defaults + 0.005) << run.out;

  // And that is the first row of the ranking.
  std::istringstream table(run.out);
  std::string line;
  // The first two lines are headings; the third one read is the row ranked first.
  std::getline(table, line);
  std::getline(table, line);
  std::getline(table, line);
  std::istringstream first(line);
  std::string rank;
  double shown = 0.0;
  first >> rank >> shown;
  EXPECT_EQ(rank, "1");
  // The table shows percentages, hence the factor of 100. The tolerance is half a unit in the
  // third decimal, enough for a figure rounded there.
  EXPECT_NEAR(shown, best * 100.0, 0.0005) << line;
}

// Splits one search into three shares, merges them, and expects the same output and points file as
// the undivided run. The merge is given only the share files, so they must carry everything the
// table needs.
TEST(Tune, SharesMergedGiveTheWholeSearch) {
  ScratchDir scratch;
  const Scene a = generatedScene(scratch, 6, 200);
  const Scene b = generatedScene(scratch, 7, 200);
  std::vector<std::string> whole = searchOf(a, b);
  whole.insert(whole.begin(), {"--points", scratch.file("whole.csv")});
  const replay_test::ToolRun all = runTune(scratch, whole);
  ASSERT_EQ(all.exitCode, 0) << all.err;

  std::vector<std::string> merge = {"--merge", "--points",
                                    scratch.file("merged.csv")};
  // Counting down puts share 3 at merge[3], share 2 at merge[4] and share 1 at merge[5], after the
  // three leading arguments. The error cases below rely on these positions.
  for (int k = 3; k >= 1; --k) { // in any order
    const std::string share =
        scratch.file("share" + std::to_string(k) + ".csv");
    std::vector<std::string> arguments = searchOf(a, b);
    arguments.insert(arguments.begin(), {"--shard=" + std::to_string(k) + "/3",
                                         "--points", share});
    const replay_test::ToolRun run = runTune(scratch, arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Each share reports the size of the whole search, 90 points, and not just its own part.
    EXPECT_NE(run.out.find("(share " + std::to_string(k) +
                           " of 3, 90 points "
                           "in all)"),
              std::string::npos)
        << run.out;
    merge.push_back(share);
  }
  const replay_test::ToolRun merged = runTune(scratch, merge);
  ASSERT_EQ(merged.exitCode, 0) << merged.err;
  EXPECT_EQ(merged.out, all.out);
  EXPECT_EQ(replay_test::readText(scratch.file("merged.csv")),
            replay_test::readText(scratch.file("whole.csv")));

  // A missing share, or one twice, is named.
  const replay_test::ToolRun missing =
      runTune(scratch, {"--merge", merge[3], merge[4]});
  // Shares 3 and 2 alone leave out share 1, and the message names exactly that one.
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "hwtracker-tune: share 1 of 3 is missing\n");
  const replay_test::ToolRun twice =
      runTune(scratch, {"--merge", merge[3], merge[4], merge[4]});
  // Share 1 is missing here as well, but the repeated file is what gets reported, together with
  // its path.
  EXPECT_EQ(twice.exitCode, 1);
  EXPECT_EQ(twice.err,
            "hwtracker-tune: " + merge[4] + ": share 2 of 3 again\n");
}

TEST(Tune, NamesWhatIsWrongWithASearch) {
  ScratchDir scratch;
  const Scene scene = generatedScene(scratch, 2, 50);
  // An empty message means that only the exit code and the empty standard output are checked. Code
  // 2 goes with arguments rejected as they are read, code 1 with a search that reads well but
  // cannot be run as a grid.
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
    int exitCode;
  } const cases[] = {
      {{"-p", "hold=1,2", scene.recording, scene.truth},
       "--param: parameter \"hold=1,2\": unknown parameter \"hold\" (known: "
       "hold-count, delay-count, angle-diff, link-move, link-ratio-min, "
       "link-ratio-max, link-angle, sw-good, sw-new, sw-tracking, "
       "strict-good, strict-new, strict-tracking, statuses)",
       2},
      {{"-p", "hold-count=1.5", scene.recording, scene.truth},
       "--param: parameter \"hold-count=1.5\": \"1.5\" is not a value of "
       "hold-count",
       2},
      {{"-p", "statuses=consist+gone", scene.recording, scene.truth},
       "--param: parameter \"statuses=consist+gone\": \"consist+gone\" is "
       "not a value of statuses",
       2},
      {{"-p", "link-move=0.5:2", scene.recording, scene.truth},
       "a grid needs a step for link-move (LOW:HIGH:STEP)",
       1},
      {{"--seed=18446744073709551616", "-p", "hold-count=1", scene.recording,
        scene.truth},
       "--seed: 18446744073709551616 does not fit in 64 bits",
       2},
      {{"-p", "hold-count=1", scene.recording, scene.truth, "-j"},
       "--threads needs a value",
       2},
      {{"-p", "hold-count=1", scene.recording}, "", 2},
      {{"--objective=speed", "-p", "hold-count=1", scene.recording,
        scene.truth},
       "",
       2},
  };
  for (const Case &c : cases) {
    const replay_test::ToolRun run = runTune(scratch, c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    // A refused search must print nothing to standard output, where a script would expect the
    // table.
    EXPECT_EQ(run.out, "");
    if (!c.message.empty()) {
      // rfind with position 0 can only match at the start, so this is a prefix test: more text may
      // follow the first line of the message.
      EXPECT_EQ(run.err.rfind("hwtracker-tune: " + c.message + "\n", 0), 0u)
          << run.err;
    }
  }
  // A space file reads as the same options, and a bad line is named.
  const std::string space = scratch.file("space.txt");
  // The file mixes a comment, spaces around the equals sign and a blank line, none of which may
  // change the search.
  replay_test::writeText(space, "# the hold\nhold-count = 1:3\n\n"
                                "statuses=consist,consist+lost_hw\n");
  const replay_test::ToolRun fromFile =
      runTune(scratch, {"--space", space, scene.recording, scene.truth});
  const replay_test::ToolRun fromOptions =
      runTune(scratch,
              {"-p", "hold-count=1:3", "-p", "statuses=consist,consist+lost_hw",
               scene.recording, scene.truth});
  ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
  EXPECT_EQ(fromFile.out, fromOptions.out);
  replay_test::writeText(space, "hold-count=1:3\n# fine\nhold=2\n");
  const replay_test::ToolRun badLine =
      runTune(scratch, {"--space", space, scene.recording, scene.truth});
  EXPECT_EQ(badLine.exitCode, 1);
  EXPECT_EQ(badLine.err.rfind("hwtracker-tune: " + space +
                                  ":3: parameter \"hold=2\": unknown parameter",
                              0),
            0u)
      << badLine.err;

  // A value the tracker refuses counts that point as refused, not the run.
  const replay_test::ToolRun refused =
      runTune(scratch, {"-p", "hold-count=-1,2", scene.recording, scene.truth});
  // One of the two settings is refused, yet the run succeeds with the other; point 0 is the -1,
  // the first value listed.
  EXPECT_EQ(refused.exitCode, 0) << refused.err;
  EXPECT_NE(refused.out.find("Best 1 of 2 settings by HOTA over 1 recording, "
                             "1 refused by the tracker"),
            std::string::npos)
      << refused.out;
  EXPECT_NE(refused.out.find("Refused, for example point 0: --hold-count -1: "
                             "the tracker rejected the value"),
            std::string::npos)
      << refused.out;
}

// Packs a recording and reads it back through CompactFrames. Frame 1 carries fresh detections and
// frame 3 a reset with held re-checks, so both kinds of content have to survive the round trip.
TEST(TuneCompactRecording, KeepsEveryFrameWithItsHeldAnswers) {
  replay::Recording recording;
  recording.name = "memory";
  recording.firstFrame = 1;
  recording.lastFrame = 4;
  replay::RecordedFrame first;
  first.number = 1;
  first.hardware.resize(2);
  first.hardware[0].face = {0, 9, 0, 0, 80, 100, 100};
  first.hardware[0].hasFilterConf = true;
  first.hardware[0].filterConf = 900;
  first.hardware[1].face = {1, 4, 0, 0, 60, 300, 100};
  first.supplementary.resize(1);
  first.supplementary[0].face = {0, 700, 1, 0, 70, 500, 90};
  replay::RecordedFrame held;
  held.number = 3;
  held.resetRequested = true;
  held.heldRechecks.resize(2);
  held.heldRechecks[0].face = {-1, 702, 0, 0, 80, 100, 100};
  held.heldRechecks[0].hasFilterConf = true;
  // An answer of 0 with the flag set must stay distinct from no answer at all.
  held.heldRechecks[0].filterConf = 0;
  held.heldRechecks[1].face = {-1, 650, 0, 0, 60, 300, 100};
  held.heldRechecks[1].hasFilterConf = true;
  held.heldRechecks[1].filterConf = 760;
  recording.frames = {first, held};

  const tune::CompactRecording compact =
      tune::CompactRecording::fromRecording(recording);
  tune::CompactFrames frames(compact);
  std::vector<replay::RecordedFrame> read;
  while (const replay::RecordedFrame *frame = frames.next()) {
    // Each frame is copied before the next call, so the checks do not depend on how long the
    // returned pointer stays valid.
    read.push_back(*frame);
  }
  // Frames 1 and 3 come back as stored. Frame 2 has no entry and is not made up, while frame 4,
  // the recording's last, appears without content to mark where it ends.
  ASSERT_EQ(read.size(), 3u); // the last frame is bound by an empty entry
  EXPECT_TRUE(read[0] == first);
  EXPECT_TRUE(read[1] == held);
  EXPECT_EQ(read[2].number, 4);
  EXPECT_TRUE(read[2].heldRechecks.empty());
}

// Adding a float step again and again would gather rounding error, so each value is compared
// exactly with the float nearest its decimal.
TEST(TuneSpace, GridValuesAreTheFloatsNearestEachStep) {
  const tune::ParameterRange range = tune::parseRange("link-move=0.6:1.6:0.2");
  ASSERT_EQ(range.values.size(), 6u);
  const double expected[] = {0.6, 0.8, 1.0, 1.2, 1.4, 1.6};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(range.values[i], static_cast<float>(expected[i])) << i;
    // to_string gives six decimals, as in 0.600000; three characters leave 0.6, and for 1.0 a
    // single one leaves 1, the short form expected of formatValue.
    EXPECT_EQ(tune::formatValue(*range.parameter, range.values[i]),
              std::to_string(expected[i]).substr(0, i == 2 ? 1 : 3));
  }
  const tune::ParameterRange statuses =
      tune::parseRange("statuses=consist,consist+lost_hw");
  // Status sets are held in the same list of values as numbers are, so formatting has to turn an
  // entry back into its names.
  EXPECT_EQ(tune::formatValue(*statuses.parameter, statuses.values[1]),
            "consist+lost_hw");
}

} // namespace
