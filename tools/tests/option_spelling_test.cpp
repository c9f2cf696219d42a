// One spelling for the options the tools share: every tool's --help lists
// each shared option under its one name, with the same help and default,
// older spellings are read as that option, and every tool answers --help
// and --version.
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "option_groups.h"
#include "option_table.h"
#include "replay_options.h"
#include "replay_test_support.h"
#include "tune_options.h"

namespace {

using replay_test::ScratchDir;

struct Tool {
  const char *name;
  const char *path;
  bool takesTrackerSettings;
  bool takesGeometry;
  // Shared options whose help and default the tool states for itself, as
  // the video tool does for its own detectors: listed under the same name
  // with the same value form, and with a default where the shared one has
  // one.
  std::set<std::string> ownWording;
};

const std::vector<Tool> kTools = {
    {"hwtracker-replay", REPLAY_TOOL, true, true, {}},
    {"hwtracker-score", SCORE_TOOL, false, true, {}},
    {"hwtracker-tune", TUNE_TOOL, true, true, {}},
#ifdef VIDEO_TOOL // built where OpenCV is found
    {"hwtracker-video",
     VIDEO_TOOL,
     true,
     false,
     {"delay-count", "device-orientation", "filter", "score-range",
      "max-frames", "no-supplementary", "threads", "verbose"}},
#endif
};

// "--name=FORM", "--name[=FORM]" or "--name" as the entry's first line
// shows the option.
std::string shownForm(const cli::OptionEntry &declared) {
  if (declared.valueForm.empty()) {
    return "--" + declared.name + " ";
  }
  return "--" + declared.name +
         (declared.optionalValue ? "[=" + declared.valueForm + "]"
                                 : "=" + declared.valueForm);
}

// Every shared option, declared once by the groups.
cli::OptionTable sharedOptions() {
  static cli::TrackerOptions tracker;
  static cli::InputOptions input;
  static uint32_t statuses = 0;
  static cli::GeometryOptions geometry;
  static cli::GeneratorOptions generator;
  static cli::RunControl run;
  cli::OptionTable table;
  table.add(cli::trackerSettingsGroup(&tracker));
  table.add(cli::inputMappingGroup(&input));
  table.add(cli::motStatusesOption(&statuses));
  table.add(cli::scoringGeometryGroup(&geometry));
  table.add(cli::generatorGroup(&generator));
  table.add(cli::helpAndVersion(&run));
  table.add(cli::threadsOption(&run, "every core"));
  table.add(cli::progressOptions(&run));
  table.add(cli::noSummaryOption(&run));
  table.add(cli::verboseOption(&run));
  return table;
}

// The option entries of a --help text: "--name" to the entry's text, from
// its first line to the next entry.
std::map<std::string, std::string> helpEntries(const std::string &help) {
  std::map<std::string, std::string> entries;
  const std::regex start(R"(^(  -., |      )--([a-z0-9-]+))");
  std::string current;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, start)) {
      current = match[2];
      entries[current] = line + "\n";
    } else if (!current.empty() && line.rfind("        ", 0) == 0) {
      entries[current] += line + "\n";
    } else {
      current.clear();
    }
  }
  return entries;
}

