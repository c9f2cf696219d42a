/*
 * Turns the command line into ReplayOptions and merges in the tracker settings a recording
 * carries. buildTable ties each option either directly to a field of ReplayOptions or to a part of
 * ReplayTable, which parseReplayOptions copies over before it checks which options go together.
 * The parse also notes which tracker settings were given, and applySettingsLine consults that list
 * so that the command line wins. settingsFrom and readLimitsFrom take the options as they stand,
 * so they give the merged values only when called after applySettingsLine.
 */
#include "replay_options.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "option_groups.h"
#include "text_fields.h"

namespace replay {

session::ReplaySettings settingsFrom(const ReplayOptions &options) {
  session::ReplaySettings settings;
  settings.tuning = options.tuning;
  settings.filter = options.filter;
  settings.recheckConf = options.recheckConf;
  settings.supplementary = options.supplementary;
  settings.trace = options.trace;
  return settings;
}

recording::ReadLimits readLimitsFrom(const ReplayOptions &options) {
  recording::ReadLimits limits;
  // The reader gets the same capacity as the tracker, so a capacity taken from the recording's
  // settings line changes what the reader checks as well.
  limits.capacity = options.tuning.capacity;
  limits.stopAfter = options.maxFrames;
  limits.minScore = options.minConf;
  return limits;
}

namespace {

// The table of the replay's command line, filling options. The tracker
// settings go to tracker, the part a recording's settings line may give
// too.
struct ReplayTable {
  cli::OptionTable table;
  cli::TrackerOptions tracker;
  cli::InputOptions input;
  cli::GeneratorOptions generator;
  cli::RunControl run;
};

// The entries keep pointers into t and o, so both must stay in place for as long as the table is
// used for parsing. Options bound to o take effect during the parse itself; those bound to t reach
// o only through the copying in parseReplayOptions.
void buildTable(ReplayTable *t, ReplayOptions *o) {
  cli::OptionTable &table = t->table;
  table.add(cli::trackerSettingsGroup(&t->tracker));
  table.add(cli::inputMappingGroup(&t->input));
  // The value passed is false: giving this switch clears recordedSettings, while the trace and
  // stability switches below set their fields to true.
  table.add(cli::switchOption(
      "ignore-recorded-settings",
      "leave the tracker settings a recording carries (its \"# tracker: "
      "...\" line) unused; otherwise each applies unless given here",
      &o->recordedSettings, false, cli::OptionGroup::InputMapping));
  table.add(cli::motStatusesOption(&o->motStatuses));
  table.add(cli::scoringGeometryGroup(&o->geometry));

  cli::OptionEntry format;
  format.name = "format";
  format.letter = 'f';
  format.valueForm = "FMT";
  format.help = "results as csv, jsonl, mot or none";
  format.defaultText = "csv";
  format.group = cli::OptionGroup::Outputs;
  format.set = [o](const cli::OptionUse &use) {
    o->resultFormat = use.choice<recording::ResultFormat>(
        {{"csv", recording::ResultFormat::Csv},
         {"jsonl", recording::ResultFormat::JsonLines},
         {"mot", recording::ResultFormat::Mot},
         {"none", recording::ResultFormat::None}});
  };
  table.add(std::move(format));
  cli::OptionEntry output = cli::fileOption(
      "output", "the results file; - for standard output", &o->outputPath);
  output.letter = 'o';
  output.defaultText = "standard output";
  // Replaces the setter that fileOption supplied. "-" is stored as an empty path, which the replay
  // takes as standard output, so "-o a.csv -o -" ends up on standard output again.
  output.set = [o](const cli::OptionUse &use) {
    o->outputPath =
        use.value() == "-" ? std::string() : std::string(use.value());
  };
  table.add(std::move(output));
  table.add(cli::fileOption("svg", "draw the tracks over time", &o->svgPath));
  table.add(cli::fileOption("html",
                            "one self-contained page: every track's status "
                            "over time, the frames, the filter's answers and "
                            "what the tracker decided (scoring events too "
                            "with --truth)",
                            &o->htmlPath));
  cli::OptionEntry svgFrames;
  svgFrames.name = "svg-frames";
  svgFrames.valueForm = "FIRST,LAST";
  svgFrames.help = "draw only these frames";
  svgFrames.defaultText = "all";
  svgFrames.group = cli::OptionGroup::Outputs;
  svgFrames.set = [o](const cli::OptionUse &use) {
    // Both ends belong to the range: "10,20" gives first 10 and last 20, "5,5" is accepted as a
    // single frame, and "20,10" fails.
    const auto parts = use.fields(2, "FIRST,LAST");
    o->svgFirstFrame = use.parsed(parts[0], recording::parseInt32);
    o->svgLastFrame = use.parsed(parts[1], recording::parseInt32);
    if (o->svgFirstFrame > o->svgLastFrame) {
      use.fail("FIRST must not be above LAST");
    }
  };
  table.add(std::move(svgFrames));
  table.add(cli::switchOption("trace",
                              "switch the library's trace on (standard error)",
                              &o->trace, true, cli::OptionGroup::Outputs));
  table.add(cli::fileOption("truth",
                            "score the results against MOTChallenge ground "
                            "truth and print the figures after the run",
                            &o->truthPath));
  table.add(cli::fileOption("metrics-json",
                            "also write the figures as JSON (with --truth or "
                            "--stability)",
                            &o->metricsJsonPath));
  table.add(cli::switchOption(
      "stability",
      "print the stability figures after the run: dropouts, identities, "
      "jitter and latency of the raw detections and of the tracks",
      &o->stability, true, cli::OptionGroup::Outputs));

  table.add(cli::generatorGroup(&t->generator));
  table.add(cli::helpAndVersion(&t->run));
  table.add(cli::noSummaryOption(&t->run));
}

const char *const kUsageHead =
    R"(Usage: hwtracker-replay [OPTION]... RECORDING
       hwtracker-replay --generate=FILE [--seed=N] [--generate-frames=N]
                        [--write-truth=FILE]
Replays recorded face detections through the hwtracker library, frame by
frame, and writes the tracker's results.
)";

const char *const kUsageTail = R"(
The summary line goes to standard error. An input line longer than 1 MB is
bad input. No output may be an input or another output. Exit status: 0 on
success, 1 for bad input or a failed output file, 2 for a bad command line.
)";

