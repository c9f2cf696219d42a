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

// Runs the built tool as a separate process, so the tests see only what a user would: exit status,
// standard output, standard error and files.
ToolRun runScore(const ScratchDir &scratch,
                 const std::vector<std::string> &arguments) {
  return tool_test::runTool(scratch, SCORE_TOOL_RUNNER, SCORE_TOOL, arguments);
}

const std::string kEvalDir = METRICS_EVAL_DIR;

TEST(ScoreCommand, PrintsAndWritesTheOfficialFigures) {
  // Asserted first, so that missing data fails with its path and not with a puzzling exit status
  // from the tool.
  ASSERT_TRUE(std::filesystem::is_directory(kEvalDir + "/TUD-Campus"))
      << "the reference case is missing: " << kEvalDir;
  ScratchDir scratch;
  const std::string json = scratch.file("figures.json");
  const std::string events = scratch.file("events.csv");
  // The arguments mix the spellings on purpose: the alias --frames, a value after '=' and a value
  // as the next word.
  const ToolRun run =
      runScore(scratch, {"--frames=71", "--metrics-json=" + json, "--events",
                         events, kEvalDir + "/TUD-Campus/gt.txt",
                         kEvalDir + "/TUD-Campus/res.txt"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // No warning is expected either: this truth has boxes and does not end before the results do.
  EXPECT_EQ(run.err, "");
  // HOTA, MOTA, MOTP, IDF1 in percent, in their tables' rows.
  EXPECT_NE(run.out.find("res.txt"), std::string::npos) << run.out;
  // The figures are looked for anywhere in the output, so this checks that they are printed but
  // not in which column.
  for (const char *figure : {"39.140", "52.646", "72.280", "55.766"}) {
    EXPECT_NE(run.out.find(figure), std::string::npos) << figure << "\n"
                                                       << run.out;
  }
  const std::string written = readText(json);
  // The JSON holds fractions with many digits. 0.391397... times 100, rounded to three places, is
  // the 39.140 in the table.
  EXPECT_NE(written.find("\"HOTA\": 0.39139743784511"), std::string::npos)
      << written;
  // The comma belongs to the pattern: without it, 70 or 71 would match too.
  EXPECT_NE(written.find("\"IDSW\": 7,"), std::string::npos);
  // One line per truth box and per unmatched result box, and a header.
  const std::string list = readText(events);
  // rfind from position 0 matches only at the start, so the header has to be the very first text.
  EXPECT_EQ(list.rfind("sequence,frame,event,", 0), 0u);
  // Counting newlines counts lines: 1 header, 359 truth boxes and 13 unmatched results make 373.
  EXPECT_EQ(static_cast<int>(std::count(list.begin(), list.end(), '\n')),
            1 + 359 + 13);
  int switches = 0;
  // Each search starts one character after the last hit; without the step the same hit would be
  // found for ever. The commas on both sides keep the pattern to a whole field.
  for (size_t at = 0; (at = list.find(",switch,", at)) != std::string::npos;
       ++at) {
    ++switches;
  }
  // The same number as IDSW in the JSON, so the events and the summary agree.
  EXPECT_EQ(switches, 7);
}

TEST(ScoreCommand, ScoresSeveralTrackersSideBySide) {
  ScratchDir scratch;
  const std::string truth = scratch.file("gt.txt");
  writeText(truth, "1,1,0,0,10,10,1\n2,1,0,0,10,10,1\n");
  writeText(scratch.file("perfect.txt"), "1,4,0,0,10,10\n2,4,0,0,10,10\n");
  // The second box starts at 50, clear of the truth's 0 to 10. Of two truth boxes, one is matched
  // and one missed, and there is one false positive, so MOTA is 1 - (1 + 1) / 2 = 0.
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
    // Fields are split at blanks, so this relies on the scratch folder's path having none. With
    // one, the name would spill into the next fields.
    for (std::string field; fields >> field;) {
      row.push_back(field);
    }
    // Only rows that begin with a file name are kept, which drops titles and column heads.
    if (!row.empty() && row[0].find(".txt") != std::string::npos) {
      rows.push_back(row);
    }
  }
  // Two rows in each of the three tables; MOTA 100 and 0 in CLEAR's.
  ASSERT_EQ(rows.size(), 6u) << run.out;
  // Rows 0 and 1 are the first table and rows 2 and 3 the CLEAR table. Within a table the trackers
  // keep the order of the command line.
  EXPECT_EQ(rows[2][0], scratch.file("perfect.txt"));
  EXPECT_EQ(rows[2][1], "100.000");
  EXPECT_EQ(rows[3][0], scratch.file("half.txt"));
  EXPECT_EQ(rows[3][1], "0.000");
}

TEST(ScoreCommand, BadInputIsNamedAndExitsOne) {
  ScratchDir scratch;
  const std::string truth = scratch.file("gt.txt");
  writeText(truth, "1,1,0,0,10,10,1\n2,1,0,0,10,10,1\n");
  // Each case is a results file with one fault. The expected text starts at the line number, as
  // the path differs from run to run.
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
    // Counted after the results file is written and before the tool runs, so whatever the tool
    // leaves behind shows as a difference.
    const size_t before = scratch.entries().size();
    // --frames=2 is what puts frame 9 of late.txt outside the sequence. Without it, the length
    // would be the last frame in either file, which is 9.
    const ToolRun run = runScore(
        scratch, {"--frames=2", "--metrics-json=" + json, truth, results});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "hwtracker-score: " + results + c.message);
    // A table would mean that scoring had gone on despite the bad input.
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
  // The files "a" and "b" are not created. The faults here are found before any input is opened,
  // so a missing file must not be what gets reported.
  const struct {
    std::vector<std::string> arguments;
    const char *message;
  } cases[] = {
      {{}, "no truth and no results given"},
      {{"gt.txt"}, "no results given"},
      {{"--frames=0", "a", "b"},
       "--frames: expected a frame count of 1 or more, got \"0\""},
      {{"--geometry=circles", "a", "b"},
       "--geometry: expected boxes, squared-truth or centre-distance, got "
       "\"circles\""},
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
    // 2 sets a wrong command line apart from bad input, which gives 1. Scripts can tell the two by
    // the status alone.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, std::string("hwtracker-score: ") + c.message +
                           "\nTry 'hwtracker-score --help' for more "
                           "information.\n");
  }
  const ToolRun help = runScore(scratch, {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("--geometry=G"), std::string::npos);
}

