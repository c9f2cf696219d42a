// hwtracker-tune: searches the tracker's settings for those that score best
// on recordings against their ground truth.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "held_out.h"
#include "hwtracker.h"
#include "input_error.h"
#include "metrics.h"
#include "output_check.h"
#include "output_file.h"
#include "replay_session.h"
#include "search.h"
#include "search_identity.h"
#include "search_space.h"
#include "settings_line.h"
#include "tune_options.h"
#include "tune_report.h"

namespace {

constexpr const char *kProgram = "hwtracker-tune";

// A word as a shell reads it back.
std::string shellWord(const std::string &word) {
  // Words made of these characters alone go through as they are. Others are put in single quotes,
  // where the shell treats everything literally except the quote itself: it's becomes 'it'\''s'.
  // An empty word becomes '' so that it still counts as an argument.
  if (!word.empty() &&
      word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVW"
                             "XYZ0123456789-_=+,.:/@%") == std::string::npos) {
    return word;
  }
  std::string quoted = "'";
  for (char c : word) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

// A bar on standard error, redrawn in place: on a terminal only (wanted
// -1), never (0) or always (1, --progress).
class ProgressBar {
public:
  // Whether to draw is settled once here. The time left is reckoned from this moment, so the bar
  // is made right before the runs start.
  explicit ProgressBar(int wanted)
      : shown_(wanted == 1 || (wanted == -1 && isatty(STDERR_FILENO) != 0)),
        start_(std::chrono::steady_clock::now()) {}
  // Overwrites the bar with spaces and returns to the start of the line. It also runs when an
  // exception leaves the search, so the error message does not follow on the bar's line.
  ~ProgressBar() {
    if (shown_ && drawn_) {
      std::fprintf(stderr, "\r%72s\r", "");
    }
  }
  void update(int64_t done, int64_t total) {
    // A total of zero would divide by zero below.
    if (!shown_ || total == 0) {
      return;
    }
    drawn_ = true;
    const double fraction = static_cast<double>(done) / total;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_)
            .count();
    char bar[31];
    const int filled = static_cast<int>(fraction * 30.0);
    for (int i = 0; i < 30; ++i) {
      bar[i] = i < filled ? '#' : '-';
    }
    bar[30] = '\0';
    char eta[32] = "";
    // The time left assumes the pace so far: 30 s at a quarter done make 120 s in all, so 90 s are
    // left. Before the first run is done the fraction is zero and there is nothing to divide by.
    if (done > 0 && done < total) {
      std::snprintf(eta, sizeof eta, ", %.0f s left",
                    elapsed / fraction - elapsed);
    }
    // The carriage return redraws over the last line, and the trailing spaces cover what a longer
    // one left behind.
    std::fprintf(stderr, "\r[%s] %3.0f%% %lld/%lld runs%s   ", bar,
                 fraction * 100.0, static_cast<long long>(done),
                 static_cast<long long>(total), eta);
    std::fflush(stderr);
  }

private:
  bool shown_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_;
};

// The best point's settings as hwtracker-replay commands, one for each
// recording of the search, and as the Python package's keywords.
// The space of a search's parameters, without their values.
tune::SearchSpace spaceOf(const tune::SearchResults &results) {
  // The ranges carry nothing but their parameter, in the order of the results' columns. That is
  // what settingsOf() needs to match a row's values to parameters.
  tune::SearchSpace space;
  for (const tune::ParameterInfo *parameter : results.parameters) {
    tune::ParameterRange range;
    range.parameter = parameter;
    space.ranges.push_back(range);
  }
  return space;
}

// Marks each point's parameters that cannot change its run.
void markWithoutEffect(tune::SearchResults *results) {
  // The base comes from the fixed settings kept with the results, not from the command line, so
  // merged points are judged by the settings recorded with them.
  session::TrackerTuning base;
  uint32_t baseStatuses = 0;
  tune::readFixedSettings(results->fixedSettings, &base, &baseStatuses);
  const tune::TrackerDefaults defaults =
      tune::readTrackerDefaults(base.capacity);
  const tune::SearchSpace space = spaceOf(*results);
  for (tune::PointRow &row : results->rows) {
    const tune::PointSettings at =
        tune::settingsOf(space, row.values, defaults, base, baseStatuses);
    // One flag for each parameter, in column order. Clearing first lets the marking be repeated
    // without doubling the list.
    row.withoutEffect.clear();
    for (const tune::ParameterRange &range : space.ranges) {
      row.withoutEffect.push_back(
          tune::withoutEffect(*range.parameter, at, defaults));
    }
  }
}

