// hwtracker-score as its users meet it: the figures it prints and writes,
// and its messages and exit codes for bad input and bad options.
#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tool_run_support.h"

namespace {

using tool_test::readText;
using tool_test::ScratchDir;
using tool_test::ToolRun;
using tool_test::writeText;

ToolRun runScore(const ScratchDir &scratch,
                 const std::vector<std::string> &arguments) {
  return tool_test::runTool(scratch, SCORE_TOOL_RUNNER, SCORE_TOOL, arguments);
}

const std::string kEvalDir = METRICS_EVAL_DIR;

TEST(ScoreCommand, PrintsAndWritesTheOfficialFigures) {
  ASSERT_TRUE(std::filesystem::is_directory(kEvalDir + "/TUD-Campus"))
      << "the reference case is missing: " << kEvalDir;
  ScratchDir scratch;
  const std::string json = scratch.file("figures.json");
  const std::string events = scratch.file("events.csv");
  const ToolRun run =
      runScore(scratch, {"--frames=71", "--metrics-json=" + json, "--events",
                         events, kEvalDir + "/TUD-Campus/gt.txt",
                         kEvalDir + "/TUD-Campus/res.txt"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // HOTA, MOTA, MOTP, IDF1 in percent, in their tables' rows.
  EXPECT_NE(run.out.find("res.txt"), std::string::npos) << run.out;
  for (const char *figure : {"39.140", "52.646", "72.280", "55.766"}) {
    EXPECT_NE(run.out.find(figure), std::string::npos) << figure << "\n"
                                                       << run.out;
  }
  const std::string written = readText(json);
  EXPECT_NE(written.find("\"HOTA\": 0.39139743784511"), std::string::npos)
      << written;
  EXPECT_NE(written.find("\"IDSW\": 7,"), std::string::npos);
  // One line per truth box and per unmatched result box, and a header.
  const std::string list = readText(events);
  EXPECT_EQ(list.rfind("sequence,frame,event,", 0), 0u);
  EXPECT_EQ(static_cast<int>(std::count(list.begin(), list.end(), '\n')),
            1 + 359 + 13);
  int switches = 0;
  for (size_t at = 0; (at = list.find(",switch,", at)) != std::string::npos;
       ++at) {
    ++switches;
  }
  EXPECT_EQ(switches, 7);
}

TEST(ScoreCommand, ScoresSeveralTrackersSideBySide) {
  ScratchDir scratch;
  const std::string truth = scratch.file("gt.txt");
  writeText(truth, "1,1,0,0,10,10,1\n2,1,0,0,10,10,1\n");
  writeText(scratch.file("perfect.txt"), "1,4,0,0,10,10\n2,4,0,0,10,10\n");
  writeText(scratch.file("half.txt"), "1,4,0,0,10,10\n2,5,50,0,10,10\n");
  const ToolRun run = runScore(
      scratch, {truth, scratch.file("perfect.txt"), scratch.file("half.txt")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Rows of the three tables: name, then the figures.
  std::istringstream lines(run.out);
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> row;
    for (std::string field; fields >> field;) {
      row.push_back(field);
    }
    if (!row.empty() && row[0].find(".txt") != std::string::npos) {
      rows.push_back(row);
    }
  }
  // Two rows in each of the three tables; MOTA 100 and 0 in CLEAR's.
  ASSERT_EQ(rows.size(), 6u) << run.out;
  EXPECT_EQ(rows[2][0], scratch.file("perfect.txt"));
  EXPECT_EQ(rows[2][1], "100.000");
  EXPECT_EQ(rows[3][0], scratch.file("half.txt"));
  EXPECT_EQ(rows[3][1], "0.000");
}

TEST(ScoreCommand, BadInputIsNamedAndExitsOne) {
  ScratchDir scratch;
  const std::string truth = scratch.file("gt.txt");
  writeText(truth, "1,1,0,0,10,10,1\n2,1,0,0,10,10,1\n");
  struct Case {
    const char *name;
    const char *text;
    const char *message; // after "hwtracker-score: <path>"
  } const cases[] = {
      {"short.txt", "1,1,0,0,10,10\n2,1,0,0\n",
       ":2: a results row has 6 to 10 fields (frame,id,left,top,width,"
       "height,...), this one has 4\n"},
      {"zero.txt", "0,1,0,0,10,10\n",
       ":1: frame 0: frames are numbered from 1 (add 1 to every frame of a "
       "file that counts from 0)\n"},
      {"late.txt", "1,1,0,0,10,10\n9,1,0,0,10,10\n",
       ":2: frame 9 lies outside the sequence's frames 1..2\n"},
      // Finite fields whose area overflows would make a NaN similarity.
      {"huge.txt", "1,1,0,0,1e308,1e308,1,1,1\n",
       ":1: the box's area is not a finite number\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string results = scratch.file(c.name);
    writeText(results, c.text);
    const std::string json = scratch.file("figures.json");
    const size_t before = scratch.entries().size();
    const ToolRun run = runScore(
        scratch, {"--frames=2", "--metrics-json=" + json, truth, results});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "hwtracker-score: " + results + c.message);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(scratch.entries().size(), before); // no output file, no leftover
  }
  const ToolRun missing = runScore(scratch, {truth, scratch.file("none.txt")});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "hwtracker-score: " + scratch.file("none.txt") +
                             ": cannot be opened\n");
}

TEST(ScoreCommand, BadCommandLineExitsTwo) {
  ScratchDir scratch;
  const struct {
    std::vector<std::string> arguments;
    const char *message;
  } cases[] = {
      {{}, "no truth and no results given"},
      {{"gt.txt"}, "no results given"},
      {{"--frames=0", "a", "b"}, "--frames: expected 1 or more, got \"0\""},
      {{"--sequence-length=x", "a", "b"},
       "--sequence-length: \"x\" is not an integer"},
      {{"--geometry=circles", "a", "b"},
       "--geometry: expected auto, boxes, squared-truth or centre-distance, "
       "got \"circles\""},
      {{"--sequences", "a", "b", "c"}, "--sequences takes TRUTH RESULTS pairs"},
      {{"--sequences", "--frames=3", "a", "b", "c", "d"},
       "--frames is the length of one sequence; several have their own"},
      {{"--seqmap=m.txt", "--gt-folder=g"},
       "--seqmap needs --gt-folder and --results-folder"},
      {{"--gt-folder=g", "a", "b"}, "--gt-folder goes with --seqmap"},
      {{"--no-table=1", "a", "b"}, "--no-table takes no value"},
      {{"--centre-fraction=0.3", "a", "b"},
       "--centre-fraction goes with --geometry=centre-distance"},
      {{"--geometry=centre-distance", "--centre-fraction=-1", "a", "b"},
       "--centre-fraction: expected a number above 0, got \"-1\""},
      {{"--metrics-json"}, "--metrics-json needs a value"},
      {{"--colour", "a", "b"}, "unknown option --colour"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    const ToolRun run = runScore(scratch, c.arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, std::string("hwtracker-score: ") + c.message +
                           "\nTry 'hwtracker-score --help' for more "
                           "information.\n");
  }
  const ToolRun help = runScore(scratch, {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("--geometry=NAME"), std::string::npos);
  EXPECT_NE(help.out.find("(default: auto)"), std::string::npos);
  const ToolRun version = runScore(scratch, {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("hwtracker-score, hwtracker ", 0), 0u);
}

TEST(ScoreCommand, OutputThroughASymbolicLinkReachesItsTarget) {
  // As with /dev/stdout: the link stays, its target receives the figures.
  ScratchDir scratch;
  const std::string truth = scratch.file("gt.txt");
  writeText(truth, "1,1,0,0,10,10,1\n");
  const std::string target = scratch.file("target.json");
  writeText(target, "");
  const std::string link = scratch.file("link.json");
  std::filesystem::create_symlink(target, link);
  const ToolRun run =
      runScore(scratch, {"--no-table", "--metrics-json=" + link, truth, truth});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_NE(readText(target).find("\"HOTA\": 1,"), std::string::npos)
      << readText(target);
}

TEST(ScoreCommand, AFileThatCannotBeWrittenLeavesNoOther) {
  ScratchDir scratch;
  const std::string truth = scratch.file("gt.txt");
  writeText(truth, "1,1,0,0,10,10,1\n");
  const std::string json = scratch.file("figures.json");
  writeText(json, "old\n");
  const std::string events = scratch.file("no/such/dir/events.csv");
  const ToolRun run = runScore(
      scratch, {"--metrics-json=" + json, "--events=" + events, truth, truth});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "hwtracker-score: cannot write " + events +
                         ": No such file or directory\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(readText(json), "old\n");
  EXPECT_EQ(scratch.entries().size(), 2u); // no temporary file left
}

// A truth without boxes, or one that stops early, would score the results
// as false positives without a word: a warning, an error with --strict.
TEST(ScoreCommand, ADoubtfulTruthIsAWarningOrWithStrictAnError) {
  struct Case {
    const char *truth;
    const char *message; // after "hwtracker-score: [warning: ]gt.txt"
  } const cases[] = {
      {"", ": holds no truth box to score against (empty, or every row "
           "flagged 0): every result is a false positive, and MOTA and MODA "
           "are -FP where the official per-sequence row shows 0"},
      {"1,1,0,0,10,10,0\n3,1,0,0,10,10,0\n",
       ": holds no truth box to score against (empty, or every row "
       "flagged 0): every result is a false positive, and MOTA and MODA "
       "are -FP where the official per-sequence row shows 0"},
      {"1,1,0,0,10,10,1\n2,1,0,0,10,10,1\n",
       ": ends at frame 2 while {res.txt} go on to frame 3 (a truncated "
       "truth?): every later result is a false positive"},
  };
  ScratchDir scratch;
  const std::string truth = scratch.file("gt.txt");
  const std::string results = scratch.file("res.txt");
  const std::string json = scratch.file("figures.json");
  writeText(results, "1,1,0,0,10,10\n2,1,0,0,10,10\n3,1,0,0,10,10\n");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.truth);
    writeText(truth, c.truth);
    const std::string message =
        truth + tool_test::inScratch(scratch, c.message) + "\n";
    const ToolRun warned = runScore(scratch, {"--no-table", truth, results});
    EXPECT_EQ(warned.exitCode, 0);
    EXPECT_EQ(warned.err, "hwtracker-score: warning: " + message);
    const ToolRun refused = runScore(
        scratch, {"--strict", "--metrics-json=" + json, truth, results});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "hwtracker-score: " + message);
    EXPECT_FALSE(std::filesystem::exists(json));
  }
  // A truth that covers the results is no cause for a word.
  writeText(truth, "1,1,0,0,10,10,1\n3,1,0,0,10,10,1\n");
  const ToolRun quiet = runScore(scratch, {"--strict", truth, results});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.err, "");
}

TEST(ScoreCommand, AnOutputOnAnInputOrAnotherOutputIsRefused) {
  struct Case {
    std::vector<std::string> arguments;
    const char *message;
  } const cases[] = {
      {{"--events={res.txt}", "{gt.txt}", "{res.txt}"},
       "--events={res.txt} is the same file as the results {res.txt}: it "
       "would be overwritten"},
      {{"--metrics-json={link.txt}", "{gt.txt}", "{res.txt}"},
       "--metrics-json={link.txt} is the same file as the truth {gt.txt}: it "
       "would be overwritten"},
      {{"--metrics-json={x.json}", "--events={x.json}", "{gt.txt}",
        "{res.txt}"},
       "--events={x.json} is the same file as --metrics-json={x.json}: one "
       "would be lost"},
  };
  ScratchDir scratch;
  writeText(scratch.file("gt.txt"), "1,1,0,0,10,10,1\n");
  writeText(scratch.file("res.txt"), "1,1,0,0,10,10,1\n");
  std::filesystem::create_symlink("gt.txt", scratch.file("link.txt"));
  const std::map<std::string, std::string> before = tool_test::filesIn(scratch);
  for (const Case &c : cases) {
    std::vector<std::string> arguments;
    for (const std::string &argument : c.arguments) {
      arguments.push_back(tool_test::inScratch(scratch, argument));
    }
    const ToolRun run = runScore(scratch, arguments);
    EXPECT_EQ(run.exitCode, 2) << c.message;
    EXPECT_EQ(run.err,
              "hwtracker-score: " + tool_test::inScratch(scratch, c.message) +
                  "\nTry 'hwtracker-score --help' for more "
                  "information.\n");
    EXPECT_EQ(tool_test::filesIn(scratch), before) << c.message;
  }
}

TEST(ScoreCommand, GeometryOptionsChangeTheMatching) {
  ScratchDir scratch;
  // A 20 x 5 truth; the result is the 10 x 10 square about its centre.
  const std::string truth = scratch.file("gt.txt");
  writeText(truth, "1,1,0,0,20,5,1\n");
  const std::string results = scratch.file("res.txt");
  writeText(results, "1,1,5,-2.5,10,10\n");
  const std::string json = scratch.file("figures.json");
  for (const auto &[geometry, tp] :
       std::vector<std::pair<std::string, const char *>>{
           {"boxes", "\"CLR_TP\": 0,"},
           {"squared-truth", "\"CLR_TP\": 1,"},
           {"centre-distance", "\"CLR_TP\": 1,"}}) {
    SCOPED_TRACE(geometry);
    const ToolRun run =
        runScore(scratch, {"--geometry=" + geometry, "--no-table",
                           "--metrics-json=" + json, truth, results});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    const std::string written = readText(json);
    EXPECT_NE(written.find(tp), std::string::npos) << written;
    EXPECT_NE(written.find("\"geometry\": \"" + geometry + "\""),
              std::string::npos);
  }
}

// Square results against boxes that are not squares (a face tracker's
// output against pedestrian truth): the default must not score the shape
// mismatch as misses, and the report says which geometry it chose and why.
TEST(ScoreCommand, TheDefaultGeometrySquaresTruthOnlyForSquareResults) {
  ScratchDir scratch;
  const std::string truth = scratch.file("gt.txt");
  writeText(truth, "1,1,0,0,20,5,1\n2,1,0,0,20,5,1\n");
  const std::string squares = scratch.file("squares.txt");
  writeText(squares, "1,1,5,-2.5,10,10\n2,1,5,-2.5,10,10\n");
  const std::string shaped = scratch.file("shaped.txt");
  writeText(shaped, "1,1,0,0,20,5\n2,1,5,-2.5,10,10\n");
  const std::string json = scratch.file("figures.json");
  const struct {
    std::string results;
    const char *tp;
    const char *geometry;
    const char *reason;
  } cases[] = {
      {squares, "\"CLR_TP\": 2,", "squared-truth",
       "auto: every result box is a square and 2 of 2 truth boxes are not"},
      {shaped, "\"CLR_TP\": 1,", "boxes",
       "auto: 1 of 2 result boxes are not squares"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.geometry);
    const ToolRun run =
        runScore(scratch, {"--metrics-json=" + json, truth, c.results});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind(
                  std::string("geometry: ") + c.geometry + " (" + c.reason, 0),
              0u)
        << run.out;
    const std::string written = readText(json);
    EXPECT_NE(written.find(c.tp), std::string::npos) << written;
    EXPECT_NE(written.find(std::string("\"geometry_reason\": \"") + c.reason),
              std::string::npos)
        << written;
  }
  // Given plainly, the geometry is the one given.
  const ToolRun boxes =
      runScore(scratch, {"--geometry=boxes", "--no-table",
                         "--metrics-json=" + json, truth, squares});
  ASSERT_EQ(boxes.exitCode, 0) << boxes.err;
  EXPECT_NE(readText(json).find("\"CLR_TP\": 0,"), std::string::npos);
  EXPECT_NE(readText(json).find("\"geometry_reason\": \"given\""),
            std::string::npos);
}

// The number after "key": in the part of the JSON from its "combined"
// object on.
double combinedFigure(const std::string &json, const std::string &key) {
  const size_t combined = json.find("\"combined\"");
  const size_t at = json.find("\"" + key + "\": ", combined);
  if (combined == std::string::npos || at == std::string::npos) {
    ADD_FAILURE() << key << " not in the combined figures of " << json;
    return -1.0;
  }
  return std::stod(json.substr(at + key.size() + 4));
}

const char *const kToyTruth = "1,1,0,0,10,10,1,1,1\n1,2,20,0,10,10,1,1,1\n"
                              "2,1,0,0,10,10,1,1,1\n2,2,20,0,10,10,1,1,1\n"
                              "3,1,0,0,10,10,1,1,1\n3,2,20,0,10,10,0,1,1\n"
                              "4,1,0,0,10,10,1,1,1\n4,2,20,0,10,10,1,1,1\n";
const char *const kToyResults =
    "1,10,0,0,10,10,1,-1,-1,-1\n1,20,21,0,10,10,1,-1,-1,-1\n"
    "2,10,1,0,10,10,1,-1,-1,-1\n2,20,24,0,10,10,1,-1,-1,-1\n"
    "3,10,3,0,10,10,1,-1,-1,-1\n3,20,1,0,10,10,1,-1,-1,-1\n"
    "4,10,23,0,10,10,1,-1,-1,-1\n4,20,0,0,10,10,1,-1,-1,-1\n";

TEST(ScoreCommand, SequencesCombineAsTheOfficialEvaluationCombinesThem) {
  if (!std::filesystem::is_directory(kEvalDir)) {
    GTEST_SKIP() << "the evaluation fixtures are not here: " << kEvalDir;
  }
  // The official layout: a sequence map, GT/SEQ/gt/gt.txt with its
  // seqinfo.ini, and RESULTS/SEQ.txt.
  ScratchDir scratch;
  const std::string gt = scratch.file("gt");
  const std::string data = scratch.file("data");
  std::filesystem::create_directories(gt + "/toy/gt");
  std::filesystem::create_directories(gt + "/TUD-Campus/gt");
  std::filesystem::create_directories(data);
  writeText(gt + "/toy/gt/gt.txt", kToyTruth);
  writeText(gt + "/toy/seqinfo.ini", "[Sequence]\nname=toy\nseqLength=4\n");
  writeText(data + "/toy.txt", kToyResults);
  writeText(gt + "/TUD-Campus/gt/gt.txt",
            readText(kEvalDir + "/TUD-Campus/gt.txt"));
  writeText(gt + "/TUD-Campus/seqinfo.ini", "[Sequence]\nseqLength=71\n");
  writeText(data + "/TUD-Campus.txt",
            readText(kEvalDir + "/TUD-Campus/res.txt"));
  const std::string seqmap = scratch.file("seqmap.txt");
  writeText(seqmap, "name\ntoy\nTUD-Campus\n");
  const std::string json = scratch.file("figures.json");
  const ToolRun run =
      runScore(scratch, {"--seqmap=" + seqmap, "--gt-folder=" + gt,
                         "--results-folder=" + data, "--metrics-json=" + json});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // A row per sequence, then the combination.
  EXPECT_NE(run.out.find("\ntoy "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nTUD-Campus "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nCOMBINED "), std::string::npos) << run.out;
  // The official combined figures of these two sequences.
  const std::string written = readText(json);
  const struct {
    const char *key;
    double value;
  } official[] = {{"HOTA", 0.393869},
                  {"LocA", 0.773641},
                  {"MOTA", 0.521858},
                  {"MOTP", 0.724550},
                  {"IDF1", 0.557047}};
  for (const auto &figure : official) {
    EXPECT_NEAR(combinedFigure(written, figure.key), figure.value, 1e-6)
        << figure.key;
  }
  EXPECT_EQ(combinedFigure(written, "CLR_TP"), 209 + 6);

  // The same pairs given on the command line combine the same.
  const std::string again = scratch.file("again.json");
  const ToolRun pairs = runScore(
      scratch, {"--sequences", "--no-table", "--metrics-json=" + again,
                gt + "/toy/gt/gt.txt", data + "/toy.txt", "--sequence-length=4",
                gt + "/TUD-Campus/gt/gt.txt", data + "/TUD-Campus.txt"});
  EXPECT_EQ(pairs.exitCode, 2); // a length for two sequences is refused
  const ToolRun pairsRun = runScore(
      scratch, {"--sequences", "--no-table", "--metrics-json=" + again,
                gt + "/toy/gt/gt.txt", data + "/toy.txt",
                gt + "/TUD-Campus/gt/gt.txt", data + "/TUD-Campus.txt"});
  ASSERT_EQ(pairsRun.exitCode, 0) << pairsRun.err;
  for (const auto &figure : official) {
    EXPECT_EQ(combinedFigure(readText(again), figure.key),
              combinedFigure(written, figure.key))
        << figure.key;
  }

  // A sequence combined with itself: the counts double, the ratios stay.
  const ToolRun twice = runScore(
      scratch,
      {"--sequences", "--no-table", "--metrics-json=" + again,
       kEvalDir + "/TUD-Campus/gt.txt", kEvalDir + "/TUD-Campus/res.txt",
       kEvalDir + "/TUD-Campus/gt.txt", kEvalDir + "/TUD-Campus/res.txt"});
  ASSERT_EQ(twice.exitCode, 0) << twice.err;
  const std::string doubled = readText(again);
  EXPECT_EQ(combinedFigure(doubled, "CLR_TP"), 2 * 209);
  EXPECT_EQ(combinedFigure(doubled, "IDSW"), 2 * 7);
  EXPECT_NEAR(combinedFigure(doubled, "HOTA"), 0.3913974378451139, 1e-12);
  EXPECT_NEAR(combinedFigure(doubled, "MOTA"), 0.5264623955431755, 1e-12);
}

TEST(ScoreCommand, SwappedArgumentsAndBadSequenceMapsAreNamed) {
  ScratchDir scratch;
  const std::string truth = scratch.file("gt.txt");
  writeText(truth, "1,1,0,0,10,10,1,1,1\n2,1,0,0,10,10,1,1,1\n");
  const std::string results = scratch.file("res.txt");
  writeText(results, "1,7,0,0,10,10,0.9,-1,-1,-1\n2,7,0,0,10,10,0.8,-1,-1,"
                     "-1\n");
  // Results given as truth read, with a warning.
  const ToolRun swapped = runScore(scratch, {results, truth});
  EXPECT_EQ(swapped.exitCode, 0) << swapped.err;
  EXPECT_NE(swapped.err.find("warning: the truth " + results +
                             " looks like results: none of its rows has the "
                             "flag 0 or 1"),
            std::string::npos)
      << swapped.err;
  // Detections as truth: their ids -1 fail, and the message says why.
  const std::string detections = scratch.file("det.txt");
  writeText(detections, "1,-1,0,0,10,10,0.9,-1,-1,-1\n1,-1,30,0,10,10,0.8,"
                        "-1,-1,-1\n");
  const ToolRun failed = runScore(scratch, {detections, truth});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_NE(failed.err.find("id -1 appears twice in frame 1"),
            std::string::npos)
      << failed.err;
  EXPECT_NE(failed.err.find("2 of its 2 rows have the id -1 of unlinked "
                            "detections; are TRUTH and RESULTS swapped?"),
            std::string::npos)
      << failed.err;
  EXPECT_EQ(runScore(scratch, {truth, results}).err, "");

  // A map's names stay inside its folders.
  const std::string seqmap = scratch.file("seqmap.txt");
  for (const char *name : {"../escape", "a/b", ".."}) {
    SCOPED_TRACE(name);
    writeText(seqmap, std::string("name\n") + name + "\n");
    const ToolRun bad = runScore(
        scratch, {"--seqmap=" + seqmap, "--gt-folder=" + scratch.file("g"),
                  "--results-folder=" + scratch.file("r")});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.err, "hwtracker-score: " + seqmap + ":2: \"" +
                           std::string(name) +
                           "\" is not a sequence name (no '/' and no "
                           "\"..\")\n");
  }
  writeText(seqmap, "name\n");
  EXPECT_NE(runScore(scratch, {"--seqmap=" + seqmap, "--gt-folder=g",
                               "--results-folder=r"})
                .err.find("lists no sequence"),
            std::string::npos);
}

} // namespace