TEST(OptionSpelling, SharedOptionsHaveOneNameHelpAndDefaultInEveryTool) {
  ScratchDir scratch;
  const cli::OptionTable shared = sharedOptions();
  std::map<std::string, std::string> firstEntry; // option -> its entry
  std::map<std::string, std::string> firstTool;
  std::set<std::string> listedSomewhere;
  for (const Tool &tool : kTools) {
    SCOPED_TRACE(tool.name);
    const replay_test::ToolRun help =
        replay_test::runTool(scratch, {"--help"}, tool.path);
    ASSERT_EQ(help.exitCode, 0) << help.err;
    EXPECT_EQ(replay_test::runTool(scratch, {"-h"}, tool.path).out, help.out);
    const replay_test::ToolRun version =
        replay_test::runTool(scratch, {"--version"}, tool.path);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind(std::string(tool.name) + ", hwtracker ", 0), 0u)
        << version.out;

    const std::map<std::string, std::string> entries = helpEntries(help.out);
    EXPECT_TRUE(entries.count("help") && entries.count("version"));
    for (const cli::OptionEntry &declared : shared.declaredOptions()) {
      // No tool lists an older spelling as an option of its own.
      for (const cli::OptionAlias &alias : declared.aliases) {
        EXPECT_EQ(entries.count(alias.name), 0u)
            << "--" << alias.name << " is listed; it is --" << declared.name;
      }
      const auto entry = entries.find(declared.name);
      if (entry == entries.end()) {
        continue;
      }
      listedSomewhere.insert(declared.name);
      if (tool.ownWording.count(declared.name) != 0) {
        EXPECT_EQ(entry->second.find(shownForm(declared)), 6u) << entry->second;
        if (!declared.shownDefault().empty()) {
          EXPECT_NE(entry->second.find("(default:"), std::string::npos)
              << entry->second;
        }
        continue;
      }
      // A default the tool shows is the declared one.
      if (!declared.shownDefault().empty()) {
        std::string flat = entry->second;
        flat = std::regex_replace(flat, std::regex("\\s+"), " ");
        EXPECT_NE(flat.find("(default: " + declared.shownDefault() + ")"),
                  std::string::npos)
            << flat;
      }
      // The same entry in every tool that takes the option.
      if (firstEntry.count(declared.name) == 0) {
        firstEntry[declared.name] = entry->second;
        firstTool[declared.name] = tool.name;
      } else {
        EXPECT_EQ(entry->second, firstEntry[declared.name])
            << "--" << declared.name << " differs from "
            << firstTool[declared.name];
      }
    }
    // Every entry shows a default or is a switch, a file or a choice the
    // help explains; at least each value with a number form has one.
    for (const auto &[name, text] : entries) {
      if (text.find("=N ") != std::string::npos ||
          text.find("=N\n") != std::string::npos) {
        EXPECT_NE(text.find("default"), std::string::npos)
            << "--" << name << " shows no default:\n"
            << text;
      }
    }
  }
  // The groups the tools share are each taken by a tool.
  for (const char *name :
       {"capacity", "hold-count", "score-range", "min-score", "max-frames",
        "mot-statuses", "geometry", "centre-fraction", "generate", "threads",
        "no-summary"}) {
    EXPECT_EQ(listedSomewhere.count(name), 1u) << name;
  }
}

TEST(OptionSpelling, OlderSpellingsSetWhatTheirOptionSets) {
  const struct {
    std::vector<std::string> older;
    std::vector<std::string> current;
  } cases[] = {
      {{"--mot-conf-range=2,4"}, {"--score-range=2,4"}},
      {{"--min-conf=0.5"}, {"--min-score=0.5"}},
      {{"--no-filter"}, {"--filter=none"}},
      {{"--strict-angle-diff=12"}, {"--angle-diff=12"}},
      {{"--strict-sw-thresholds=1,2,3"}, {"--strict-thresholds=1,2,3"}},
      {{"--filter-exempt-link-tolerance=1,0.5,2,9"},
       {"--filter-exempt-tolerance=1,0.5,2,9"}},
      {{"--frames=12"}, {"--generate-frames=12"}},
      {{"--ground-truth=t.txt"}, {"--write-truth=t.txt"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.older.front());
    cli::TrackerOptions trackerA, trackerB;
    cli::InputOptions inputA, inputB;
    cli::GeneratorOptions generatorA, generatorB;
    cli::OptionTable a, b;
    a.add(cli::trackerSettingsGroup(&trackerA));
    a.add(cli::inputMappingGroup(&inputA));
    a.add(cli::generatorGroup(&generatorA));
    b.add(cli::trackerSettingsGroup(&trackerB));
    b.add(cli::inputMappingGroup(&inputB));
    b.add(cli::generatorGroup(&generatorB));
    const cli::ParsedLine older = a.parse(c.older);
    const cli::ParsedLine current = b.parse(c.current);
    // The same option, by its one name, and the same settings.
    ASSERT_EQ(older.options.size(), 1u);
    EXPECT_EQ(older.options[0].name, current.options[0].name);
    EXPECT_EQ(older.options[0].value, current.options[0].value);
    EXPECT_EQ(trackerA.filter, trackerB.filter);
    EXPECT_EQ(trackerA.tuning.angleDiff, trackerB.tuning.angleDiff);
    EXPECT_EQ(trackerA.tuning.strictThresholds.has_value(),
              trackerB.tuning.strictThresholds.has_value());
    EXPECT_EQ(trackerA.tuning.filterExemptTolerance.has_value(),
              trackerB.tuning.filterExemptTolerance.has_value());
    EXPECT_EQ(inputA.scoreRange.low, inputB.scoreRange.low);
    EXPECT_EQ(inputA.scoreRange.high, inputB.scoreRange.high);
    EXPECT_EQ(inputA.minScore, inputB.minScore);
    EXPECT_EQ(generatorA.frames, generatorB.frames);
    EXPECT_EQ(generatorA.truthPath, generatorB.truthPath);
  }
  // The same bad value gets the same message in every tool.
  ScratchDir scratch;
  for (const Tool &tool : kTools) {
    if (!tool.takesTrackerSettings) {
      continue;
    }
    SCOPED_TRACE(tool.name);
    const replay_test::ToolRun run =
        replay_test::runTool(scratch, {"--capacity=36", "a", "b"}, tool.path);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(
        run.err.rfind(std::string(tool.name) +
                          ": --capacity: the capacity is 1 to 35, not 36\n",
                      0),
        0u)
        << run.err;
    const replay_test::ToolRun odd = replay_test::runTool(
        scratch, {"--hold-count=\x1b[2J\xff", "a", "b"}, tool.path);
    EXPECT_EQ(odd.exitCode, 2);
    EXPECT_NE(odd.err.find("--hold-count: \"\\x1b[2J\\xff\""),
              std::string::npos)
        << odd.err;
  }
  for (const Tool &tool : kTools) {
    if (!tool.takesGeometry) {
      continue;
    }
    const replay_test::ToolRun run = replay_test::runTool(
        scratch, {"--geometry=round", "a", "b"}, tool.path);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err.rfind(std::string(tool.name) +
                                ": --geometry: expected auto, boxes, "
                                "squared-truth or centre-distance, got "
                                "\"round\"\n",
                            0),
              0u)
        << run.err;
    // Bytes a terminal would act on are shown escaped.
    const replay_test::ToolRun odd = replay_test::runTool(
        scratch, {"--geometry=\x1b[2J\xff", "a", "b"}, tool.path);
    EXPECT_NE(odd.err.find("got \"\\x1b[2J\\xff\""), std::string::npos)
        << odd.err;
  }
}