bool contains(const std::vector<std::string> &names, const std::string &name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

// The table is filled against throwaway targets, since the help text needs only the entries and
// nothing is parsed.
std::string replayUsage() {
  ReplayTable t;
  ReplayOptions o;
  buildTable(&t, &o);
  return t.table.help(kUsageHead, kUsageTail);
}

// The returned entries still refer to t and o, which end with this function, so the table is good
// for looking at the options but not for parsing with them.
cli::OptionTable replayOptionTable() {
  ReplayTable t;
  ReplayOptions o;
  buildTable(&t, &o);
  return t.table; // its setters are never called
}

ReplayOptions parseReplayOptions(int argc, char **argv) {
  ReplayOptions options;
  ReplayTable t;
  buildTable(&t, &options);
  const cli::ParsedLine line = t.table.parse(argc, argv);
  options.help = t.run.help;
  options.version = t.run.version;
  // Returns before the checks below, so --help and --version work without a recording.
  if (options.help || options.version) {
    return options;
  }
  options.summary = t.run.summary;
  options.tuning = t.tracker.tuning;
  options.filter = t.tracker.filter;
  options.recheckConf = t.tracker.recheckConf;
  options.inputFormat = t.input.format;
  options.motConfRange = t.input.scoreRange;
  options.minConf = t.input.minScore;
  options.maxFrames = t.input.maxFrames;
  options.supplementary = t.input.supplementary;
  options.generatePath = t.generator.path;
  options.groundTruthPath = t.generator.truthPath;
  options.seed = t.generator.seed;
  options.generateFrames = t.generator.frames;
  // Records each tracker setting once, under its table name and not as it was spelled, because
  // applySettingsLine compares against that form. "--capacity=5 --capacity=8" leaves a single
  // "--capacity".
  for (const cli::GivenOption &given : line.options) {
    if (given.group == cli::OptionGroup::TrackerSettings &&
        !contains(options.givenTrackerSettings, "--" + given.name)) {
      options.givenTrackerSettings.push_back("--" + given.name);
    }
  }

  // Generating accepts only its own options and the run control ones, and returns before the
  // replay checks, which would demand a recording.
  if (!options.generatePath.empty()) {
    cli::requireOnly(
        line, {cli::OptionGroup::Generator, cli::OptionGroup::RunControl}, {},
        "does not apply to --generate, which writes a recording "
        "and replays none");
    if (!line.operands.empty()) {
      throw UsageError("--generate writes a recording and reads none");
    }
    return options;
  }
  // The reverse case: generator options without --generate are refused instead of being silently
  // ignored. "--frames" gets an extra hint because it is easily taken for a limit on the replay.
  for (const cli::GivenOption &given : line.options) {
    if (given.group == cli::OptionGroup::Generator) {
      throw UsageError(given.spelled + " goes with --generate" +
                       (given.spelled == "--frames"
                            ? " (--max-frames=N stops a replay after N "
                              "frames)"
                            : ""));
    }
  }
  if (!options.metricsJsonPath.empty() && options.truthPath.empty() &&
      !options.stability) {
    throw UsageError("--metrics-json needs --truth or --stability");
  }
  if (options.truthPath.empty()) {
    // Looked up by table name but reported as the user spelled it. Geometry matters only to
    // scoring, which needs a truth file.
    for (const char *name : {"geometry", "centre-fraction"}) {
      if (const cli::GivenOption *given = line.find(name)) {
        throw UsageError(given->spelled + " goes with --truth");
      }
    }
  }
  cli::checkGeometry(options.geometry);
  if (line.operands.size() != 1) {
    throw UsageError(line.operands.empty() ? "no recording given"
                                           : "give exactly one recording");
  }
  options.recordingPath = line.operands.front();
  return options;
}

// Works in two passes: the whole line is parsed into scratch to check it, then the settings not
// given on the command line are parsed one by one into recorded. With --capacity=20 on the command
// line and a line holding "--capacity=10 --filter=none", capacity stays 20, "--capacity" goes to
// overridden and "--filter=none" to fromRecording.
void applySettingsLine(const recording::SettingsLine &line, int /*argc*/,
                       char ** /*argv*/, ReplayOptions *options) {
  const std::vector<std::string> &words = line.options;
  // Refused before the parse, where by common convention "--" would end the options instead of
  // being reported as an error.
  if (contains(words, "--")) {
    cli::failAt(line.path, line.lineNumber,
                "tracker settings: unexpected \"--\"");
  }
  // Each recorded setting is read into recorded unless the command line
  // gave it; then it is read into scratch all the same, since a bad line
  // is bad whatever overrides it.
  cli::TrackerOptions recorded;
  // Starts from the current options, so a setting that the line does not mention keeps its value
  // when recorded is copied back at the end.
  recorded.tuning = options->tuning;
  recorded.filter = options->filter;
  recorded.recheckConf = options->recheckConf;
  cli::TrackerOptions scratch;
  cli::OptionTable table;
  table.add(cli::trackerSettingsGroup(&scratch));
  cli::ParsedLine parsed;
  try {
    parsed = table.parse(words);
    if (!parsed.operands.empty()) {
      throw UsageError("unexpected " +
                       cli::quotedText(parsed.operands.front()) +
                       " (the line holds only --name=value options)");
    }
    cli::OptionTable recording;
    recording.add(cli::trackerSettingsGroup(&recorded));
    std::vector<std::string> applied;
    for (const cli::GivenOption &given : parsed.options) {
      const std::string name = "--" + given.name;
      if (contains(options->givenTrackerSettings, name)) {
        // A setting repeated in the line is listed only once in the note.
        if (!contains(options->overridden, name)) {
          options->overridden.push_back(name);
        }
        continue;
      }
      // Rebuilt as a single "--name=value" word, the same form that settingsNote later shows.
      recording.parse({name + "=" + given.value});
      applied.push_back(name + "=" + given.value);
    }
    options->fromRecording.insert(options->fromRecording.end(), applied.begin(),
                                  applied.end());
  } catch (const UsageError &error) {
    // A UsageError would be reported as a bad command line. The fault lies in the recording, so it
    // is raised again as an input error with the file and line.
    cli::failAt(line.path, line.lineNumber,
                std::string("tracker settings: ") + error.what());
  }
  // Reached only when the entire line was accepted, so a bad line leaves these three settings
  // untouched.
  options->tuning = recorded.tuning;
  options->filter = recorded.filter;
  options->recheckConf = recorded.recheckConf;
}

std::string settingsNote(const ReplayOptions &options) {
  if (options.fromRecording.empty() && options.overridden.empty()) {
    return {};
  }
  std::string note = "settings from the recording:";
  for (const std::string &setting : options.fromRecording) {
    note += " " + setting;
  }
  // All recorded settings were overridden, which gives for example "settings from the recording:
  // none (--capacity from the command line)".
  if (options.fromRecording.empty()) {
    note += " none";
  }
  if (!options.overridden.empty()) {
    note += " (";
    for (size_t i = 0; i < options.overridden.size(); ++i) {
      note += (i == 0 ? "" : " ") + options.overridden[i];
    }
    note += " from the command line)";
  }
  return note;
}

} // namespace replay