TEST(ScoreCommand, OutputThroughASymbolicLinkReachesItsTarget) {
  // As with /dev/stdout: the link stays, its target receives the figures.
  ScratchDir scratch;
  const std::string truth = scratch.file("gt.txt");
  writeText(truth, "1,1,0,0,10,10,1\n");
  const std::string target = scratch.file("target.json");
  // The target exists and is empty, so any figures found in it later came from this run.
  writeText(target, "");
  const std::string link = scratch.file("link.json");
  std::filesystem::create_symlink(target, link);
  // The truth serves as its own results: seven fields are within the 6 to 10 that a results row
  // may have. Every box then matches itself, which gives a HOTA of exactly 1.
  const ToolRun run =
      runScore(scratch, {"--no-table", "--metrics-json=" + link, truth, truth});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Replacing the path by a rename would put a plain file where the link was, and the target would
  // stay empty.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_NE(readText(target).find("\"HOTA\": 1,"), std::string::npos)
      << readText(target);
}

TEST(ScoreCommand, AFileThatCannotBeWrittenLeavesNoOther) {
  ScratchDir scratch;
  const std::string truth = scratch.file("gt.txt");
  writeText(truth, "1,1,0,0,10,10,1\n");
  const std::string json = scratch.file("figures.json");
  // The old text shows whether the file was touched: it has to survive, not just exist.
  writeText(json, "old\n");
  // The folder does not exist, so this output must fail. The JSON could be written, which makes it
  // the one at risk of appearing alone.
  const std::string events = scratch.file("no/such/dir/events.csv");
  const ToolRun run = runScore(
      scratch, {"--metrics-json=" + json, "--events=" + events, truth, truth});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "hwtracker-score: cannot write " + events +
                         ": No such file or directory\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(readText(json), "old\n");
  // Only gt.txt and figures.json, both made by the test itself.
  EXPECT_EQ(scratch.entries().size(), 2u); // no temporary file left
}

