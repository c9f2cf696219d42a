// hwtracker-tune at its limits: values converted only by their own
// parameter's type, the memory a search may take refused before it is
// taken, a share that makes only its own points, a merge that refuses
// shares of another search, and threads that cannot start.
#include <stdint.h>
#include <sys/resource.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "input_error.h"
#include "replay_test_support.h"
#include "search.h"
#include "search_space.h"
#include "tune_test_support.h"

namespace {

using replay_test::runTool;
using replay_test::ScratchDir;

using tune_test::generatedScene;
using tune_test::runTune;
using tune_test::Scene;

// The lines of a points file that are points (the defaults too).
std::vector<std::string> pointLines(const std::string &points) {
  std::istringstream lines(points);
  std::vector<std::string> found;
  bool header = false;
  for (std::string line; std::getline(lines, line);) {
    // For an empty line, line[0] is the terminating null character, so a blank line is not taken
    // for a comment: it would count as the header, or after the header as a point.
    if (line[0] == '#') {
      continue;
    }
    if (header) {
      found.push_back(line);
    }
    // Reached by the first line that is no comment, the column header, which is therefore left
    // out. The defaults row comes after it and is kept, so a share of 5 points gives 6 lines here.
    header = true;
  }
  return found;
}

// Each bound and the step of a real range are checked on their own, even where the values would
// fit. In "0:1:1e39" the one grid value would be 0, yet the step is refused. The float limit is
// where rounding would give infinity: 3.4028236e38 is past the halfway point of about
// 3.40282357e38 above the largest float, while 3.40282347e+38, accepted further down, still rounds
// to the largest float. The whole-number cases lie just or far outside -2147483648..2147483647.
TEST(TuneSpace, RefusesValuesBeyondTheirParametersType) {
  struct Case {
    const char *range;
    const char *message; // the end of the message
  } const cases[] = {
      {"link-tolerance.move=3.3e38:3.5e38:0.1e38",
       "\"3.5e38\" is beyond the largest float, so no value of "
       "link-tolerance.move"},
      {"link-tolerance.move=-3.5e38:0",
       "\"-3.5e38\" is beyond the largest float, so "
       "no value of link-tolerance.move"},
      {"link-tolerance.ratio-min=0:1:1e39",
       "\"1e39\" is beyond the largest float, so "
       "no value of link-tolerance.ratio-min"},
      {"link-tolerance.move=3.5e38",
       "\"3.5e38\" is not a value of link-tolerance.move"},
      {"link-tolerance.move=0:3.4028236e38",
       "\"3.4028236e38\" is beyond the largest "
       "float, so no value of link-tolerance.move"},
      {"hold-count=3000000000", "\"3000000000\" is not a value of hold-count"},
      {"hold-count=0:3000000000",
       "\"3000000000\" is not a value of hold-count"},
      {"sw-thresholds.good=-2147483649:0",
       "\"-2147483649\" is not a value of sw-thresholds.good"},
  };
  for (const Case &c : cases) {
    // The failure after parseRange is reached only when nothing was thrown. An exception of
    // another type is not caught here and fails the test through the framework, so the kind of
    // error is checked as well as its text.
    try {
      tune::parseRange(c.range);
      ADD_FAILURE() << c.range << " was accepted";
    } catch (const cli::InputError &error) {
      const std::string message = error.what();
      // The whole message is compared, not just its start: the prefix quotes the entire range
      // text, and the case's message quotes the single number within it that is wrong.
      EXPECT_EQ(message,
                "parameter " + cli::quotedText(c.range) + ": " + c.message)
          << c.range;
    }
  }
  // Up to the largest float every value is one, and prints as one.
  // The largest float as it prints (3.40282347e+38, just above it) too.
  for (const char *text :
       {"link-tolerance.move=3.3e38:3.4028234e38:0.01e38",
        "link-tolerance.move=3.3e38:3.4e38",
        "link-tolerance.move=2.3e30:3.40282341e38",
        "link-tolerance.move=0:3.40282347e+38",
        "link-tolerance.move=3.40282347e+38,-3.40282347e+38"}) {
    // Ranges without a step are continuous, so what their values hold is up to parseRange; the
    // loop below checks whatever is there. The list of two values covers the largest float with
    // both signs.
    const tune::ParameterRange range = tune::parseRange(text);
    for (const double value : range.values) {
      EXPECT_TRUE(std::isfinite(static_cast<float>(value))) << text;
      const std::string shown = tune::formatValue(*range.parameter, value);
      double read = 0.0;
      EXPECT_TRUE(tune::parseValue(*range.parameter, shown, &read)) << shown;
      // Exact equality holds because a real value was rounded to float when it was parsed: the
      // text has to lead back to the same float, and a float widens to double without loss.
      EXPECT_EQ(read, value) << shown;
    }
  }
}

// The same number can be good for one parameter and bad for another. 3e9 is an ordinary float for
// link-tolerance.move, but exceeds the largest 32-bit integer, 2147483647, so hold-count must
// refuse it. A conversion picked by anything other than the parameter's own kind would fail one of
// the two halves of this test.
TEST(TuneSpace, ConvertsEachValueByItsOwnParametersType) {
  tune::SearchSpace space;
  space.ranges = {tune::parseRange("link-tolerance.move=3e9"),
                  tune::parseRange("hold-count=2147483647"),
                  tune::parseRange("mot-statuses=consist,lost_hw")};
  const tune::TrackerDefaults defaults = tune::readTrackerDefaults(4);
  const tune::PointSettings settings =
      tune::settingsOf(space, space.gridPoint(0), defaults, 4);
  ASSERT_TRUE(settings.tuning.linkTolerance.has_value());
  // 3e9 is exactly representable as a float (5859375 x 2^9), so the comparison needs no tolerance.
  EXPECT_EQ(settings.tuning.linkTolerance->moveDist, 3e9f);
  // A point holds doubles, and a double holds each 32-bit integer exactly, so the largest one
  // comes through the point unchanged.
  EXPECT_EQ(settings.tuning.holdCount, INT32_MAX);
  // A value that is not one of its parameter's (from elsewhere than a
  // parsed range) is refused, never cast.
  struct Case {
    size_t parameter;
    // The first number is the position in the space: 0 is the link distance, 1 the hold count, 2
    // the statuses. Casting an out-of-range double or a NaN to an integer is undefined behavior in
    // C++, so settingsOf has to check before it converts.
    double value;
  } const bad[] = {{1, 3e9},  {1, -3e9},     {1, 1.5}, {1, NAN},
                   {0, 1e39}, {0, INFINITY}, {2, -1.0}};
  for (const Case &c : bad) {
    // Each case starts again from the valid point, so the one replaced value is the only possible
    // reason for the exception.
    tune::Point point = space.gridPoint(0);
    point[c.parameter] = c.value;
    EXPECT_THROW(tune::settingsOf(space, point, defaults, 4), cli::InputError)
        << c.parameter << " " << c.value;
  }
}

// Shares depend on this property: separate processes each compute only some indices, so a point
// may not depend on how many were drawn before it. A generator that carried its state from one
// point to the next would break it.
TEST(TuneSpace, EveryPointIsFoundFromItsNumberAlone) {
  tune::SearchSpace space;
  space.ranges = {tune::parseRange("hold-count=0:4"),
                  tune::parseRange("link-tolerance.move=0.5:2"),
                  tune::parseRange("mot-statuses=consist;consist,lost_hw")};
  // A random search draws the same points one by one as all at once.
  const std::vector<tune::Point> drawn = space.random(50, 7);
  for (int64_t i = 0; i < 50; ++i) {
    EXPECT_EQ(space.randomPoint(i, 7), drawn[static_cast<size_t>(i)]) << i;
  }
  EXPECT_NE(space.randomPoint(0, 7), space.randomPoint(0, 8));
  // The grid: the first parameter slowest, the last fastest.
  space.ranges[1] = tune::parseRange("link-tolerance.move=0.5,1");
  // 5 hold counts x 2 distances x 2 status sets. An index splits by these sizes: 19 = 4 x 4 + 1 x
  // 2 + 1, which is the last value of each range, and 2 = 0 x 4 + 1 x 2 + 0, which moves only the
  // distance.
  ASSERT_EQ(space.gridSize(1000), 20);
  EXPECT_EQ(space.gridPoint(0),
            (tune::Point{0, 0.5, space.ranges[2].values[0]}));
  EXPECT_EQ(space.gridPoint(1),
            (tune::Point{0, 0.5, space.ranges[2].values[1]}));
  EXPECT_EQ(space.gridPoint(2), (tune::Point{0, 1, space.ranges[2].values[0]}));
  EXPECT_EQ(space.gridPoint(19),
            (tune::Point{4, 1, space.ranges[2].values[1]}));
}

TEST(TuneSearch, AThreadThatCannotStartStopsTheSearchCleanly) {
  ScratchDir scratch;
  const Scene scene = generatedScene(scratch, 4, 30);
  std::vector<tune::ScoredRecording> inputs;
  inputs.push_back({tune::CompactRecording::read(
                        scene.recording, recording::InputFormat::Auto,
                        recording::MotConfRange{}, recording::ReadLimits{}),
                    metrics::readTruthFile(scene.truth)});
  const tune::TrackerDefaults defaults = tune::readTrackerDefaults(35);
  // Counts the calls to the thread starter, which stands in for creating threads. The first two
  // calls start real threads and the third throws, so the search has to deal with workers that are
  // already running. It must join them before its exception leaves, since destroying a joinable
  // std::thread ends the process.
  int started = 0;
  int64_t scored = 0;
  try {
    tune::runSearch(
        100,
        [&](int64_t) {
          // With an empty space and an empty point nothing is overridden, so all 100 points are
          // scored with the defaults. What matters is how many points there are, not what they
          // contain.
          return tune::settingsOf(tune::SearchSpace{}, {}, defaults, 35);
        },
        inputs, tune::RunSettings{}, 35, 4,
        [&](int64_t, const tune::SettingScore &) { ++scored; }, nullptr,
        [&](std::function<void()> body) {
          if (++started == 3) {
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again),
                "cannot start");
          }
          return std::thread(std::move(body));
        });
    ADD_FAILURE() << "the search went on without its third thread";
  } catch (const cli::InputError &error) {
    // Only the start is compared, because std::system_error appends the system's own description
    // of the error code, and that wording differs between platforms.
    EXPECT_EQ(std::string(error.what())
                  .rfind("cannot start search thread 3 "
                         "of 4 (cannot start: ",
                         0),
              0u)
        << error.what();
  }
  // Some points may have been scored by the two running threads before the failure, so the exact
  // number is open; what must not happen is that all 100 are finished.
  EXPECT_LT(scored, 100);
}

