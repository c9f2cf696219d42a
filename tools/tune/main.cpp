// hwtracker-tune: searches the tracker's settings for those that score best
// on recordings against their ground truth.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hwtracker.h"
#include "input_error.h"
#include "metrics.h"
#include "output_check.h"
#include "output_file.h"
#include "replay_session.h"
#include "search.h"
#include "search_space.h"
#include "settings_line.h"
#include "tune_options.h"
#include "tune_report.h"

namespace {

constexpr const char *kProgram = "hwtracker-tune";

// A word as a shell reads it back.
std::string shellWord(const std::string &word) {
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

// A bar on standard error, redrawn in place; nothing when it is not a
// terminal.
class ProgressBar {
public:
  explicit ProgressBar(bool wanted)
      : shown_(wanted && isatty(STDERR_FILENO) != 0),
        start_(std::chrono::steady_clock::now()) {}
  ~ProgressBar() {
    if (shown_ && drawn_) {
      std::fprintf(stderr, "\r%72s\r", "");
    }
  }
  void update(int64_t done, int64_t total) {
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
    if (done > 0 && done < total) {
      std::snprintf(eta, sizeof eta, ", %.0f s left",
                    elapsed / fraction - elapsed);
    }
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

std::string bestCommand(const tune::SearchResults &results,
                        const tune::Objective &objective) {
  const std::vector<const tune::PointRow *> ranked =
      tune::rankPoints(results, objective);
  if (ranked.empty() || !ranked.front()->ok) {
    return {};
  }
  tune::SearchSpace space;
  for (const tune::ParameterInfo *parameter : results.parameters) {
    tune::ParameterRange range;
    range.parameter = parameter;
    space.ranges.push_back(range);
  }
  const tune::TrackerDefaults defaults =
      tune::readTrackerDefaults(HWT_MAX_FACES);
  const tune::PointSettings settings =
      tune::settingsOf(space, ranked.front()->values, defaults, HWT_MAX_FACES);
  std::string command = "hwtracker-replay";
  for (const std::string &option : tune::replayOptionsOf(settings, defaults)) {
    command += " " + option;
  }
  // A search without truth has --stability in its tail already.
  if (objective.minimised() && results.hasTruth) {
    command += " --stability";
  }
  return command + " " + results.replayTail;
}

void writeOutputs(const tune::TuneOptions &options,
                  const tune::SearchResults &results) {
  const tune::Objective &objective = *tune::findObjective(options.objective);
  if (objective.needsTruth() && !results.hasTruth) {
    throw tune::UsageError("these points were searched without truth: rank "
                           "them by dropouts, identities or jitter");
  }
  if (!objective.needsTruth()) {
    for (const tune::PointRow &row : results.rows) {
      if (row.ok && !row.hasStability) {
        throw replay::InputError(
            std::string("these points hold no stability figures (an older "
                        "search's): they cannot be ranked by ") +
            objective.name);
      }
    }
  }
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
  std::unique_ptr<replay::OutputFile> points;
  if (!options.pointsPath.empty()) {
    points = std::make_unique<replay::OutputFile>(options.pointsPath);
    tune::writePointsCsv(results, points->stream());
  }
  std::unique_ptr<replay::OutputFile> heatmap;
  if (!options.heatmapPath.empty()) {
    heatmap = std::make_unique<replay::OutputFile>(options.heatmapPath);
    tune::writeHeatmapSvg(results, objective, axes[0], axes[1],
                          heatmap->stream());
  }
  const std::string table = tune::formatRanking(
      results, objective, options.top, bestCommand(results, objective));
  replay::commitTogether({points.get(), heatmap.get()});
  std::fputs(table.c_str(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    throw replay::InputError("cannot write the table to standard output");
  }
}

// The search sets the tracker itself, the same for every recording, so the
// settings a recording carries are not used: the replay command it prints
// must leave them unused too.
std::optional<replay::SettingsLine>
recordedSettingsLine(const tune::TuneOptions &options,
                     const std::string &path) {
  const replay::InputFormat format =
      options.inputFormat == replay::InputFormat::Auto
          ? replay::formatForPath(path)
          : options.inputFormat;
  struct stat status;
  if (format != replay::InputFormat::Csv || stat(path.c_str(), &status) != 0 ||
      !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return replay::readSettingsLine(path);
}

tune::SearchResults search(const tune::TuneOptions &options) {
  std::optional<replay::SettingsLine> settingsLine;
  std::vector<tune::ScoredRecording> inputs;
  const size_t step = options.truth ? 2 : 1;
  for (size_t i = 0; i < options.files.size(); i += step) {
    tune::ScoredRecording input{
        tune::CompactRecording::read(options.files[i], options.inputFormat,
                                     options.motConfRange, options.limits),
        options.truth ? metrics::readTruthFile(options.files[i + 1])
                      : metrics::BoxFile{}};
    if (options.truth && input.truth.rows.empty()) {
      std::fprintf(stderr, "%s: warning: %s\n", kProgram,
                   metrics::truthWarnings(input.truth, {})[0].c_str());
    }
    inputs.push_back(std::move(input));
    if (!settingsLine) {
      settingsLine = recordedSettingsLine(options, options.files[i]);
    }
  }
  if (settingsLine) {
    std::fprintf(stderr,
                 "%s: %s:%d carries tracker settings; the search ignores "
                 "them, and its replay command says so\n",
                 kProgram, settingsLine->path.c_str(),
                 settingsLine->lineNumber);
  }
  tune::SearchSpace space;
  space.ranges = options.ranges;
  constexpr int64_t kMostPoints = 50000000;
  const std::vector<tune::Point> points =
      options.randomPoints ? space.random(*options.randomPoints, options.seed)
                           : space.grid(kMostPoints);
  const tune::TrackerDefaults defaults =
      tune::readTrackerDefaults(options.capacity);

  // The defaults first, then this share's points.
  std::vector<tune::PointSettings> settings = {
      tune::settingsOf(tune::SearchSpace{}, {}, defaults, options.capacity)};
  std::vector<size_t> chosen;
  for (size_t i = 0; i < points.size(); ++i) {
    if (static_cast<int64_t>(i % static_cast<size_t>(options.shards)) ==
        options.shard - 1) {
      chosen.push_back(i);
      settings.push_back(
          tune::settingsOf(space, points[i], defaults, options.capacity));
    }
  }
  tune::RunSettings run;
  run.filter = options.filter;
  run.recheckConf = options.recheckConf;
  run.supplementary = options.supplementary;
  run.scoreOptions = options.scoreOptions;
  run.againstTruth = options.truth;
  const unsigned threads =
      options.threads != 0 ? options.threads
                           : std::max(1u, std::thread::hardware_concurrency());
  ProgressBar bar(options.progress);
  const std::vector<tune::SettingScore> scores = tune::runSearch(
      settings, inputs, run, options.capacity, threads,
      [&bar](int64_t done, int64_t total) { bar.update(done, total); });

  tune::SearchResults results;
  for (const tune::ParameterRange &range : options.ranges) {
    results.parameters.push_back(range.parameter);
  }
  results.totalPoints = static_cast<int64_t>(points.size());
  results.shard = options.shard;
  results.shards = options.shards;
  results.recordings = static_cast<int32_t>(inputs.size());
  results.hasTruth = options.truth;
  std::string tail = settingsLine ? "--ignore-recorded-settings " : "";
  for (const std::string &option : options.replayOptions) {
    tail += shellWord(option) + " ";
  }
  results.replayTail = tail +
                       (options.truth ? shellWord("--truth=" + options.files[1])
                                      : std::string("--stability")) +
                       " " + shellWord(options.files[0]);
  auto rowOf = [&options](int64_t index, const tune::Point &values,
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
  results.hasDefaults = true;
  results.defaults = rowOf(-1, {}, scores[0]);
  for (size_t c = 0; c < chosen.size(); ++c) {
    results.rows.push_back(rowOf(static_cast<int64_t>(chosen[c]),
                                 points[chosen[c]], scores[c + 1]));
  }
  return results;
}

// Before anything is read or written: no output may be an input or
// another output.
void checkPaths(const tune::TuneOptions &options) {
  std::vector<cli::RunPath> inputs;
  for (size_t i = 0; i < options.files.size(); ++i) {
    const char *role = options.merge                  ? "the points file"
                       : !options.truth || i % 2 == 0 ? "the recording"
                                                      : "the truth";
    inputs.push_back({role, options.files[i]});
  }
  for (const std::string &path : options.spacePaths) {
    inputs.push_back({"--space", path});
  }
  cli::checkOutputPaths(inputs, {{"--points", options.pointsPath},
                                 {"--heatmap", options.heatmapPath}});
}

} // namespace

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
    std::printf("%s, hwtracker %s\n", kProgram, HWT_VERSION);
    return 0;
  }
  try {
    // Set once, before any thread: the sessions leave it alone.
    replay::setLibraryTrace(false);
    tune::SearchResults results;
    if (options.merge) {
      std::vector<tune::SearchResults> shares;
      for (const std::string &path : options.files) {
        shares.push_back(tune::readPointsCsv(path));
      }
      results = tune::mergeShares(shares, options.files);
    } else {
      results = search(options);
    }
    writeOutputs(options, results);
  } catch (const tune::UsageError &error) {
    return cli::reportUsageError(kProgram, error);
  } catch (const std::exception &error) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
    return 1;
  }
  return 0;
}