// A truth without boxes, or one that stops early, would score the results
// as false positives without a word: a warning, an error with --strict.
TEST(ScoreCommand, ADoubtfulTruthIsAWarningOrWithStrictAnError) {
  // The braces in a message stand for a file in the scratch folder; inScratch puts the real path
  // in before the comparison.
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
  // The results run to frame 3. That is past the last truth's frame 2, while the other two truths
  // fail for want of a box that counts.
  writeText(results, "1,1,0,0,10,10\n2,1,0,0,10,10\n3,1,0,0,10,10\n");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.truth);
    writeText(truth, c.truth);
    const std::string message =
        truth + tool_test::inScratch(scratch, c.message) + "\n";
    // Without --strict the figures are still computed, so the status stays 0 and only standard
    // error tells of the doubt.
    const ToolRun warned = runScore(scratch, {"--no-table", truth, results});
    EXPECT_EQ(warned.exitCode, 0);
    EXPECT_EQ(warned.err, "hwtracker-score: warning: " + message);
    const ToolRun refused = runScore(
        scratch, {"--strict", "--metrics-json=" + json, truth, results});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "hwtracker-score: " + message);
    // The refusal comes before any output is prepared, so not even an empty JSON file may exist.
    EXPECT_FALSE(std::filesystem::exists(json));
  }
  // A truth that covers the results is no cause for a word.
  writeText(truth, "1,1,0,0,10,10,1\n3,1,0,0,10,10,1\n");
  // This truth has no row for frame 2 but reaches frame 3, like the results. A gap inside is no
  // cause for a warning; only the last frame counts, so even --strict accepts it.
  const ToolRun quiet = runScore(scratch, {"--strict", truth, results});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.err, "");
}

TEST(ScoreCommand, AnOutputOnAnInputOrAnotherOutputIsRefused) {
  // Three ways to clash: an output that is the results, one that reaches the truth through a link,
  // and two outputs on one path. The last file does not exist yet, so it cannot be recognised by
  // looking at the disk.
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
  // The link's target is relative, so it is resolved from the folder the link is in and not from
  // where the test runs.
  std::filesystem::create_symlink("gt.txt", scratch.file("link.txt"));
  // Taken once before all cases: no refused run may change the folder, so each of them is compared
  // with the same state.
  const std::map<std::string, std::string> before = tool_test::filesIn(scratch);
  for (const Case &c : cases) {
    std::vector<std::string> arguments;
    for (const std::string &argument : c.arguments) {
      arguments.push_back(tool_test::inScratch(scratch, argument));
    }
    const ToolRun run = runScore(scratch, arguments);
    // The fault lies in the arguments, not in what the files hold, so it counts as a bad command
    // line.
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
  // The truth covers 0 to 20 by 0 to 5 and the result 5 to 15 by -2.5 to 7.5. They share 50 of a
  // union of 150, an overlap of 1/3, which is too little to match as plain boxes.
  writeText(truth, "1,1,0,0,20,5,1\n");
  const std::string results = scratch.file("res.txt");
  writeText(results, "1,1,5,-2.5,10,10\n");
  const std::string json = scratch.file("figures.json");
  // A square of the truth's area of 100 has sides of 10 and falls exactly on the result. The
  // centres are both at (10, 2.5), so the distance is 0. Both of these geometries therefore give
  // one true positive.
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
    // --no-table leaves standard output empty, so the figures can be read only from the JSON.
    EXPECT_EQ(run.out, "");
    const std::string written = readText(json);
    EXPECT_NE(written.find(tp), std::string::npos) << written;
    // The JSON also names the geometry, so that figures made with different ones can be told apart
    // later.
    EXPECT_NE(written.find("\"geometry\": \"" + geometry + "\""),
              std::string::npos);
  }
}

} // namespace
