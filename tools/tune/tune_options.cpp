/*
 * Declares the command line as a table of options whose setters write into a TuneOptions, runs the
 * arguments through it, and checks that the result describes one runnable job. buildTable makes
 * the same table for parsing, for the usage text and for callers that compare spellings.
 * parseTuneOptions first takes out the --test files, then parses, copies what the shared option
 * groups gathered, sorts the given options into fixed settings and replay options, and last
 * applies the checks of the mode: merge, search without truth or search with it. The setters hold
 * raw pointers to the structures they fill, so those must outlive each parse.
 */
#include "tune_options.h"

#include <algorithm>
#include <string_view>

#include "text_fields.h"
#include "tune_report.h"

namespace tune {

namespace {

// The table together with the structures its shared option groups write into. The setters keep
// pointers to these members, so a TuneTable must stay where it is from buildTable until parsing is
// over.
struct TuneTable {
  cli::OptionTable table;
  cli::TrackerOptions tracker;
  cli::InputOptions input;
  cli::RunControl run;
  // Tells a typed --objective from the default, so that --no-truth replaces the default with
  // dropouts but leaves a typed figure to be checked.
  bool objectiveGiven = false;
};

// An empty form declares a switch without a value; parseTuneOptions relies on this when it writes
// options back as text. The setter may be null, as for --test, which is handled before the table
// is consulted.
cli::OptionEntry toolOption(const char *name, const char *form,
                            const char *help,
                            std::function<void(const cli::OptionUse &)> set) {
  cli::OptionEntry declared;
  declared.name = name;
  declared.valueForm = form;
  declared.help = help;
  declared.set = std::move(set);
  return declared;
}

// Reads a whole number of at least the given least. The text is passed apart from the use because
// --shard reads two numbers out of one value, while the error still names the option.
int32_t countValue(const cli::OptionUse &use, std::string_view text,
                   int32_t least) {
  // Blanks are trimmed first, so both halves of "1 / 4" read as numbers.
  const int32_t value =
      use.parsed(recording::trimBlanks(text), recording::parseInt32);
  if (value < least) {
    use.fail("expected " + std::to_string(least) + " or more, got " +
             cli::quotedText(text));
  }
  return value;
}

// Fills the table with setters that write to *o, or to *t for the groups parseTuneOptions copies
// from later. The default texts set here are for the help alone: the values in force are the
// initialisers of TuneOptions, and a change to one needs the same change to the other.
void buildTable(TuneTable *t, TuneOptions *o) {
  cli::OptionTable &table = t->table;
  cli::OptionEntry param = toolOption(
      "param", "NAME=VALUES",
      "a parameter to vary (repeatable): NAME=V1,V2,... or "
      "NAME=LOW:HIGH[:STEP]; "
      "whole values of a compound option or a set separated by ';' (see "
      "Parameters below)",
      [o](const cli::OptionUse &use) {
        // A UsageError goes on unchanged, while another InputError from parseRange is reported
        // through use.fail, which ties it to this option. The UsageError handler stands first so
        // that the second does not wrap such an error again.
        try {
          o->ranges.push_back(parseRange(use.value()));
        } catch (const cli::UsageError &) {
          throw;
        } catch (const cli::InputError &error) {
          use.fail(error.what());
        }
      });
  param.letter = 'p';
  table.add(std::move(param));
  table.add(toolOption(
      "space", "FILE", "parameters from a file, one NAME=VALUES a line",
      [o](const cli::OptionUse &use) {
        // The file is read into a local list first, so a bad file throws before either the path or
        // a range is recorded. Its ranges join those of --param in the order of the command line.
        const std::vector<ParameterRange> ranges =
            readSpaceFile(std::string(use.value()));
        o->spacePaths.emplace_back(use.value());
        o->ranges.insert(o->ranges.end(), ranges.begin(), ranges.end());
      }));
  table.add(toolOption("random", "N",
                       "N random points instead of the whole grid (a range "
                       "of reals without a step is then sampled "
                       "continuously)",
                       [o](const cli::OptionUse &use) {
                         // Giving the option a value is what turns the grid search into a random
                         // one: randomPoints stays empty otherwise.
                         o->randomPoints = countValue(use, use.value(), 1);
                       }));
  table.add(toolOption("random-seed", "N", "seed of the random search",
                       [o](const cli::OptionUse &use) {
                         o->seed = use.parsed(recording::parseUint64);
                       }));
  // These entries are looked up by name, so they must have been added above.
  table.at("random").defaultText = "the whole grid";
  table.at("random-seed").defaultText = "1";
  // The search's seed was --seed before the scene generator's took the
  // name everywhere.
  table.at("random-seed").aliases = {{"seed", "", false}};
  table.add(toolOption(
      "objective", "NAME",
      "the figure to rank by: ratios are maximised, dropouts, identities and "
      "jitter minimised",
      [o, t](const cli::OptionUse &use) {
        // The lookup ignores case and the table's spelling is stored, so "hota" is kept as "HOTA".
        // The lines after the check use the pointer, so they depend on fail not returning.
        const Objective *objective = findObjective(use.value());
        if (objective == nullptr) {
          use.fail("unknown figure " + cli::quotedText(use.value()) +
                   " (known: " + objectiveNames() + ")");
        }
        o->objective = objective->name;
        t->objectiveGiven = true;
      }));
  table.at("objective").defaultText = "HOTA, with --no-truth dropouts";
  table.add(toolOption("no-truth", "",
                       "recordings without truth, ranked by the stability "
                       "of their tracks",
                       [o](const cli::OptionUse &) { o->truth = false; }));
  // There is no setter because parseTuneOptions takes --test and its files out of the arguments
  // before the table parses them. The entry is here to describe the option.
  table.add(toolOption(
      "test", "",
      "the RECORDING TRUTH pairs after it (recordings with --no-truth) are "
      "held out: the best settings are scored on them, never ranked by them",
      nullptr));
  table.add(
      toolOption("shard", "K/N",
                 "run share K of N: the points whose number is K-1 "
                 "modulo N (write them with --points)",
                 [o](const cli::OptionUse &use) {
                   // The value is split at its first slash. With 2/4 the share holds the points
                   // numbered 1, 5, 9 and so on, and 1/1 is the whole search; 3/2 is refused, as
                   // no point number has that remainder.
                   const std::string_view value = use.value();
                   const size_t slash = value.find('/');
                   if (slash == std::string_view::npos) {
                     use.fail("expected K/N, got " + cli::quotedText(value));
                   }
                   o->shard = countValue(use, value.substr(0, slash), 1);
                   o->shards = countValue(use, value.substr(slash + 1), 1);
                   if (o->shard > o->shards) {
                     use.fail("K must not be above N");
                   }
                 }));
  table.add(toolOption("merge", "",
                       "combine the --points files of all shares of one "
                       "search (a share of another is refused)",
                       [o](const cli::OptionUse &) { o->merge = true; }));
  table.add(toolOption(
      "max-memory", "MB",
      "memory in MiB the points may take (about 1 KB a point whatever the "
      "number of recordings): a search, share or merge that needs more is "
      "refused before it starts; a grid has at most 50000000 points, "
      "--random at most as many, a range at most 1000000 values",
      [o](const cli::OptionUse &use) {
        o->maxMemoryMb = countValue(use, use.value(), 1);
      }));
  table.at("max-memory").defaultText = "4096";

  // The tracker and input groups write into t and are copied over after parsing; the statuses and
  // the geometry go straight into o.
  table.add(cli::trackerSettingsGroup(&t->tracker));
  table.add(cli::inputMappingGroup(&t->input));
  table.add(cli::motStatusesOption(&o->baseStatuses));
  table.add(cli::scoringGeometryGroup(&o->geometry));

  cli::OptionEntry top = toolOption(
      "top", "N", "rows of the ranked table", [o](const cli::OptionUse &use) {
        // countValue lets nothing below 1 through, so the cast cannot turn a negative number into
        // a huge one.
        o->top = static_cast<size_t>(countValue(use, use.value(), 1));
      });
  top.defaultText = "10";
  top.group = cli::OptionGroup::Outputs;
  table.add(std::move(top));
  table.add(cli::fileOption("points", "every point and its figures as CSV",
                            &o->pointsPath));
  table.add(cli::fileOption("heatmap",
                            "SVG of the objective over two "
                            "parameters",
                            &o->heatmapPath));
  cli::OptionEntry axes = toolOption(
      "heatmap-axes", "X,Y", "the heatmap's parameters",
      [o](const cli::OptionUse &use) {
        // The two names are kept as text. Whether they are among the searched parameters is not
        // checked here.
        const auto parts = use.fields(2, "X,Y");
        o->heatmapAxes = {std::string(parts[0]), std::string(parts[1])};
      });
  axes.defaultText = "the first two";
  axes.group = cli::OptionGroup::Outputs;
  table.add(std::move(axes));
  table.add(cli::fileOption("metrics-json",
                            "the best settings' figures as JSON, per "
                            "recording, train and test",
                            &o->metricsJsonPath));
  // More threads than cores only take turns, each with its own tracker.
  cli::OptionEntry threads = cli::threadsOption(&t->run, "every core");
  threads.help += ", never more than the cores";
  table.add(std::move(threads));
  table.add(cli::progressOptions(&t->run));
  table.add(cli::helpAndVersion(&t->run));
}

const char *const kUsageHead =
    R"(Usage: hwtracker-tune [OPTION]... RECORDING TRUTH [RECORDING TRUTH]...
                      [--test RECORDING TRUTH...]
       hwtracker-tune --no-truth [OPTION]... RECORDING...
       hwtracker-tune --merge [OPTION]... POINTS.csv...
Searches tracker settings that score best on recordings against their
ground truth (MOTChallenge format), or whose tracks are steadiest,
replaying every setting on every recording in parallel. A tracker or input
option given plainly (--hold-count=2) is fixed for the whole search.
)";

// Builds the part of the help below the options from the parameter and objective tables, so that a
// new entry in either shows up without a change here.
std::string usageTail() {
  std::string usage = "\nParameters (as the replay's options; a compound "
                      "option whole or by component):\n";
  for (const ParameterInfo &p : parameterTable()) {
    std::string line = "  " + std::string(p.name);
    // Meanings start at column 30. A name of 27 characters makes a line of 29 and is padded by one
    // blank; one of 28 would touch its meaning, so the meaning moves to the next line.
    if (line.size() >= 30) {
      line += "\n";
      line += std::string(30, ' ');
    } else {
      line.resize(30, ' ');
    }
    usage += line + p.meaning + "\n";
    if (p.oldName != nullptr) {
      usage += std::string(30, ' ') + "(formerly " + p.oldName + ")\n";
    }
  }
  // The objectives, wrapped as the option table wraps its lines.
  std::string names = "Objectives: " + objectiveNames() + ".";
  // Each word is copied with one blank after it, so wrapped and names stay the same index for
  // index, and lineStart, a position in names, also measures the line being built.
  std::string wrapped;
  size_t lineStart = 0;
  for (size_t at = 0; at < names.size();) {
    size_t end = names.find(' ', at);
    end = end == std::string::npos ? names.size() : end;
    // A word that would end past column 76 starts a new line by turning the blank before it into a
    // line break. With a line from 0 and a word from 72 to 78, position 71 becomes the break and
    // lineStart becomes 72. The second condition keeps a first, overlong word from touching an
    // empty string.
    if (end - lineStart > 76 && at > lineStart) {
      wrapped.back() = '\n';
      lineStart = at;
    }
    wrapped += names.substr(at, end - at) + " ";
    at = end + 1;
  }
  // The blank after the last word becomes the closing line break.
  wrapped.back() = '\n';
  // This sentence depends on objectiveNames listing the three stability figures last.
  usage += "\n" + wrapped + "The last three, of the tracks, need no truth.\n";
  usage += R"(
Whole values of a compound option or of a set are separated by ';' (quote
the argument for the shell):
  -p 'sw-thresholds=600,800,500;700,800,500'   two points
  -p sw-thresholds.good=500:700:100            three points, the rest fixed
  -p 'mot-statuses=consist;consist,lost_hw'    two sets
  -p mot-statuses=consist,lost_sw              one set
An input line longer than 1 MB is bad input. No output may be an input or
another output.
Exit status: 0 on success, 1 for bad input, 2 for a bad command line.
)";
  return usage;
}

} // namespace

