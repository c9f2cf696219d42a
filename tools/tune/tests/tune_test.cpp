// hwtracker-tune: the same search gives the same table on any number of
// threads and in shares merged afterwards, finds settings that beat the
// defaults on a scene with known truth, and its best command line replays
// to the figure it reports.
#include <stdint.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "compact_recording.h"
#include "input_error.h"
#include "replay_test_support.h"
#include "search_space.h"
#include "tune_test_support.h"

namespace {

using replay_test::runTool;
using replay_test::ScratchDir;

using tune_test::generatedScene;
using tune_test::runTune;
using tune_test::Scene;

// The grid has 5 x 3 x 3 x 2 = 90 points: hold counts 0, 2, 4, 6, 8; three delay counts; ratios
// 1.2, 1.5, 1.8; two status sets. A test below expects the number 90 in the output, so a change
// here has to be made there too. "statuses" is the older name, under which ',' separates the sets
// and '+' joins the names in one.
std::vector<std::string> searchOf(const Scene &a, const Scene &b) {
  return {"-p",        "hold-count=0:8:2",
          "-p",        "delay-count=0,1,3",
          "-p",        "link-ratio-max=1.2:1.8:0.3",
          "-p",        "statuses=consist,consist+lost_hw+lost_sw",
          a.recording, a.truth,
          b.recording, b.truth};
}

TEST(Tune, GivesTheSameTableOnOneThreadAndOnAll) {
  ScratchDir scratch;
  const Scene a = generatedScene(scratch, 2, 240);
  const Scene b = generatedScene(scratch, 3, 240);
  // hardware_concurrency may return 0 when the number is not known, and 1 would compare a single
  // thread with itself; the floor of 4 covers both.
  const unsigned all = std::max(4u, std::thread::hardware_concurrency());
  // Three searches: the plain grid, and two random ones. The range 0.5:2 has no step and so
  // appears only together with --random.
  for (const std::vector<std::string> &extra :
       {std::vector<std::string>{},
        std::vector<std::string>{"--random=40", "--seed=9", "-p",
                                 "link-move=0.5:2"},
        // The largest seed draws as any other.
        std::vector<std::string>{"--random=10",
                                 "--seed=18446744073709551615"}}) {
    std::vector<std::string> one = searchOf(a, b);
    one.insert(one.begin(), extra.begin(), extra.end());
    // Copied after the extra options are in and before the thread count is, so the two runs differ
    // only in their number of threads and the name of their points file.
    std::vector<std::string> many = one;
    one.insert(one.begin(), {"-j", "1", "--points", scratch.file("one.csv")});
    many.insert(many.begin(), {"-j", std::to_string(all), "--points",
                               scratch.file("many.csv")});
    const replay_test::ToolRun single = runTune(scratch, one);
    const replay_test::ToolRun parallel = runTune(scratch, many);
    ASSERT_EQ(single.exitCode, 0) << single.err;
    ASSERT_EQ(parallel.exitCode, 0) << parallel.err;
    EXPECT_EQ(single.out, parallel.out);
    // Comparing the files as well catches differences that the rounded figures of the printed
    // table would hide, and any change in the order of the points.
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
  // The comment lines (the search, the replay, the geometry, the runs,
  // the search's identity), then the header.
  while (std::getline(lines, line) && line[0] == '#') {
  }
  std::vector<std::string> header;
  std::istringstream names(line);
  for (std::string name; std::getline(names, name, ',');) {
    header.push_back(name);
  }
  // An unknown figure gives the number of header fields. That position lies beyond the fields of
  // each row, so the lookup below finds nothing and the function reports a failure instead of
  // reading a wrong column.
  const size_t column =
      std::find(header.begin(), header.end(), figure) - header.begin();
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream values(line);
    for (std::string value; std::getline(values, value, ',');) {
      fields.push_back(value);
    }
    // The point is compared as text, so "defaults" can be looked up just like "0" or "17". The
    // check of the column also covers a row whose last field is empty, since splitting with
    // getline yields no field after a final comma.
    if (fields[0] == point && column < fields.size()) {
      return std::stod(fields[column]);
    }
  }
  // ADD_FAILURE marks the test as failed but lets it run on, so a value still has to be returned.
  ADD_FAILURE() << "no point " << point << " with " << figure;
  return -1.0;
}

// A recording may carry tracker settings: the search does not use them,
// and its command leaves them unused too, so that it replays as scored.
void checkBestCommand(bool recordedSettings) {
  // Both variants run from one test; the trace adds to each failure message which of them it came
  // from.
  SCOPED_TRACE(recordedSettings ? "with recorded settings" : "without");
  ScratchDir scratch;
  const Scene scene = generatedScene(scratch, 5, 500);
  if (recordedSettings) {
    // The settings are put in front of the recording, which makes them its first line; the warning
    // checked below names them with \":1\".
    replay_test::writeText(scene.recording,
                           "# tracker: --capacity=2 --hold-count=0 "
                           "--delay-count=5 --filter=none\n" +
                               replay_test::readText(scene.recording));
  }
  const std::string points = scratch.file("points.csv");
  // A grid of 11 hold counts x 4 delay counts, 44 points, ranked by IDF1, of which the table shows
  // three.
  const replay_test::ToolRun run =
      runTune(scratch, {"--objective=idf1", "-p", "hold-count=0:10:1", "-p",
                        "delay-count=0:3", "--points", points, "--top=3",
                        scene.recording, scene.truth});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Comparing the search result with the flag tests both ways at once: the warning must be there
  // with recorded settings, and must be missing without them.
  EXPECT_EQ(run.err.find(scene.recording +
                         ":1 carries tracker settings; the search ignores "
                         "them") != std::string::npos,
            recordedSettings)
      << run.err;
  const std::string csv = replay_test::readText(points);
  const double defaults = figureOf(csv, "defaults", "IDF1");

  // The best point, from the command line the table ends with.
  const size_t intro = run.out.find("Best settings (IDF1 +");
  ASSERT_NE(intro, std::string::npos) << run.out;
  // Searched from the heading on, so that the command taken is the first one listed under the best
  // settings.
  const size_t start = run.out.find("  hwtracker-replay ", intro);
  ASSERT_NE(start, std::string::npos) << run.out;
  // Only the rest of that one line is taken, and it is split at white space. This works as long as
  // no argument, the scratch paths included, contains a space.
  std::istringstream command(
      run.out.substr(start, run.out.find('\n', start) - start));
  std::vector<std::string> arguments;
  std::string word;
  command >> word; // the tool's name
  while (command >> word) {
    arguments.push_back(word);
  }
  // Stops here when the command is too short, as the checks below index from its end.
  ASSERT_GE(arguments.size(), 3u);
  EXPECT_EQ(arguments.back(), scene.recording);
  EXPECT_EQ(arguments[arguments.size() - 2], "--truth=" + scene.truth);

  // Replayed, it gives the figure the search reported for its best point.
  const std::string json = scratch.file("best.json");
  // Added in front, so that the recording stays the last argument. The command's own options are
  // left as printed, because they are what is being tested.
  arguments.insert(arguments.begin(), {"-f", "none", "--metrics-json", json});
  const replay_test::ToolRun replayed = runTool(scratch, arguments);
  ASSERT_EQ(replayed.exitCode, 0) << replayed.err;
  const std::string figures = replay_test::readText(json);
  const size_t idf1 = figures.find("\"IDF1\": ");
  ASSERT_NE(idf1, std::string::npos) << figures;
  // The key with its quotes, colon and space is 8 characters long, so the number starts there;
  // stod stops at the first character that does not belong to it.
  const double best = std::stod(figures.substr(idf1 + 8));
  // The figures are fractions of 1, so the margin is half a percentage point: a gain from 0.800 to
  // 0.804 would not be enough. It keeps the test from passing on a best point that hardly differs
  // from the defaults.
  EXPECT_GT(best, defaults + 0.005) << run.out;

  // And that is the first row of the ranking.
  std::istringstream table(run.out);
  std::string line;
  // Three lines are read and the last is kept: the title, the column header, then the first ranked
  // row.
  std::getline(table, line);
  std::getline(table, line);
  std::getline(table, line);
  std::istringstream first(line);
  std::string rank;
  double shown = 0.0;
  first >> rank >> shown;
  EXPECT_EQ(rank, "1");
  // The table shows percent and the JSON a fraction, hence the factor 100. The tolerance of 0.0005
  // is the rounding error of a percentage with three decimals: 0.812344 would show as 81.234
  // against 81.2344.
  EXPECT_NEAR(shown, best * 100.0, 0.0005) << line;
}

TEST(Tune, FindsSettingsThatBeatTheDefaultsAndPrintsThemAsACommand) {
  checkBestCommand(false);
  checkBestCommand(true);
}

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
  // three elements above. The cases further down rely on these positions.
  for (int k = 3; k >= 1; --k) { // in any order
    const std::string share =
        scratch.file("share" + std::to_string(k) + ".csv");
    std::vector<std::string> arguments = searchOf(a, b);
    arguments.insert(arguments.begin(), {"--shard=" + std::to_string(k) + "/3",
                                         "--points", share});
    const replay_test::ToolRun run = runTune(scratch, arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // A share's table has to say that it is only a part: each share holds 30 of the 90 points.
    EXPECT_NE(run.out.find("(share " + std::to_string(k) +
                           " of 3, 90 points "
                           "in all)"),
              std::string::npos)
        << run.out;
    merge.push_back(share);
  }
  const replay_test::ToolRun merged = runTune(scratch, merge);
  ASSERT_EQ(merged.exitCode, 0) << merged.err;
  // The merge is given neither the recordings nor the ranges, so all that the table shows, the
  // replay command included, has to come from the points files.
  EXPECT_EQ(merged.out, all.out);
  EXPECT_EQ(replay_test::readText(scratch.file("merged.csv")),
            replay_test::readText(scratch.file("whole.csv")));

  // A missing share, the first or the last, or one twice, is named.
  struct Case {
    // In terms of share numbers the cases are 3 and 2, then 1 and 2, then 3, 2 and 2 again. In the
    // last one share 1 is missing as well, but the repeated file is what gets reported.
    std::vector<std::string> arguments;
    std::string message;
  } const cases[] = {
      {{"--merge", merge[3], merge[4]}, "share 1 of 3 is missing"},
      {{"--merge", merge[5], merge[4]}, "share 3 of 3 is missing"},
      {{"--merge", merge[3], merge[4], merge[4]},
       merge[4] + ": share 2 of 3 again"},
  };
  for (const Case &c : cases) {
    const replay_test::ToolRun run = runTune(scratch, c.arguments);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "hwtracker-tune: " + c.message + "\n");
  }
}