TEST(Tune, RefusesASearchBeyondItsLimitsBeforeItStarts) {
  ScratchDir scratch;
  const Scene scene = generatedScene(scratch, 2, 10);
  // Enough points for a 1 MiB limit to refuse a merge of them.
  const std::string points = scratch.file("points.csv");
  const replay_test::ToolRun many =
      runTune(scratch, {"-p", "hold-count=0:1999", "--points", points,
                        scene.recording, scene.truth});
  ASSERT_EQ(many.exitCode, 0) << many.err;
  // The memory named depends on the machine's sizes: the message is
  // checked up to it, and from it on.
  const std::string refused = " MiB, more than --max-memory=1 MiB: search it "
                              "in shares (--shard=K/N) or raise --max-memory";
  // The limits apply in two steps, first the number of points and then their memory. 50,000,000
  // random points are exactly the largest number allowed, so that case passes the count and is
  // refused for its memory, while 2147483647 is refused by the count. Two ranges of 10,000 values
  // make 100,000,000 combinations, twice the limit. A share is charged for its own points only:
  // half of 10,000 is 5,000.
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
    std::string rest = ""; // later in the message
  } const cases[] = {
      {{"--max-memory=1", "-p", "hold-count=0:9999", scene.recording,
        scene.truth},
       "the search keeps 10000 points, which takes about ",
       refused},
      {{"--max-memory=1", "--shard=1/2", "--points", scratch.file("s.csv"),
        "-p", "hold-count=0:9999", scene.recording, scene.truth},
       "the search keeps 5000 points of its share, which takes about ",
       refused},
      {{"--random=2147483647", "-p", "link-tolerance.move=0.5:2",
        scene.recording, scene.truth},
       "--random: more than 50000000 points"},
      {{"--random=50000000", "-p", "link-tolerance.move=0.5:2", scene.recording,
        scene.truth},
       "the search keeps 50000000 points, which takes about"},
      {{"-p", "hold-count=0:9999", "-p", "delay-count=0:9999", scene.recording,
        scene.truth},
       "the grid has more than 50000000 points"},
      {{"--merge", "--max-memory=1", points}, points + ":"},
  };
  for (const Case &c : cases) {
    const replay_test::ToolRun run = runTune(scratch, c.arguments);
    EXPECT_EQ(run.exitCode, 1) << c.arguments[0] << run.err;
    // Nothing on standard output shows that the refusal comes before a table is begun.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("hwtracker-tune: " + c.message, 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.rest), std::string::npos) << run.err;
  }
  // The loop could check only that the error starts with the file's name, since what follows
  // depends on the point at which the limit is reached. The fixed part of that message is looked
  // for here.
  const replay_test::ToolRun merge =
      runTune(scratch, {"--merge", "--max-memory=1", points});
  EXPECT_NE(merge.err.find("points, more than the memory limit holds"),
            std::string::npos)
      << merge.err;
  // More threads than cores are the cores, and said so.
  const replay_test::ToolRun wide =
      runTune(scratch, {"-j", "100000", "-p", "hold-count=1:3", scene.recording,
                        scene.truth});
  ASSERT_EQ(wide.exitCode, 0) << wide.err;
  EXPECT_EQ(
      wide.err.rfind("hwtracker-tune: --threads=100000 is more than the ", 0),
      0u)
      << wide.err;
  const replay_test::ToolRun one =
      runTune(scratch, {"-j", "1", "-p", "hold-count=1:3", scene.recording,
                        scene.truth});
  EXPECT_EQ(wide.out, one.out);
}