// Gives an empty string when no point ran. Otherwise the first ranked point's values are turned
// back into full settings, and those into replay options quoted for a shell.
std::string bestCommand(const tune::SearchResults &results,
                        const tune::Objective &objective) {
  const std::vector<const tune::PointRow *> ranked =
      tune::rankPoints(results, objective);
  if (ranked.empty() || !ranked.front()->ok) {
    return {};
  }
  session::TrackerTuning base;
  uint32_t baseStatuses = 0;
  tune::readFixedSettings(results.fixedSettings, &base, &baseStatuses);
  const tune::SearchSpace space = spaceOf(results);
  const tune::TrackerDefaults defaults =
      tune::readTrackerDefaults(base.capacity);
  const tune::PointSettings settings = tune::settingsOf(
      space, ranked.front()->values, defaults, base, baseStatuses);
  std::string options;
  for (const std::string &option : tune::replayOptionsOf(settings, defaults)) {
    options += " " + shellWord(option);
  }
  // A search without truth has --stability in its tail already.
  if (objective.minimised() && results.hasTruth) {
    options += " --stability";
  }
  if (results.replayRuns.empty()) {
    // Merged shares know only the first recording.
    return "hwtracker-replay" + options + " " + results.replayTail;
  }
  std::string command;
  // One command for each recording, all with the same settings, on lines of their own. The Python
  // keywords follow once at the end.
  for (const std::string &run : results.replayRuns) {
    command += (command.empty() ? "" : "\n  ") +
               std::string("hwtracker-replay") + options +
               results.replayOptions + " " + run;
  }
  return command + "\n  Python: hwtracker.Tracker(" +
         tune::pythonKeywordsOf(settings) + ")";
}

// Takes its own copy of the results because it marks them. The checks come first, then the files
// are written, then they are committed together and the table is printed, so a request that cannot
// be met fails before any output is opened.
void writeOutputs(const tune::TuneOptions &options, tune::SearchResults results,
                  const tune::HeldOutReport &heldOut) {
  markWithoutEffect(&results);
  const tune::Objective &objective = *tune::findObjective(options.objective);
  if (objective.needsTruth() && !results.hasTruth) {
    throw tune::UsageError("these points were searched without truth: rank "
                           "them by dropouts, identities or jitter");
  }
  if (!objective.needsTruth()) {
    // Points read from a file may lack these figures, and ranking by them would compare initial
    // values. Refused points are let through, as they have no figures anyway.
    for (const tune::PointRow &row : results.rows) {
      if (row.ok && !row.hasStability) {
        throw cli::InputError(
            std::string("these points hold no stability figures (an older "
                        "search's): they cannot be ranked by ") +
            objective.name);
      }
    }
  }
  // The first two parameters unless --heatmap-axes names others. There are two places, so
  // heatmapAxes must not name more than two.
  size_t axes[2] = {0, 1};
  if (!options.heatmapPath.empty()) {
    if (results.parameters.size() < 2) {
      throw tune::UsageError("--heatmap needs two parameters");
    }
    for (size_t a = 0; a < options.heatmapAxes.size(); ++a) {
      bool found = false;
      for (size_t p = 0; p < results.parameters.size(); ++p) {
        if (options.heatmapAxes[a] == results.parameters[p]->name) {
          axes[a] = p;
          found = true;
        }
      }
      if (!found) {
        throw tune::UsageError("--heatmap-axes: " + options.heatmapAxes[a] +
                               " is not a parameter of the search");
      }
    }
  }
  // This and the two files after it stay null when not asked for.
  std::unique_ptr<cli::OutputFile> points;
  if (!options.pointsPath.empty()) {
    points = std::make_unique<cli::OutputFile>(options.pointsPath);
    tune::writePointsCsv(results, points->stream());
  }
  std::unique_ptr<cli::OutputFile> heatmap;
  if (!options.heatmapPath.empty()) {
    heatmap = std::make_unique<cli::OutputFile>(options.heatmapPath);
    tune::writeHeatmapSvg(results, objective, axes[0], axes[1],
                          heatmap->stream());
  }
  std::unique_ptr<cli::OutputFile> json;
  if (!options.metricsJsonPath.empty()) {
    json = std::make_unique<cli::OutputFile>(options.metricsJsonPath);
    std::fputs(heldOut.json.c_str(), json->stream());
  }
  // Formed before the commit, so that an exception in the ranking or the command leaves no output
  // committed.
  const std::string table =
      tune::formatRanking(results, objective, options.top,
                          bestCommand(results, objective)) +
      heldOut.table;
  cli::commitTogether({points.get(), heatmap.get(), json.get()});
  std::fputs(table.c_str(), stdout);
  // Output to a file or pipe is buffered, so a full disk may show only at the flush. Without this
  // test the program would report success with the table cut short.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    throw cli::InputError("cannot write the table to standard output");
  }
}