// The rows of a ranked table: each a list of its words, up to the
// defaults.
std::vector<std::vector<std::string>> rankedRows(const std::string &table) {
  // Relies on the layout of the table: two lines above the rows and a defaults row that ends them.
  // If that row were missing, the text after the table would be read as rows too.
  std::istringstream lines(table);
  std::string line;
  std::getline(lines, line); // the title
  std::getline(lines, line); // the header
  std::vector<std::vector<std::string>> rows;
  while (std::getline(lines, line) && line.find("defaults") != 0 &&
         line.find(" defaults ") == std::string::npos) {
    // Splitting at white space drops the column alignment. In a row, [0] is the rank and [1] the
    // figure ranked by, while back() is the last column whatever their number.
    std::istringstream words(line);
    rows.emplace_back();
    for (std::string word; words >> word;) {
      rows.back().push_back(word);
    }
  }
  return rows;
}

TEST(Tune, AnOutputOnAnInputOrAnotherOutputIsRefused) {
  ScratchDir scratch;
  const Scene scene = generatedScene(scratch, 3, 20);
  const std::string points = scratch.file("p1.csv");
  // Makes a real points file for the merge case. Only share 1 of 2 is written; p2.csv is never
  // made, so the clash has to be noticed before the inputs are read.
  ASSERT_EQ(runTune(scratch, {"-p", "hold-count=1:2", "--shard=1/2", "--points",
                              points, scene.recording, scene.truth})
                .exitCode,
            0);
  replay_test::writeText(scratch.file("space.txt"), "hold-count=1:3\n");
  // The names in braces are turned into paths in the scratch directory by inScratch, in the
  // arguments and in the expected message alike. In the last case x.csv does not exist yet, so two
  // outputs have to be recognized as the same file without either being there.
  struct Case {
    std::vector<std::string> arguments;
    const char *message;
  } const cases[] = {
      {{"-p", "hold-count=1:3", "--points={scene3.csv}", "{scene3.csv}",
        "{scene3.gt.txt}"},
       "--points={scene3.csv} is the same file as the recording "
       "{scene3.csv}: it would be overwritten"},
      {{"--space={space.txt}", "--heatmap={space.txt}", "{scene3.csv}",
        "{scene3.gt.txt}"},
       "--heatmap={space.txt} is the same file as --space={space.txt}: it "
       "would be overwritten"},
      {{"--merge", "--points={p1.csv}", "{p1.csv}", "{p2.csv}"},
       "--points={p1.csv} is the same file as the points file {p1.csv}: it "
       "would be overwritten"},
      {{"-p", "hold-count=1:3", "-p", "delay-count=0:1", "--points={x.csv}",
        "--heatmap={x.csv}", "{scene3.csv}", "{scene3.gt.txt}"},
       "--heatmap={x.csv} is the same file as --points={x.csv}: one would be "
       "lost"},
  };
  // Taken after all the inputs are written and before the first refused run. Each run is compared
  // with it, so an output file that was opened and emptied before the refusal would show up.
  const std::map<std::string, std::string> before = tool_test::filesIn(scratch);
  for (const Case &c : cases) {
    std::vector<std::string> arguments;
    for (const std::string &argument : c.arguments) {
      arguments.push_back(tool_test::inScratch(scratch, argument));
    }
    const replay_test::ToolRun run = runTune(scratch, arguments);
    // Exit code 2 stands for a wrong command line, which also brings the hint about --help; errors
    // found in the data or the search give 1 in the other tests.
    EXPECT_EQ(run.exitCode, 2) << c.message;
    EXPECT_EQ(run.err,
              "hwtracker-tune: " + tool_test::inScratch(scratch, c.message) +
                  "\nTry 'hwtracker-tune --help' for more "
                  "information.\n");
    EXPECT_EQ(tool_test::filesIn(scratch), before) << c.message;
  }
}