// The forms a command line may take, and the messages of those it may not.
TEST(OptionTable, ReadsEveryFormAndNamesWhatIsWrong) {
  cli::TrackerOptions tracker;
  cli::InputOptions input;
  cli::RunControl run;
  cli::OptionTable table;
  table.add(cli::trackerSettingsGroup(&tracker));
  table.add(cli::inputMappingGroup(&input));
  table.add(cli::helpAndVersion(&run));
  const cli::ParsedLine line =
      table.parse({"a.csv", "--hold-count", "4", "-c7", "--no-supplementary",
                   "-", "--delay-count=1", "--", "--not-an-option"});
  EXPECT_EQ(line.operands,
            (std::vector<std::string>{"a.csv", "-", "--not-an-option"}));
  EXPECT_EQ(tracker.tuning.holdCount, 4);
  EXPECT_EQ(tracker.tuning.capacity, 7);
  EXPECT_EQ(tracker.tuning.delayCount, 1);
  EXPECT_FALSE(input.supplementary);
  ASSERT_NE(line.find("capacity"), nullptr);
  EXPECT_EQ(line.find("capacity")->spelled, "--capacity");
  EXPECT_EQ(line.find("capacity")->group, cli::OptionGroup::TrackerSettings);

  const struct {
    std::vector<std::string> arguments;
    const char *message;
  } cases[] = {
      {{"--hold-count"}, "--hold-count needs a value"},
      {{"-c"}, "--capacity needs a value"},
      {{"--no-supplementary=1"}, "--no-supplementary takes no value"},
      {{"--no-filter=x"}, "--no-filter takes no value"},
      {{"--hold"}, "unknown option --hold"},
      {{"-q"}, "unknown option -q"},
      {{"--min-conf=x"}, "--min-conf: \"x\" is not a number"},
      {{"--score-range=1"}, "--score-range: expected LOW,HIGH, got \"1\""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    try {
      table.parse(c.arguments);
      ADD_FAILURE() << "no error";
    } catch (const cli::UsageError &error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
  // An option outside the groups a run takes is refused by name.
  const cli::ParsedLine given = table.parse({"--hold-count=2", "--help"});
  EXPECT_THROW(cli::requireOnly(given, {cli::OptionGroup::RunControl}, {},
                                "does not apply"),
               cli::UsageError);
  EXPECT_NO_THROW(cli::requireOnly(given, {cli::OptionGroup::RunControl},
                                   {"hold-count"}, "does not apply"));
  // The help keeps to 79 columns and shows the older spellings.
  const std::string help = table.help("head\n", "tail\n");
  std::istringstream lines(help);
  for (std::string text; std::getline(lines, text);) {
    EXPECT_LE(text.size(), 79u) << text;
  }
  const std::string flat = std::regex_replace(help, std::regex("\\s+"), " ");
  EXPECT_NE(flat.find("[also read: --mot-conf-range]"), std::string::npos);
  EXPECT_NE(help.find("Tracker settings (applied before the first frame):"),
            std::string::npos);
}

} // namespace