std::string tuneUsage() {
  TuneTable t;
  TuneOptions o;
  buildTable(&t, &o);
  return t.table.help(kUsageHead, usageTail());
}

// The returned table is a copy whose setters still point at the locals t and o, which are gone by
// then. Callers may look entries up and compare them, but must not parse with it.
cli::OptionTable tuneOptionTable() {
  TuneTable t;
  TuneOptions o;
  buildTable(&t, &o);
  return t.table; // its setters are never called
}

// Parses into fresh defaults, so the result depends on the list alone and not on what the outputs
// held. Both outputs are written after the last check, so they keep their old values when it
// throws. The table knows just the tracker settings and the statuses, the two kinds
// parseTuneOptions puts into fixedSettings.
void readFixedSettings(const std::vector<std::string> &fixed,
                       session::TrackerTuning *tuning, uint32_t *statuses) {
  cli::TrackerOptions tracker;
  uint32_t set = recording::kDefaultMotStatuses;
  cli::OptionTable table;
  table.add(cli::trackerSettingsGroup(&tracker));
  table.add(cli::motStatusesOption(&set));
  const cli::ParsedLine line = table.parse(fixed);
  if (!line.operands.empty()) {
    throw UsageError("fixed settings: unexpected " +
                     cli::quotedText(line.operands.front()));
  }
  *tuning = tracker.tuning;
  *statuses = set;
}