// Threads of a search: as asked, but never more than the cores (more only
// take turns, each with its own tracker), and every core when not asked.
unsigned searchThreads(unsigned asked) {
  // The library may answer 0 when it does not know the number of cores, so at least one is
  // assumed. On 8 cores, 16 asked gives a note and 8 threads, and 0 gives 8 silently.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  if (asked > cores) {
    std::fprintf(stderr,
                 "%s: --threads=%u is more than the %u cores: %u "
                 "threads\n",
                 kProgram, asked, cores, cores);
  }
  return asked == 0 ? cores : std::min(asked, cores);
}

// Refuses, before anything is allocated, what would take more memory than
// --max-memory allows.
void checkMemory(const tune::TuneOptions &options, double bytes,
                 const std::string &what) {
  // Doubles hold the products of points and sizes without overflowing.
  const double limit = static_cast<double>(options.maxMemoryMb) * 1048576.0;
  if (bytes > limit) {
    char text[64];
    // Rounded up, so that the message never shows the limit itself as too much: 512.2 MiB against
    // a limit of 512 prints 513.
    std::snprintf(text, sizeof text, "%.0f MiB", std::ceil(bytes / 1048576.0));
    throw cli::InputError(
        what + ", which takes about " + text +
        ", more than --max-memory=" + std::to_string(options.maxMemoryMb) +
        " MiB: search it in shares (--shard=K/N) or raise --max-memory");
  }
}