TEST(Tune, RanksByFewestDropoutsWithOrWithoutTruth) {
  ScratchDir scratch;
  const Scene scene = generatedScene(scratch, 4, 300);
  // Without held boxes among the results, tracks drop out as often as the
  // detector misses; the hold count changes how often.
  const std::vector<std::string> space = {
      "-p", "statuses=consist,consist+lost_hw,consist+lost_hw+lost_sw", "-p",
      "hold-count=0:6", "--top=100"};
  const unsigned all = std::max(4u, std::thread::hardware_concurrency());
  std::vector<std::string> one = space, many = space;
  one.insert(one.end(), {"-j", "1", "--no-truth", "--points",
                         scratch.file("one.csv"), scene.recording});
  many.insert(many.end(), {"-j", std::to_string(all), "--no-truth", "--points",
                           scratch.file("many.csv"), scene.recording});
  const replay_test::ToolRun single = runTune(scratch, one);
  const replay_test::ToolRun parallel = runTune(scratch, many);
  ASSERT_EQ(single.exitCode, 0) << single.err;
  EXPECT_EQ(single.out, parallel.out);
  const std::string csv = replay_test::readText(scratch.file("one.csv"));
  EXPECT_EQ(csv, replay_test::readText(scratch.file("many.csv")));
  EXPECT_EQ(single.out.rfind("Best 21 of 21 settings by dropouts", 0), 0u)
      << single.out;

  // Fewest dropouts first, ties by fewest identities; each row's figures
  // are those of its point in the points file.
  const std::vector<std::vector<std::string>> rows = rankedRows(single.out);
  ASSERT_EQ(rows.size(), 21u) << single.out;
  std::set<int> dropoutsSeen;
  // Starts above any count that can occur, so the first point that shows boxes replaces it.
  double fewest = 1e18;
  for (int point = 0; point < 21; ++point) {
    const std::string name = std::to_string(point);
    // A point that shows no boxes has no track that could drop out, and its low count would be no
    // merit. It is left out of the minimum that the first row has to match.
    if (figureOf(csv, name, "shown_boxes") > 0) {
      fewest = std::min(fewest, figureOf(csv, name, "dropouts"));
    }
    dropoutsSeen.insert(static_cast<int>(figureOf(csv, name, "dropouts")));
  }
  // Without several different counts the checks of the order below would pass on a table in which
  // all points tie.
  EXPECT_GE(dropoutsSeen.size(), 3u) << csv; // the search tells them apart
  EXPECT_EQ(std::stod(rows[0][1]), fewest);
  // Points that show no track (no identity) come last.
  size_t shown = rows.size();
  // Walks back from the end over the rows with no identity, after which shown is the number of
  // rows before them. The test for 0 comes first, as the index would wrap around otherwise.
  while (shown > 0 && rows[shown - 1][2] == "0") {
    --shown;
  }
  // There has to be at least one row without an identity, or the rule that such points come last
  // would go untested.
  EXPECT_LT(shown, rows.size()) << single.out;
  for (size_t r = 0; r < shown; ++r) {
    EXPECT_NE(rows[r][2], "0") << single.out;
  }
  // Starts at 1 because each row is compared with the one before it. With dropouts 4, 4, 7 the
  // first two rows must also be in order of their identities, while the third may have fewer than
  // either.
  for (size_t r = 1; r < shown; ++r) {
    const double before = std::stod(rows[r - 1][1]);
    const double now = std::stod(rows[r][1]);
    EXPECT_LE(before, now) << single.out;
    if (before == now) {
      EXPECT_LE(std::stod(rows[r - 1][2]), std::stod(rows[r][2])) << single.out;
    }
  }

  // The best command replays to the dropouts the table shows.
  const size_t start = single.out.find("  hwtracker-replay ");
  ASSERT_NE(start, std::string::npos) << single.out;
  std::istringstream command(
      single.out.substr(start, single.out.find('\n', start) - start));
  std::vector<std::string> arguments = {"-f", "none", "--no-summary"};
  std::string word;
  command >> word; // the tool's name
  while (command >> word) {
    arguments.push_back(word);
  }
  // The replay reports dropouts only on request here, so a command from a search ranked by them
  // has to ask for the stability figures itself.
  EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--stability"),
            arguments.end());
  const replay_test::ToolRun replayed = runTool(scratch, arguments);
  ASSERT_EQ(replayed.exitCode, 0) << replayed.err;
  std::istringstream summary(replayed.out);
  std::string line;
  std::getline(summary, line);
  std::getline(summary, line);
  std::getline(summary, line); // "  dropouts (frames)  RAW  TRACKED"
  // The text after the last space is the TRACKED column; the RAW figure before it belongs to the
  // detections as they came and does not depend on the settings.
  EXPECT_EQ(line.substr(line.find_last_of(' ') + 1), rows[0][1])
      << replayed.out;

  // With truth, the same ranking, the truth's figures beside it.
  std::vector<std::string> scored = space;
  scored.insert(scored.end(),
                {"--objective=dropouts", scene.recording, scene.truth});
  const replay_test::ToolRun withTruth = runTune(scratch, scored);
  ASSERT_EQ(withTruth.exitCode, 0) << withTruth.err;
  const std::vector<std::vector<std::string>> truthRows =
      rankedRows(withTruth.out);
  ASSERT_EQ(truthRows.size(), rows.size());
  // Rank by rank, the dropouts and the last column have to agree with the run without truth, so
  // that adding the truth's figures changes nothing in the order of the points.
  for (size_t r = 0; r < rows.size(); ++r) {
    EXPECT_EQ(truthRows[r][1], rows[r][1]);
    EXPECT_EQ(truthRows[r].back(), rows[r].back());
  }
  EXPECT_NE(withTruth.out.find("  identities   jitter     HOTA"),
            std::string::npos)
      << withTruth.out;

  // A figure against the truth needs one.
  std::vector<std::string> hota = one;
  // one still contains --no-truth, and an objective that is measured against the truth contradicts
  // it. This is refused as a wrong command line, with exit code 2.
  hota.insert(hota.begin(), "--objective=HOTA");
  const replay_test::ToolRun noTruth = runTune(scratch, hota);
  EXPECT_EQ(noTruth.exitCode, 2);
  EXPECT_EQ(
      noTruth.err.rfind("hwtracker-tune: --objective=HOTA needs truth", 0), 0u)
      << noTruth.err;
  // No objective is given here, so the merge falls back to its default, which needs figures
  // against a truth that this points file does not have.
  const replay_test::ToolRun merged =
      runTune(scratch, {"--merge", scratch.file("one.csv")});
  EXPECT_EQ(merged.exitCode, 2);
  EXPECT_NE(merged.err.find("searched without truth"), std::string::npos)
      << merged.err;

  // Over two recordings the figures are those of both: here the same one
  // twice, so twice each.
  std::vector<std::string> twice = space;
  twice.insert(twice.end(),
               {"--no-truth", "--points", scratch.file("twice.csv"),
                scene.recording, scene.recording});
  ASSERT_EQ(runTune(scratch, twice).exitCode, 0);
  const std::string doubled = replay_test::readText(scratch.file("twice.csv"));
  for (int point = 0; point < 21; ++point) {
    for (const char *figure : {"dropouts", "identities", "shown_boxes"}) {
      // These three are counts and simply add up over the recordings. A figure that is an average
      // would stay the same instead of doubling, so only counts belong in this list.
      EXPECT_EQ(figureOf(doubled, std::to_string(point), figure),
                2 * figureOf(csv, std::to_string(point), figure))
          << "point " << point << ", " << figure;
    }
  }
}