TEST(Tune, AShareOfAHugeGridMakesOnlyItsOwnPoints) {
  ScratchDir scratch;
  const Scene scene = generatedScene(scratch, 2, 10);
  const std::string share = scratch.file("share.csv");
  // 50,000,000 points in all, 5 in this share.
  const replay_test::ToolRun run =
      runTune(scratch, {"-p", "hold-count=0:9999", "-p", "delay-count=0:4999",
                        "--shard=3/10000000", "--points", share,
                        scene.recording, scene.truth});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines =
      pointLines(replay_test::readText(share));
  // Six lines: the defaults come first, so lines[1] is the first point of the share.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1].rfind("2,0,2,", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("10000002,2000,2,", 0), 0u) << lines[2];
  EXPECT_EQ(lines[5].rfind("40000002,8000,2,", 0), 0u) << lines[5];
  // Far less memory than a list of every point of the grid would take.
  struct rusage usage;
  // RUSAGE_CHILDREN reports the largest resident size among the children already waited for,
  // including those of tests run earlier in this process. On Linux the unit is KiB, so the bound
  // is 512 MiB; the doubles of 50,000,000 points with two values each would alone take 800 MB.
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 512 * 1024) << "KiB at most in a child";
}

TEST(Tune, MergeRefusesSharesOfAnotherSearch) {
  ScratchDir scratch;
  const Scene a = generatedScene(scratch, 6, 40);
  const Scene b = generatedScene(scratch, 7, 40);
  const Scene third = generatedScene(scratch, 8, 40);
  auto share = [&](const std::string &name, int k,
                   std::vector<std::string> arguments) {
    const std::string path = scratch.file(name + std::to_string(k) + ".csv");
    // The options go in front, so the recordings and truths stay in pairs at the end whatever the
    // caller passes.
    arguments.insert(arguments.begin(),
                     {"--shard=" + std::to_string(k) + "/2", "--points", path});
    const replay_test::ToolRun run = runTune(scratch, arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return path;
  };
  const std::vector<std::string> base = {"--random=6",
                                         "-p",
                                         "hold-count=0:4",
                                         "-p",
                                         "link-tolerance.move=0.5:2",
                                         a.recording,
                                         a.truth,
                                         b.recording,
                                         b.truth};
  const std::string first = share("base", 1, base);
  std::vector<std::string> range = base;
  // Each variant differs from base in one respect, set by position: 2 is the hold-count range, 7
  // the second recording and 8 its truth. Inserting or removing an argument in base moves these
  // positions.
  range[2] = "hold-count=0:5";
  std::vector<std::string> seed = base;
  seed.insert(seed.begin(), "--random-seed=2");
  std::vector<std::string> grid = base;
  // Without its --random option the search is a grid. Erasing that first element moves the rest
  // down by one, so the link range is now at 3 and not 4; it becomes a list because a grid cannot
  // use a range without a step.
  grid.erase(grid.begin());
  grid[3] = "link-tolerance.move=0.5,2";
  std::vector<std::string> recording = base;
  recording[7] = third.recording;
  std::vector<std::string> truth = base;
  truth[8] = third.truth;
  std::vector<std::string> fewer(base.begin(), base.end() - 2);
  struct Case {
    std::vector<std::string> arguments;
    std::string difference;
  } const cases[] = {
      {range, "parameter hold-count: 0,1,2,3,4,5 here, 0,1,2,3,4 in " + first},
      {seed, "search: random 6 seed 2 here, random 6 seed 1 in " + first},
      {grid, "search: grid here, random 6 seed 1 in " + first},
      {recording, "recording 2: bytes="},
      {truth, "truth 2: bytes="},
      {fewer, "recording 2: none here, bytes="},
  };
  int n = 0;
  for (const Case &c : cases) {
    const std::string other =
        share("other" + std::to_string(n++), 2, c.arguments);
    const replay_test::ToolRun merged =
        runTune(scratch, {"--merge", first, other});
    EXPECT_EQ(merged.exitCode, 1) << c.difference;
    EXPECT_EQ(merged.out, "");
    // The file named as the stranger is the later one on the command line, compared with the
    // first. The text is matched as a prefix, as the byte counts after "bytes=" depend on the
    // generated scenes.
    EXPECT_EQ(merged.err.rfind("hwtracker-tune: " + other +
                                   ": a share of another search than " + first +
                                   ": " + c.difference,
                               0),
              0u)
        << merged.err;
  }
  // The same search merges, and gives what one whole run gives.
  const std::string second = share("base", 2, base);
  const std::string mergedPath = scratch.file("merged.csv");
  // The shares are given in reverse order on purpose: the result must follow the points' numbers
  // and not the order of the files.
  const replay_test::ToolRun merged =
      runTune(scratch, {"--merge", "--points", mergedPath, second, first});
  ASSERT_EQ(merged.exitCode, 0) << merged.err;
  std::vector<std::string> whole = base;
  whole.insert(whole.begin(), {"--points", scratch.file("whole.csv")});
  const replay_test::ToolRun all = runTune(scratch, whole);
  ASSERT_EQ(all.exitCode, 0) << all.err;
  EXPECT_EQ(merged.out, all.out);
  EXPECT_EQ(replay_test::readText(mergedPath),
            replay_test::readText(scratch.file("whole.csv")));

  // Shares of an older search name no search: they read alone, but are
  // not merged with others.
  std::vector<std::string> older;
  for (const std::string &path : {first, second}) {
    std::istringstream lines(replay_test::readText(path));
    std::string text;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("# search ", 0) != 0 &&
          line.rfind("# parameter ", 0) != 0 &&
          line.rfind("# recording ", 0) != 0 &&
          line.rfind("# truth ", 0) != 0) {
        text += line + "\n";
      }
    }
    older.push_back(path + ".older");
    replay_test::writeText(older.back(), text);
  }
  const replay_test::ToolRun alone = runTune(scratch, {"--merge", older[0]});
  EXPECT_EQ(alone.exitCode, 1) << alone.err; // one share of two is missing
  EXPECT_EQ(alone.err, "hwtracker-tune: share 2 of 2 is missing\n");
  // A control character would not survive being written again: refused.
  std::string broken = replay_test::readText(first);
  // The searched text is 10 characters long with its newline, so the byte 0x01 lands right after
  // "# replay ", inside the text of the second line. That is the line the error names.
  broken.insert(broken.find("\n# replay ") + 10, "\x01");
  replay_test::writeText(older[1] + ".broken", broken);
  const replay_test::ToolRun control =
      runTune(scratch, {"--merge", older[1] + ".broken"});
  EXPECT_EQ(control.exitCode, 1);
  EXPECT_EQ(control.err, "hwtracker-tune: " + older[1] +
                             ".broken:2: a control character (byte 0x01)\n");
  const replay_test::ToolRun both =
      runTune(scratch, {"--merge", older[0], older[1]});
  EXPECT_EQ(both.exitCode, 1);
  EXPECT_EQ(both.err, "hwtracker-tune: " + older[0] +
                          ": a points file of an older hwtracker-tune, which "
                          "does not name its search: it reads alone, but "
                          "cannot be checked against other shares\n");
}

} // namespace