// The search sets the tracker itself, the same for every recording, so the
// settings a recording carries are not used: the replay command it prints
// must leave them unused too.
std::optional<recording::SettingsLine>
recordedSettingsLine(const tune::TuneOptions &options,
                     const std::string &path) {
  const recording::InputFormat format =
      options.inputFormat == recording::InputFormat::Auto
          ? recording::formatForPath(path)
          : options.inputFormat;
  struct stat status;
  // This reads the path a second time, after the recording itself. A pipe would have nothing left
  // to give by then, so anything but a regular file is passed over.
  if (format != recording::InputFormat::Csv ||
      stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return recording::readSettingsLine(path);
}

// The recordings (and their truth) that files name, read once.
std::vector<tune::ScoredRecording>
readInputs(const tune::TuneOptions &options,
           const std::vector<std::string> &files,
           std::optional<recording::SettingsLine> *settingsLine,
           const tune::InputMapping &mapping) {
  // With truth the files come in pairs, a recording and then its truth, so the list must have an
  // even length; without it each file is a recording.
  std::vector<tune::ScoredRecording> inputs;
  const size_t step = options.truth ? 2 : 1;
  recording::ReadLimits limits = options.limits;
  // The mapping's minimum score replaces the command line's in this copy, which is how the same
  // files can be read again under another mapping.
  limits.minScore = mapping.minScore;
  for (size_t i = 0; i < files.size(); i += step) {
    tune::ScoredRecording input{
        tune::CompactRecording::read(files[i], options.inputFormat,
                                     mapping.scoreRange, limits),
        options.truth ? metrics::readTruthNamingSwaps(files[i + 1],
                                                      "a recording, not truth")
                      : metrics::BoxFile{}};
    // A truth without rows is worth a warning but does not stop the search.
    if (options.truth && input.truth.rows.empty()) {
      std::fprintf(stderr, "%s: warning: %s\n", kProgram,
                   metrics::truthWarnings(input.truth, {})[0].c_str());
    }
    inputs.push_back(std::move(input));
    // Keeps the first line found. Once it is set, later files are not looked at, and a caller that
    // passes a filled one skips the lookup altogether.
    if (!*settingsLine) {
      *settingsLine = recordedSettingsLine(options, files[i]);
    }
  }
  return inputs;
}

// Whether the search varies how the recordings are read (the score range
// or the minimum score), so that its points may need readings of their own.
bool searchesInput(const tune::SearchSpace &space) {
  for (const tune::ParameterRange &range : space.ranges) {
    switch (range.parameter->id) {
    case tune::ParameterId::MinScore:
    case tune::ParameterId::ScoreLow:
    case tune::ParameterId::ScoreHigh:
      return true;
    default:
      break;
    }
  }
  return false;
}

// The settings of a search grouped by the input mapping they read the
// recordings with: group g holds settings order[start[g]..start[g+1]), in
// setting order.
struct MappingGroups {
  // Entry 0 is the command line's mapping, whose readings are already in memory when the groups
  // are run.
  std::vector<tune::InputMapping> mappings;
  std::vector<int64_t> order;
  // One longer than mappings, so that the last group has an end as well.
  std::vector<size_t> start;
};

// Makes every setting once to learn its mapping, numbers the distinct mappings as they first
// appear, then sorts the settings by that number. Just the numbers are kept, not the settings, so
// the cost for each one is an entry in groupOf and one in order.
MappingGroups
groupByMapping(int64_t settingCount, const tune::InputMapping &baseInput,
               const std::function<tune::PointSettings(int64_t)> &settingOf) {
  MappingGroups groups;
  groups.mappings = {baseInput};
  // Whether a minimum score is set is a part of the key of its own; otherwise no minimum and a
  // minimum of 0 would fall into one group.
  auto keyOf = [](const tune::InputMapping &m) {
    return std::make_tuple(m.scoreRange.low, m.scoreRange.high,
                           m.minScore.has_value(), m.minScore.value_or(0.0));
  };
  std::map<decltype(keyOf(baseInput)), uint32_t> known = {
      {keyOf(baseInput), 0}};
  std::vector<uint32_t> groupOf(static_cast<size_t>(settingCount), 0);
  for (int64_t s = 0; s < settingCount; ++s) {
    // A setting that cannot be made stays in group 0, so it is still run and still gets a row.
    tune::InputMapping mapping = baseInput;
    try {
      mapping = settingOf(s).input;
    } catch (const std::exception &) {
      // The point is refused where it runs, with this message.
    }
    // emplace() leaves a known key alone and returns its number. A new key gets the next free
    // number, which is the place its mapping is pushed to right after.
    const auto found = known.emplace(
        keyOf(mapping), static_cast<uint32_t>(groups.mappings.size()));
    if (found.second) {
      groups.mappings.push_back(mapping);
    }
    groupOf[static_cast<size_t>(s)] = found.first->second;
  }
  // A counting sort: each group's settings in their order.
  groups.start.assign(groups.mappings.size() + 1, 0);
  // Counted one place up so that the running sum turns counts into starts. Groups 0, 1, 0, 2, 1
  // for settings 0 to 4 give 0, 2, 2, 1, then starts 0, 2, 4, 5 and the order 0, 2, 1, 4, 3.
  for (const uint32_t g : groupOf) {
    ++groups.start[g + 1];
  }
  for (size_t g = 1; g < groups.start.size(); ++g) {
    groups.start[g] += groups.start[g - 1];
  }
  // A copy that moves on as the groups fill; start itself must keep the bounds.
  std::vector<size_t> next(groups.start.begin(), groups.start.end() - 1);
  groups.order.resize(static_cast<size_t>(settingCount));
  for (int64_t s = 0; s < settingCount; ++s) {
    groups.order[next[groupOf[static_cast<size_t>(s)]]++] = s;
  }
  return groups;
}

// Sizes the search and checks its memory, reads the recordings, fixes the geometry, then runs the
// defaults and this share's points and collects a row for each. Settings are numbered from 0, the
// defaults, so setting s is the share's point s - 1. heldOut is filled only when there are test
// recordings or a metrics file is asked for.
tune::SearchResults search(const tune::TuneOptions &options,
                           tune::HeldOutReport *heldOut) {
  // Whether the points fit, before any recording is read.
  tune::SearchSpace space;
  space.ranges = options.ranges;
  // A random search has the grid's limit too.
  constexpr int64_t kMostPoints = 50000000;
  if (options.randomPoints && *options.randomPoints > kMostPoints) {
    throw cli::InputError("--random: more than " + std::to_string(kMostPoints) +
                          " points");
  }
  const int64_t totalPoints = options.randomPoints
                                  ? *options.randomPoints
                                  : space.gridSize(kMostPoints);
  // This share's points: those whose number is shard-1 modulo shards, each
  // made from its number alone.
  const int64_t shards = options.shards;
  const int64_t first = options.shard - 1;
  // Rounds up, so that the earlier shares take the remainder: 10 points in 3 shares give 4, 3 and
  // 3. A share whose number is beyond the points gets none and runs just the defaults.
  const int64_t sharePoints =
      first < totalPoints ? (totalPoints - first + shards - 1) / shards : 0;
  // Turns the share's own count into the number in the whole search: share 2 of 3 makes points 1,
  // 4, 7 and so on. Random points also come from this number and the seed, so the shares need not
  // know of each other.
  auto pointAt = [&](int64_t n) {
    const int64_t index = first + n * shards;
    return options.randomPoints ? space.randomPoint(index, options.seed)
                                : space.gridPoint(index);
  };
  const unsigned threads = searchThreads(options.threads);
  const int64_t recordings =
      static_cast<int64_t>(options.files.size() / (options.truth ? 2 : 1));
  // A search over the input mapping also keeps each point's group.
  const bool inputSearched = searchesInput(space);
  // The additions are one entry each in the order and groupOf lists of groupByMapping().
  const double perPoint =
      static_cast<double>(tune::bytesPerKeptPoint(space.ranges.size())) +
      (inputSearched ? sizeof(int64_t) + sizeof(uint32_t) : 0);
  // One more than the share's points, for the defaults. The second term covers the scores of runs
  // still under way, which grow with threads and recordings and not with points.
  checkMemory(options,
              static_cast<double>(sharePoints + 1) * perPoint +
                  static_cast<double>(tune::kSettingsInFlightPerThread *
                                      threads * recordings) *
                      tune::bytesPerRunInFlight(),
              "the search keeps " + std::to_string(sharePoints) + " point" +
                  (sharePoints == 1 ? "" : "s") +
                  (shards > 1 ? " of its share" : ""));

  std::optional<recording::SettingsLine> settingsLine;
  const tune::InputMapping baseInput{options.motConfRange,
                                     options.limits.minScore};
  const std::vector<tune::ScoredRecording> inputs =
      readInputs(options, options.files, &settingsLine, baseInput);
  // Read before the search, so that a bad one stops it before it runs.
  const std::vector<tune::ScoredRecording> tests =
      readInputs(options, options.testFiles, &settingsLine, baseInput);
  if (settingsLine) {
    std::fprintf(stderr,
                 "%s: %s:%d carries tracker settings; the search ignores "
                 "them, and its replay command says so\n",
                 kProgram, settingsLine->path.c_str(),
                 settingsLine->lineNumber);
  }
  // The tracker's results are squares: the geometry follows the truth.
  metrics::ScoreOptions scoreOptions;
  if (options.truth) {
    // Only the truths the search ranks by have a say; the held-out ones are scored with the
    // geometry chosen here.
    std::vector<const metrics::BoxFile *> truths;
    for (const tune::ScoredRecording &input : inputs) {
      truths.push_back(&input.truth);
    }
    // One unit square represents the tracker's side of the comparison, as no results exist yet.
    metrics::BoxFile square;
    square.rows.push_back({1, 1, {0.0, 0.0, 1.0, 1.0}, 0});
    scoreOptions = metrics::chooseGeometry(options.geometry.choice,
                                           options.geometry.centreFraction,
                                           truths, {&square});
  }
  const tune::TrackerDefaults defaults =
      tune::readTrackerDefaults(options.capacity);
  const auto settingsAt = [&](const tune::SearchSpace &at,
                              const tune::Point &point) {
    return tune::settingsOf(at, point, defaults, options.baseTuning,
                            options.baseStatuses, baseInput);
  };
  // The defaults first (setting 0, with what the command line fixed), then
  // this share's points. No list of the points is kept: each is made from
  // its number where it is needed.
  const tune::PointSettings defaultSettings =
      settingsAt(tune::SearchSpace{}, {});
  const std::function<tune::PointSettings(int64_t)> settingOf =
      [&](int64_t setting) {
        return setting == 0 ? defaultSettings
                            : settingsAt(space, pointAt(setting - 1));
      };

  tune::RunSettings run;
  run.filter = options.filter;
  run.recheckConf = options.recheckConf;
  run.supplementary = options.supplementary;
  run.scoreOptions = scoreOptions;
  run.againstTruth = options.truth;

  tune::SearchResults results;
  for (const tune::ParameterRange &range : options.ranges) {
    results.parameters.push_back(range.parameter);
  }
  results.totalPoints = totalPoints;
  results.shard = options.shard;
  results.shards = options.shards;
  results.recordings = static_cast<int32_t>(inputs.size());
  results.hasTruth = options.truth;
  // Every part added ends in a space, so the file arguments can be appended directly.
  std::string tail = settingsLine ? "--ignore-recorded-settings " : "";
  for (const std::string &option : options.replayOptions) {
    tail += shellWord(option) + " ";
  }
  if (options.truth) {
    // The geometry the search used, whatever a single truth would give.
    tail += shellWord(std::string("--geometry=") +
                      metrics::geometryName(scoreOptions.geometry)) +
            " ";
    if (scoreOptions.geometry == metrics::Geometry::CentreDistance) {
      // 17 significant digits bring a double back exactly, so the replay scores with the same
      // fraction as the search.
      char fraction[64];
      std::snprintf(fraction, sizeof fraction, "--centre-fraction=%.17g",
                    scoreOptions.centreFraction);
      tail += std::string(fraction) + " ";
    }
    results.geometryLine = metrics::geometryLine(scoreOptions);
  }
  results.replayTail = tail +
                       (options.truth ? shellWord("--truth=" + options.files[1])
                                      : std::string("--stability")) +
                       " " + shellWord(options.files[0]);
  // Moves the space from the end to the front, since these options follow others in the command.
  // An empty tail would leave a lone space, which is cleared below.
  results.replayOptions =
      " " + tail.substr(0, tail.empty() ? 0 : tail.size() - 1);
  if (tail.empty()) {
    results.replayOptions.clear();
  }
  for (size_t i = 0; i < options.files.size(); i += options.truth ? 2 : 1) {
    results.replayRuns.push_back(
        (options.truth ? shellWord("--truth=" + options.files[i + 1])
                       : std::string("--stability")) +
        " " + shellWord(options.files[i]));
  }
  // Truth figures are derived only when there is truth, and a refused score leaves just its error,
  // so ok and hasStability tell what may be read.
  auto rowOf = [&](int64_t index, const tune::Point &values,
                   const tune::SettingScore &score) {
    tune::PointRow row;
    row.index = index;
    row.values = values;
    row.ok = score.ok;
    row.error = score.error;
    if (score.ok) {
      if (options.truth) {
        row.figures = metrics::deriveFigures(score.counts);
      }
      row.hasStability = true;
      row.stability = score.stability;
    }
    return row;
  };
  // Made from what defines the whole search and not from the share, so every share of one search
  // gets the same identity.
  results.identity = tune::searchIdentity(
      space, options.randomPoints, options.seed, options.files, options.truth);
  results.hasDefaults = true;
  results.fixedSettings = options.fixedSettings;
  // The defaults row shows the values it ran with.
  tune::Point defaultValues;
  for (const tune::ParameterRange &range : space.ranges) {
    defaultValues.push_back(
        tune::valueIn(*range.parameter, defaultSettings, defaults));
  }
  // Each point's row in its place, as its setting is scored.
  results.rows.resize(static_cast<size_t>(sharePoints));
  auto scored = [&](int64_t setting, const tune::SettingScore &score) {
    if (setting == 0) {
      results.defaults = rowOf(-1, defaultValues, score);
    } else {
      // The row keeps its number in the whole search: in share 2 of 3, setting 3 is point 1 + 2 *
      // 3 = 7. Its values are made afresh from that number.
      results.rows[static_cast<size_t>(setting - 1)] =
          rowOf(first + (setting - 1) * shards, pointAt(setting - 1), score);
    }
  };

  ProgressBar bar(options.progress);
  const int64_t settingCount = sharePoints + 1;
  if (!inputSearched) {
    tune::runSearch(
        settingCount, settingOf, inputs, run, options.capacity, threads, scored,
        [&bar](int64_t done, int64_t total) { bar.update(done, total); });
  } else {
    // The recordings as each input mapping reads them: those of the
    // command line, and one more reading for each mapping the points
    // search. Each mapping's points run together; the others' recordings
    // are not kept.
    const MappingGroups groups =
        groupByMapping(settingCount, baseInput, settingOf);
    const int64_t totalRuns =
        settingCount * static_cast<int64_t>(inputs.size());
    int64_t runsBefore = 0;
    for (size_t g = 0; g < groups.mappings.size(); ++g) {
      // runSearch() counts from 0 within the group, and members turns that count back into the
      // search's setting number, both to make the setting and to file its score.
      const int64_t *members = groups.order.data() + groups.start[g];
      const int64_t count =
          static_cast<int64_t>(groups.start[g + 1] - groups.start[g]);
      std::vector<tune::ScoredRecording> reread;
      if (g != 0) {
        // A copy, so that reading the files again cannot change the line already reported. When it
        // is set it also spares another lookup.
        std::optional<recording::SettingsLine> unused = settingsLine;
        reread =
            readInputs(options, options.files, &unused, groups.mappings[g]);
      }
      tune::runSearch(
          count,
          [&settingOf, members](int64_t n) { return settingOf(members[n]); },
          g == 0 ? inputs : reread, run, options.capacity, threads,
          [&scored, members](int64_t n, const tune::SettingScore &score) {
            scored(members[n], score);
          },
          [&bar, runsBefore, totalRuns](int64_t done, int64_t) {
            // The group's own total is ignored: the bar counts over all groups, so it does not
            // start again at each one.
            bar.update(runsBefore + done, totalRuns);
          });
      runsBefore += count * static_cast<int64_t>(inputs.size());
    }
  }

  // The best settings recording by recording, and on the held-out ones.
  if (!tests.empty() || !options.metricsJsonPath.empty()) {
    const tune::Objective &objective = *tune::findObjective(options.objective);
    std::vector<const tune::PointRow *> best;
    std::vector<tune::PointSettings> bestSettings;
    std::vector<std::vector<std::string>> bestOptions;
    // Stops at the first refused point, which relies on the ranking putting those last. At most
    // five points are taken even if --top asks for more, because each one is run again on every
    // recording.
    for (const tune::PointRow *row : tune::rankPoints(results, objective)) {
      if (!row->ok || best.size() >= std::min<size_t>(options.top, 5)) {
        break;
      }
      best.push_back(row);
      bestSettings.push_back(settingsAt(space, row->values));
    }
    // evaluateBest() expects the defaults last.
    bestSettings.push_back(defaultSettings);
    for (const tune::PointSettings &at : bestSettings) {
      bestOptions.push_back(tune::replayOptionsOf(at, defaults));
    }
    // The recordings read with each best setting's mapping, once each.
    std::vector<
        std::pair<tune::InputMapping, std::vector<tune::ScoredRecording>>>
        read[2];
    const auto inputsFor =
        [&](const tune::PointSettings &setting,
            bool test) -> const std::vector<tune::ScoredRecording> & {
      // The readings already held serve every setting that keeps the command line's mapping, so
      // most searches read nothing here.
      if (setting.input == baseInput) {
        return test ? tests : inputs;
      }
      auto &cache = read[test ? 1 : 0];
      for (const auto &entry : cache) {
        if (entry.first == setting.input) {
          return entry.second;
        }
      }
      std::optional<recording::SettingsLine> unused = settingsLine;
      // Adding an entry may move the earlier ones, so a returned reference to a list holds until
      // another mapping is read. evaluateBest() finishes with each setting's list before it asks
      // for the next.
      cache.emplace_back(setting.input,
                         readInputs(options,
                                    test ? options.testFiles : options.files,
                                    &unused, setting.input));
      return cache.back().second;
    };
    *heldOut =
        tune::evaluateBest(results, objective, best, bestSettings, bestOptions,
                           inputsFor, run, options.capacity, threads);
  }
  return results;
}

// Before anything is read or written: no output may be an input or
// another output.
void checkPaths(const tune::TuneOptions &options) {
  std::vector<cli::RunPath> inputs;
  for (size_t i = 0; i < options.files.size(); ++i) {
    // Merging comes first, as its files are all points files. With truth, even positions are
    // recordings and odd ones their truth, the same pairing readInputs() uses.
    const char *role = options.merge                  ? "the points file"
                       : !options.truth || i % 2 == 0 ? "the recording"
                                                      : "the truth";
    inputs.push_back({role, options.files[i]});
  }
  for (size_t i = 0; i < options.testFiles.size(); ++i) {
    inputs.push_back(
        {!options.truth || i % 2 == 0 ? "the test recording" : "the test truth",
         options.testFiles[i]});
  }
  for (const std::string &path : options.spacePaths) {
    inputs.push_back({"--space", path});
  }
  cli::checkOutputPaths(inputs, {{"--points", options.pointsPath},
                                 {"--heatmap", options.heatmapPath},
                                 {"--metrics-json", options.metricsJsonPath}});
}

} // namespace