TEST(Tune, PointsFilesWithoutStabilityFiguresStillMerge) {
  ScratchDir scratch;
  const Scene scene = generatedScene(scratch, 2, 100);
  const std::string points = scratch.file("points.csv");
  const replay_test::ToolRun run =
      runTune(scratch, {"-p", "hold-count=1:4", "--points", points,
                        scene.recording, scene.truth});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The file as searches wrote it before: no stability columns before
  // "refused", and no lines naming the search.
  std::istringstream lines(replay_test::readText(points));
  std::string older;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("# search ", 0) == 0 || line.rfind("# parameter ", 0) == 0 ||
        line.rfind("# recording ", 0) == 0 || line.rfind("# truth ", 0) == 0) {
      continue;
    }
    if (line[0] != '#') {
      std::vector<std::string> fields;
      std::istringstream split(line);
      for (std::string field; std::getline(split, field, ',');) {
        fields.push_back(field);
      }
      // getline yields no field after a final comma, so a row such as \"0,1,\" would split into
      // two fields instead of three. The lost empty field is put back, as the erase below counts
      // from the end.
      if (line.back() == ',') {
        fields.push_back("");
      }
      // Removes the six fields before the last one and keeps the last, the \"refused\" column. Of
      // 10 fields, numbers 3 to 8 go and 0, 1, 2 and 9 stay. A column added before or after
      // \"refused\" changes these offsets.
      fields.erase(fields.end() - 7, fields.end() - 1);
      line.clear();
      for (const std::string &field : fields) {
        // A comma goes before each field but the first. The address is compared because an empty
        // line alone does not identify the first field: after an empty first field the line is
        // still empty, but the comma is needed.
        line += (line.empty() && &field == &fields[0] ? "" : ",") + field;
      }
    }
    older += line + "\n";
  }
  // Checks that the edit above really took out the columns and the identity lines; otherwise the
  // merge below would be given a current file and prove nothing.
  ASSERT_EQ(older.find("shown_boxes"), std::string::npos);
  ASSERT_EQ(older.find("# search "), std::string::npos);
  const std::string olderPath = scratch.file("older.csv");
  replay_test::writeText(olderPath, older);
  const std::string again = scratch.file("again.csv");
  const replay_test::ToolRun merged =
      runTune(scratch, {"--merge", "--points", again, olderPath});
  ASSERT_EQ(merged.exitCode, 0) << merged.err;
  // The ranking by the default objective needs none of the removed columns, so the table has to
  // come out exactly as the search printed it.
  EXPECT_EQ(merged.out, run.out);
  // Written again, with the stability columns empty, it still reads.
  const replay_test::ToolRun mergedAgain = runTune(scratch, {"--merge", again});
  ASSERT_EQ(mergedAgain.exitCode, 0) << mergedAgain.err;
  EXPECT_EQ(mergedAgain.out, run.out);
  // By a stability figure they cannot rank.
  const replay_test::ToolRun byDropouts =
      runTune(scratch, {"--merge", "--objective=dropouts", olderPath});
  // The options are valid and the file is what falls short, hence exit code 1 and not 2.
  EXPECT_EQ(byDropouts.exitCode, 1);
  EXPECT_NE(byDropouts.err.find("hold no stability figures"), std::string::npos)
      << byDropouts.err;
}