// The order matters: --test files come out first, help and version return before any demand for
// files, and the replay options are complete before the searched ones are removed from them.
TuneOptions parseTuneOptions(int argc, char **argv) {
  TuneOptions options;
  TuneTable t;
  buildTable(&t, &options);
  // The files after --test, up to the next option, are held out.
  std::vector<std::string> arguments;
  // Kept apart from testFiles, so that a --test with no file after it can be reported.
  bool testGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--test") {
      testGiven = true;
      // A word starting with '-' ends the list, except a lone "-", which counts as a file. In
      // "--test a.csv a.txt --top=5 b.csv" the first two files are held out and b.csv is an
      // ordinary operand. A further --test adds to the same list.
      while (i + 1 < argc && (argv[i + 1][0] != '-' || argv[i + 1][1] == 0)) {
        options.testFiles.push_back(argv[++i]);
      }
      continue;
    }
    arguments.push_back(argument);
  }
  const cli::ParsedLine line = t.table.parse(arguments);
  options.help = t.run.help;
  options.version = t.run.version;
  // Returns before the checks below, so that --help works without recordings. The options not yet
  // copied keep their defaults.
  if (options.help || options.version) {
    return options;
  }
  options.threads = t.run.threads;
  options.progress = t.run.progress;
  options.baseTuning = t.tracker.tuning;
  options.capacity = t.tracker.tuning.capacity;
  options.filter = t.tracker.filter;
  options.recheckConf = t.tracker.recheckConf;
  options.inputFormat = t.input.format;
  options.motConfRange = t.input.scoreRange;
  // The read limits depend on the capacity, so it has to be copied before this.
  options.limits = t.input.readLimits(options.capacity);
  options.supplementary = t.input.supplementary;
  for (const cli::GivenOption &given : line.options) {
    // The filter and recheck-conf options are told by name, as they belong to the replay and not
    // to the tuning a point starts from. So --hold-count=2 goes to fixedSettings, while a given
    // --filter goes to replayOptions.
    const bool forReplay = given.group == cli::OptionGroup::InputMapping ||
                           given.name == "filter" ||
                           given.name == "recheck-conf";
    if ((given.group == cli::OptionGroup::TrackerSettings && !forReplay) ||
        given.name == "mot-statuses") {
      options.fixedSettings.push_back("--" + given.name + "=" + given.value);
    }
    if (forReplay) {
      // Options are rebuilt from name and value, not as typed, so each becomes a single word. A
      // switch is written without "=", since it takes no value.
      const cli::OptionEntry *declared = t.table.find(given.name);
      const bool isSwitch = declared != nullptr && declared->valueForm.empty();
      options.replayOptions.push_back("--" + given.name +
                                      (isSwitch ? "" : "=" + given.value));
    }
  }
  options.files = line.operands;
  cli::checkGeometry(options.geometry);
  // An input option searched goes into each point's command whole, not
  // into the command's fixed part.
  for (const ParameterRange &range : options.ranges) {
    const std::string name = range.parameter->name;
    // Searching one component of the score range removes the whole --score-range option. The "="
    // in the pattern keeps the prefix test below from matching a longer option name.
    const std::string option = name == "min-score" ? "--min-score="
                               : name.rfind("score-range.", 0) == 0
                                   ? "--score-range="
                                   : "";
    if (option.empty()) {
      continue;
    }
    options.replayOptions.erase(
        std::remove_if(options.replayOptions.begin(),
                       options.replayOptions.end(),
                       [&option](const std::string &given) {
                         return given.rfind(option, 0) == 0;
                       }),
        options.replayOptions.end());
  }

  // A merge returns before the checks for recordings and ranges: its files are points files, which
  // already name their parameters.
  if (options.merge) {
    if (options.files.empty()) {
      throw UsageError("--merge needs the points files of the shares");
    }
    if (options.shards > 1) {
      throw UsageError("--merge combines shares; it runs none");
    }
    if (testGiven) {
      throw UsageError("--test goes with a search, not --merge");
    }
    if (!options.metricsJsonPath.empty()) {
      throw UsageError("--metrics-json goes with a search, not --merge");
    }
    return options;
  }
  if (!options.truth) {
    if (!t.objectiveGiven) {
      options.objective = "dropouts";
    }
    // The lookup cannot give null here: the name is a default or was stored from the objectives'
    // own table.
    if (findObjective(options.objective)->needsTruth()) {
      throw UsageError("--objective=" + options.objective +
                       " needs truth; without it, rank by dropouts, "
                       "identities or jitter");
    }
    if (options.files.empty()) {
      throw UsageError("give the recordings: --no-truth RECORDING...");
    }
    if (!options.metricsJsonPath.empty()) {
      throw UsageError("--metrics-json writes figures against the truth; "
                       "a search without truth has none");
    }
    if (testGiven && options.testFiles.empty()) {
      throw UsageError("--test needs the held-out recordings: --test "
                       "RECORDING...");
    }
  } else {
    // Zero files need their own test, because zero is even and would pass as pairs.
    if (options.files.empty() || options.files.size() % 2 != 0) {
      throw UsageError("give recordings and their truth in pairs: "
                       "RECORDING TRUTH [RECORDING TRUTH]... (or --no-truth "
                       "RECORDING...)");
    }
    if (testGiven &&
        (options.testFiles.empty() || options.testFiles.size() % 2 != 0)) {
      throw UsageError("--test takes held-out recordings and their truth in "
                       "pairs: --test RECORDING TRUTH [RECORDING TRUTH]...");
    }
  }
  if (options.ranges.empty()) {
    throw UsageError("no parameter to vary (--param or --space)");
  }
  // Parameters are compared by address. The ranges of --param and --space share one list, so a
  // parameter named once in each is caught as well.
  for (size_t i = 0; i < options.ranges.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (options.ranges[i].parameter == options.ranges[j].parameter) {
        throw UsageError(std::string("parameter ") +
                         options.ranges[i].parameter->name + " given twice");
      }
    }
  }
  // A setting both fixed and searched is a mistake: the search would
  // override what the user fixed. A component searched over a fixed whole
  // option is fine: the rest of the option stays as given.
  for (const ParameterRange &range : options.ranges) {
    const std::string name = range.parameter->name;
    // The message shows the option as the user spelled it, which may differ from the name it is
    // found by.
    if (const cli::GivenOption *given = line.find(name)) {
      throw UsageError(given->spelled + " is fixed, and -p " + name +
                       " searches it: give one of them");
    }
  }
  if (options.shards > 1 && options.pointsPath.empty()) {
    throw UsageError("--shard needs --points to write its share");
  }
  return options;
}

} // namespace tune