// Two stages with the same error handling: first the command line and the paths, then the work. A
// usage error is reported as such in both, since some can be found only once the results are
// known; other exceptions print their message and return 1.
int main(int argc, char **argv) {
  tune::TuneOptions options;
  try {
    options = tune::parseTuneOptions(argc, argv);
    checkPaths(options);
  } catch (const tune::UsageError &error) {
    return cli::reportUsageError(kProgram, error);
  } catch (const std::exception &error) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
    return 1;
  }
  if (options.help) {
    std::fputs(tune::tuneUsage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(cli::versionLine(kProgram, HWT_VERSION).c_str(), stdout);
    return 0;
  }
  try {
    // Set once, before any thread: the sessions leave it alone.
    session::setLibraryTrace(false);
    tune::SearchResults results;
    tune::HeldOutReport heldOut;
    if (options.merge) {
      // Every share's rows are kept until merged: all together within
      // --max-memory.
      std::vector<tune::SearchResults> shares;
      int64_t rows = 0;
      for (const std::string &path : options.files) {
        const double limit =
            static_cast<double>(options.maxMemoryMb) * 1048576.0;
        // Reckoned with as many values a row as there are parameters in the table, so the estimate
        // does not depend on which ones a file holds.
        const int64_t fits = static_cast<int64_t>(
            limit / static_cast<double>(tune::bytesPerKeptPoint(
                        tune::parameterTable().size())));
        // Each file may use what the earlier ones left: if 1000 rows fit and the first file has
        // 700, the second may hold 300. Never below zero.
        shares.push_back(
            tune::readPointsCsv(path, std::max<int64_t>(0, fits - rows)));
        rows += static_cast<int64_t>(shares.back().rows.size());
      }
      results = tune::mergeShares(std::move(shares), options.files);
    } else {
      results = search(options, &heldOut);
    }
    // After a merge heldOut is still empty, so it adds nothing to the table.
    writeOutputs(options, results, heldOut);
  } catch (const tune::UsageError &error) {
    return cli::reportUsageError(kProgram, error);
  } catch (const std::exception &error) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
    return 1;
  }
  return 0;
}