TEST(Tune, NamesWhatIsWrongWithASearch) {
  ScratchDir scratch;
  const Scene scene = generatedScene(scratch, 2, 50);
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
    // 2 when the mistake can be seen in the arguments alone, 1 when it shows only as the search is
    // set up: \"link-move=0.5:2\" is a valid range, and becomes wrong because a grid is asked for.
    int exitCode;
  } const cases[] = {
      {{"-p", "hold=1,2", scene.recording, scene.truth},
       "--param: parameter \"hold=1,2\": unknown parameter \"hold\" (known: "
       "hold-count, delay-count, angle-diff, link-tolerance.move, "
       "link-tolerance.ratio-min, link-tolerance.ratio-max, "
       "link-tolerance.angle, sw-thresholds, sw-thresholds.good, "
       "sw-thresholds.sw, sw-thresholds.tracking, strict-thresholds, "
       "strict-thresholds.good, strict-thresholds.sw, "
       "strict-thresholds.tracking, mot-statuses, min-score, "
       "score-range.low, score-range.high)",
       2},
      {{"-p", "hold-count=1.5", scene.recording, scene.truth},
       "--param: parameter \"hold-count=1.5\": \"1.5\" is not a value of "
       "hold-count",
       2},
      {{"-p", "statuses=consist+gone", scene.recording, scene.truth},
       "--param: parameter \"statuses=consist+gone\": \"consist+gone\" is "
       "not a value of mot-statuses",
       2},
      // A trailing comma is no set of no statuses.
      {{"-p", "statuses=consist,", scene.recording, scene.truth},
       "--param: parameter \"statuses=consist,\": \"\" is not a value of "
       "mot-statuses",
       2},
      {{"-p", "link-move=0.5:2", scene.recording, scene.truth},
       "a grid needs a step for link-tolerance.move (LOW:HIGH:STEP)",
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
    EXPECT_EQ(run.out, "");
    if (!c.message.empty()) {
      // The newline is part of the prefix, so the first line of the error has to match completely,
      // while further lines such as a hint may follow.
      EXPECT_EQ(run.err.rfind("hwtracker-tune: " + c.message + "\n", 0), 0u)
          << run.err;
    }
  }
  // A space file reads as the same options, and a bad line is named.
  const std::string space = scratch.file("space.txt");
  // The file uses a comment, a blank line and spaces around '=', none of which the options have;
  // the two tables must still be identical.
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

TEST(TuneCompactRecording, KeepsEveryFrameWithItsHeldAnswers) {
  recording::Recording recording;
  recording.name = "memory";
  recording.firstFrame = 1;
  // The recording spans frames 1 to 4 but has entries for 1 and 3 only, so both a gap in the
  // middle and a missing end are covered.
  recording.lastFrame = 4;
  recording::RecordedFrame first;
  first.number = 1;
  first.hardware.resize(2);
  first.hardware[0].face = {0, 9, 0, 0, 80, 100, 100};
  // The first detection carries a filter confidence and the second does not, so the flag has to be
  // kept for each detection and not once per frame.
  first.hardware[0].hasFilterConf = true;
  first.hardware[0].filterConf = 900;
  first.hardware[1].face = {1, 4, 0, 0, 60, 300, 100};
  first.supplementary.resize(1);
  first.supplementary[0].face = {0, 700, 1, 0, 70, 500, 90};
  recording::RecordedFrame held;
  held.number = 3;
  held.resetRequested = true;
  held.heldRechecks.resize(2);
  held.heldRechecks[0].face = {-1, 702, 0, 0, 80, 100, 100};
  held.heldRechecks[0].hasFilterConf = true;
  // A recorded confidence of 0 with its flag set: it has to come back as an answer of zero, and
  // not be mistaken for a missing one.
  held.heldRechecks[0].filterConf = 0;
  held.heldRechecks[1].face = {-1, 650, 0, 0, 60, 300, 100};
  held.heldRechecks[1].hasFilterConf = true;
  held.heldRechecks[1].filterConf = 760;
  recording.frames = {first, held};

  const tune::CompactRecording compact =
      tune::CompactRecording::fromRecording(recording);
  tune::CompactFrames frames(compact);
  std::vector<recording::RecordedFrame> read;
  while (const recording::RecordedFrame *frame = frames.next()) {
    // Each frame is copied, so the checks below do not depend on how long the pointer from next
    // stays valid. A null pointer ends the loop.
    read.push_back(*frame);
  }
  // Frame 2 is not delivered although it lies in the span, while frame 4 is, so that the recording
  // still ends where it should. The numbers read are 1, 3 and 4.
  ASSERT_EQ(read.size(), 3u); // the last frame is bound by an empty entry
  EXPECT_TRUE(read[0] == first);
  EXPECT_TRUE(read[1] == held);
  EXPECT_EQ(read[2].number, 4);
  EXPECT_TRUE(read[2].heldRechecks.empty());
}

TEST(TuneSpace, GridValuesAreTheFloatsNearestEachStep) {
  const tune::ParameterRange range = tune::parseRange("link-move=0.6:1.6:0.2");
  // The upper bound belongs to the range: 0.6 plus five steps of 0.2 has to reach 1.6, although
  // neither number is exact in binary and a plain comparison with the bound could lose the last
  // value.
  ASSERT_EQ(range.values.size(), 6u);
  const double expected[] = {0.6, 0.8, 1.0, 1.2, 1.4, 1.6};
  for (size_t i = 0; i < 6; ++i) {
    // The expected number is rounded to float and widened again for the comparison. A grid that
    // kept its values in double, or let the error of repeated additions grow, would miss this
    // exact match.
    EXPECT_EQ(range.values[i], static_cast<float>(expected[i])) << i;
    // to_string writes six decimals, as in \"0.600000\", and the first three characters give
    // \"0.6\". For 1.0 only the first character is kept, since formatValue writes the fewest
    // digits and so prints \"1\".
    EXPECT_EQ(tune::formatValue(*range.parameter, range.values[i]),
              std::to_string(expected[i]).substr(0, i == 2 ? 1 : 3));
  }
  const tune::ParameterRange statuses =
      tune::parseRange("statuses=consist,consist+lost_hw");
  EXPECT_EQ(tune::formatValue(*statuses.parameter, statuses.values[1]),
            "consist+lost_hw");
}

// The search speaks the replay's language: parameters are the replay's
// option names, whole or by component, older names still read; a set of
// statuses is one value; tracker options given plainly are fixed.
TEST(TuneSpace, ParametersAreTheReplaysOptions) {
  // A whole compound setting travels as one double: 600,800,500 becomes 600 x 2^34 + 800 x 2^17 +
  // 500 = 10308026368500. It is shown with '/' between the parts. The fourth and fifth cases show
  // that ';' and ':' both separate such settings.
  const struct {
    const char *text;
    std::vector<std::string> values; // as the tables show them
  } cases[] = {
      {"sw-thresholds.good=500:700:100", {"500", "600", "700"}},
      {"sw-good=500,700", {"500", "700"}},
      {"sw-thresholds=600,800,500;700,800,500", {"600/800/500", "700/800/500"}},
      {"sw-thresholds=600,800,500:700,800,500", {"600/800/500", "700/800/500"}},
      {"strict-thresholds=1,2,3", {"1/2/3"}},
      {"mot-statuses=consist,lost_sw", {"consist+lost_sw"}},
      {"mot-statuses=consist;consist,lost_hw", {"consist", "consist+lost_hw"}},
      {"statuses=consist,consist+lost_hw", {"consist", "consist+lost_hw"}},
      {"link-tolerance.ratio-max=1.2,1.5", {"1.2", "1.5"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const tune::ParameterRange range = tune::parseRange(c.text);
    std::vector<std::string> shown;
    for (double value : range.values) {
      shown.push_back(tune::formatValue(*range.parameter, value));
      // What the tables write reads back as the same value.
      double back = 0.0;
      // Reading back matters beyond display, as a merge gets its values from the points files.
      EXPECT_TRUE(tune::parseValue(*range.parameter, shown.back(), &back));
      EXPECT_EQ(back, value);
    }
    EXPECT_EQ(shown, c.values);
  }
  // In turn: a compound option that cannot be searched as a whole, a triple with a part missing,
  // an unknown status in the second set, and a part above 131071, which would run into the bits of
  // its neighbor in the packed value.
  for (const char *bad :
       {"link-tolerance=1,1,1,1", "sw-thresholds=600,800",
        "mot-statuses=consist;gone", "sw-thresholds=1,2,200000"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(tune::parseRange(bad), cli::InputError);
  }
}

TEST(Tune, FixedOptionsAndMarksOfASearchInTheReplaysLanguage) {
  ScratchDir scratch;
  const Scene a = generatedScene(scratch, 4, 150);
  const Scene b = generatedScene(scratch, 5, 150);
  // The two fixed options come without -p and hold for each point, while the two ranges span a
  // grid of 4 points.
  const replay_test::ToolRun run =
      runTune(scratch, {"--delay-count=0", "--hold-count=3", "-p",
                        "sw-thresholds.good=500,700", "-p",
                        "mot-statuses=consist;consist,lost_hw", a.recording,
                        a.truth, b.recording, b.truth});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The defaults row shows the values it ran with, those fixed included.
  EXPECT_NE(run.out.find("defaults"), std::string::npos) << run.out;
  // The newline in the search text makes sure that the row itself is found and not the word in
  // some other line; adding 1 then skips it.
  const size_t defaults = run.out.find("\ndefaults");
  const std::string defaultsRow = run.out.substr(
      defaults + 1, run.out.find('\n', defaults + 1) - defaults - 1);
  // A lone dash would mark a value left out. The row has to name the values the tracker really
  // used, its own default statuses among them.
  EXPECT_EQ(defaultsRow.find(" - "), std::string::npos) << defaultsRow;
  EXPECT_NE(defaultsRow.find("consist+lost_hw+lost_sw"), std::string::npos)
      << defaultsRow;
  // At delay count 0 the good-face threshold has no effect, and says so.
  EXPECT_NE(run.out.find("500*"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("* without effect at that point"), std::string::npos)
      << run.out;
  // One replay command per recording, with what was fixed, and the
  // Python keywords.
  for (const Scene *scene : {&a, &b}) {
    EXPECT_NE(run.out.find("--hold-count=3 --delay-count=0"), std::string::npos)
        << run.out;
    EXPECT_NE(
        run.out.find("--truth=" + scene->truth + " " + scene->recording + "\n"),
        std::string::npos)
        << run.out;
  }
  EXPECT_NE(run.out.find("  Python: hwtracker.Tracker(hold_count=3, "
                         "delay_count=0, sw_thresholds=("),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Scored with geometry: boxes (auto: "),
            std::string::npos)
      << run.out;

  // A setting fixed and searched at once is a mistake.
  const replay_test::ToolRun both =
      runTune(scratch,
              {"--hold-count=2", "-p", "hold-count=1,2", a.recording, a.truth});
  EXPECT_EQ(both.exitCode, 2);
  EXPECT_EQ(both.err.rfind("hwtracker-tune: --hold-count is fixed, and -p "
                           "hold-count searches it: give one of them\n",
                           0),
            0u)
      << both.err;
}

// Held-out recordings are scored with the best settings, never ranked by:
// their figure is that of a replay of the best command on them, and the
// training figure is the ranking's.
TEST(Tune, TestRecordingsScoreTheBestSettingsSideBySide) {
  ScratchDir scratch;
  const Scene a = generatedScene(scratch, 3, 150);
  const Scene b = generatedScene(scratch, 4, 150);
  const Scene held = generatedScene(scratch, 5, 150);
  const std::string json = scratch.file("best.json");
  // Everything after --test is held out: the search ranks 6 x 2 = 12 points on the first two
  // scenes, and the third is scored only with the best three.
  const replay_test::ToolRun run = runTune(
      scratch, {"-p", "hold-count=1:6", "-p", "delay-count=0,2", "--top=3",
                "--metrics-json=" + json, a.recording, a.truth, b.recording,
                b.truth, "--test", held.recording, held.truth});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::vector<std::string>> ranked = rankedRows(run.out);
  ASSERT_FALSE(ranked.empty());
  const size_t heldOut = run.out.find("Held out: the best 3 on 1 recording");
  ASSERT_NE(heldOut, std::string::npos) << run.out;
  // The spaces before the rank are part of the match, as the column is right-aligned; starting
  // from the heading keeps the row of the main ranking from being found instead.
  const size_t firstRow = run.out.find("\n       1 ", heldOut);
  ASSERT_NE(firstRow, std::string::npos) << run.out;
  std::istringstream row(run.out.substr(firstRow + 1));
  std::string rank, train, test;
  row >> rank >> train >> test;
  // Both are compared as printed text, so the training figure here has to be the same to the last
  // digit shown.
  EXPECT_EQ(train, ranked[0][1]); // the ranking's HOTA
  // Each recording alone, the held-out one marked.
  EXPECT_NE(run.out.find(held.recording + "    test"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find(a.recording + "   train"), std::string::npos)
      << run.out;

  // The best command, replayed on the held-out recording, gives its figure.
  const size_t start = run.out.find("  hwtracker-replay ");
  std::istringstream command(
      run.out.substr(start, run.out.find('\n', start) - start));
  std::vector<std::string> arguments = {"-f", "none", "--no-summary"};
  std::string word;
  command >> word;
  while (command >> word) {
    arguments.push_back(word);
  }
  // The printed command ends with the truth and the recording of a training scene. Both are cut
  // off and replaced by the held-out pair, which leaves just the settings of the best point.
  arguments.resize(arguments.size() - 2); // the first recording and truth
  const std::string replayJson = scratch.file("replay.json");
  arguments.insert(arguments.end(), {"--metrics-json=" + replayJson,
                                     "--truth=" + held.truth, held.recording});
  const replay_test::ToolRun replayed = runTool(scratch, arguments);
  ASSERT_EQ(replayed.exitCode, 0) << replayed.err;
  const std::string figures = replay_test::readText(replayJson);
  const double hota = std::stod(figures.substr(figures.find("\"HOTA\": ") + 8));
  EXPECT_NEAR(std::stod(test), hota * 100.0, 0.0005) << run.out;

  // The JSON holds the same, per recording and combined.
  const std::string written = replay_test::readText(json);
  EXPECT_NE(written.find("\"rank\": 1,"), std::string::npos) << written;
  EXPECT_NE(written.find("\"rank\": \"defaults\""), std::string::npos);
  EXPECT_NE(written.find("\"name\": \"" + held.recording + "\""),
            std::string::npos);
  const size_t testPart = written.find("\"test\": ");
  ASSERT_NE(testPart, std::string::npos) << written;
  // Each search starts where the one before it ended: first the test part, then its combined
  // figures, then the HOTA among those. Searching from the start of the file would find a training
  // figure.
  const size_t combined = written.find("\"combined\": ", testPart);
  const size_t value = written.find("\"HOTA\": ", combined);
  // Unlike the table, the JSON is written in full precision, so the tolerance is 1e-12 and not the
  // rounding of a percentage.
  EXPECT_NEAR(std::stod(written.substr(value + 8)), hota, 1e-12);

  // Held-out recordings come in pairs with their truth.
  const replay_test::ToolRun odd =
      runTune(scratch, {"-p", "hold-count=1,2", a.recording, a.truth, "--test",
                        held.recording});
  EXPECT_EQ(odd.exitCode, 2);
  EXPECT_EQ(odd.err.rfind("hwtracker-tune: --test takes held-out recordings "
                          "and their truth in pairs",
                          0),
            0u)
      << odd.err;
}

// The input mapping can be searched: each point reads the recordings with
// its own minimum score and score range, and its command replays as
// scored.
TEST(Tune, SearchesTheInputMapping) {
  ScratchDir scratch;
  // This scene is generated as a .txt file with the replay tool, and not by generatedScene,
  // because the mapping of scores needs a recording that has detection scores to map.
  const Scene scene{scratch.file("mot.txt"), scratch.file("mot.gt.txt")};
  ASSERT_EQ(
      runTool(scratch, {"--generate", scene.recording, "--seed=6",
                        "--generate-frames=200", "--write-truth", scene.truth})
          .exitCode,
      0);
  const std::string points = scratch.file("points.csv");
  // Only the upper end of the score range is searched; the lower end stays at the 0 given by
  // --score-range. The minimum score varies slowest, so points 0 and 1 have none and points 2 and
  // 3 use 0.9.
  const replay_test::ToolRun run =
      runTune(scratch, {"--score-range=0,2", "-p", "min-score=none,0.9", "-p",
                        "score-range.high=1,1.3", "--points", points,
                        scene.recording, scene.truth});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string csv = replay_test::readText(points);
  // Dropping the weaker boxes changes the figures; the defaults row shows
  // no minimum and the range given.
  EXPECT_NE(figureOf(csv, "0", "HOTA"), figureOf(csv, "2", "HOTA")) << csv;
  EXPECT_NE(run.out.find("\ndefaults"), std::string::npos);
  EXPECT_NE(run.out.find("       none                 2\n"), std::string::npos)
      << run.out;
  // Each point's command replays to its figure.
  const std::vector<std::vector<std::string>> ranked = rankedRows(run.out);
  const size_t start = run.out.find("  hwtracker-replay ");
  ASSERT_NE(start, std::string::npos) << run.out;
  std::istringstream command(
      run.out.substr(start, run.out.find('\n', start) - start));
  const std::string json = scratch.file("best.json");
  std::vector<std::string> arguments = {"-f", "none", "--no-summary",
                                        "--metrics-json=" + json};
  std::string word;
  command >> word;
  while (command >> word) {
    arguments.push_back(word);
  }
  // The fixed lower end and the searched upper end have to be merged into one option. Writing the
  // fixed option and the searched one side by side would leave it to the replay which of them
  // counts.
  EXPECT_EQ(std::count_if(arguments.begin(), arguments.end(),
                          [](const std::string &a) {
                            return a.rfind("--score-range=", 0) == 0;
                          }),
            1);
  const replay_test::ToolRun replayed = runTool(scratch, arguments);
  ASSERT_EQ(replayed.exitCode, 0) << replayed.err;
  const std::string figures = replay_test::readText(json);
  const double hota = std::stod(figures.substr(figures.find("\"HOTA\": ") + 8));
  EXPECT_NEAR(std::stod(ranked[0][1]), hota * 100.0, 0.0005) << run.out;
}

// A search over the input mapping runs each mapping's points together, out
// of their order: every row still holds its own point's figures, as a
// search of that point alone gives them, and shares merge into the whole.
TEST(Tune, InputMappingPointsKeepTheirOwnRows) {
  ScratchDir scratch;
  const Scene scene{scratch.file("mot.txt"), scratch.file("mot.gt.txt")};
  ASSERT_EQ(
      runTool(scratch, {"--generate", scene.recording, "--seed=6",
                        "--generate-frames=150", "--write-truth", scene.truth})
          .exitCode,
      0);
  const std::vector<std::string> search = {"--score-range=0,2",
                                           "-p",
                                           "min-score=none,0.9",
                                           "-p",
                                           "score-range.high=1,1.3",
                                           scene.recording,
                                           scene.truth};
  // Puts the given options in front of the common search, so the recording and its truth stay
  // last. It takes its argument by value and leaves the shared list unchanged for the next run.
  auto withArguments = [&search](std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), search.begin(), search.end());
    return arguments;
  };
  const std::string whole = scratch.file("whole.csv");
  const replay_test::ToolRun run =
      runTune(scratch, withArguments({"--points", whole}));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string csv = replay_test::readText(whole);
  // The grid's points: min-score varies slowest.
  const char *const points[][2] = {
      {"none", "1"}, {"none", "1.3"}, {"0.9", "1"}, {"0.9", "1.3"}};
  for (size_t i = 0; i < 4; ++i) {
    // The same point searched alone is point 0 of its own file. If results were stored by the
    // order of running and not by the point's number, the figures would end up in each other's
    // rows and this comparison would fail.
    const std::string alone = scratch.file("alone" + std::to_string(i));
    const replay_test::ToolRun one =
        runTune(scratch, {"--score-range=0,2", "-p",
                          std::string("min-score=") + points[i][0], "-p",
                          std::string("score-range.high=") + points[i][1],
                          "--points", alone, scene.recording, scene.truth});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(figureOf(csv, std::to_string(i), "HOTA"),
              figureOf(replay_test::readText(alone), "0", "HOTA"))
        << i;
  }
  std::vector<std::string> merge = {"--merge", "--points",
                                    scratch.file("merged.csv")};
  // Four points in three shares do not divide evenly: share 1 gets points 0 and 3, which have
  // different mappings, and the others get one point each.
  for (const char *share : {"1/3", "2/3", "3/3"}) {
    // The constructor from a C string and a count keeps the first character, so \"1/3\" gives the
    // file name share1, without the slash that would point into a directory.
    const std::string path = scratch.file("share" + std::string(share, 1));
    const replay_test::ToolRun part = runTune(
        scratch,
        withArguments({std::string("--shard=") + share, "--points", path}));
    ASSERT_EQ(part.exitCode, 0) << part.err;
    merge.push_back(path);
  }
  const replay_test::ToolRun merged = runTune(scratch, merge);
  ASSERT_EQ(merged.exitCode, 0) << merged.err;
  EXPECT_EQ(replay_test::readText(scratch.file("merged.csv")), csv);
  // The defaults show every value they ran with, or none (older files):
  // some of them would not line up with the parameters.
  std::string partial = csv;
  // The two values in the defaults row are the minimum score, \"none\", and the upper end, 2. The
  // text is 17 characters long with its newline, which is the length replaced below.
  const size_t defaults = partial.find("\ndefaults,none,2,");
  ASSERT_NE(defaults, std::string::npos) << csv;
  // Empties the first value and keeps the second. Nothing else in the file changes, so the
  // incomplete defaults row is the only reason to refuse it, and the error names its line.
  partial.replace(defaults, 17, "\ndefaults,,2,");
  replay_test::writeText(scratch.file("partial.csv"), partial);
  const replay_test::ToolRun refused =
      runTune(scratch, {"--merge", scratch.file("partial.csv")});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("partial.csv:12: the defaults give the values "
                             "of some parameters, not all"),
            std::string::npos)
      << refused.err;
}

} // namespace
