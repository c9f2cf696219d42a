// hwtracker-tune: searches the tracker's settings for those that score best
// on recordings against their ground truth.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hwtracker.h"
#include "input_error.h"
#include "metrics.h"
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
  if (points) {
    points->commit();
  }
  if (heatmap) {
    heatmap->commit();
  }
  std::fputs(table.c_str(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    throw replay::InputError("cannot write the table to standard output");
  }
}

// Threads of a search: as asked, but never more than the cores (more only
// take turns, each with its own tracker), and every core when not asked.
unsigned searchThreads(unsigned asked) {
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
  const double limit = static_cast<double>(options.maxMemoryMb) * 1048576.0;
  if (bytes > limit) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f MiB", std::ceil(bytes / 1048576.0));
    throw replay::InputError(
        what + ", which takes about " + text +
        ", more than --max-memory=" + std::to_string(options.maxMemoryMb) +
        " MiB: search it in shares (--shard=K/N) or raise --max-memory");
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
  // Whether the points fit, before any recording is read.
  tune::SearchSpace space;
  space.ranges = options.ranges;
  // A random search has the grid's limit too.
  constexpr int64_t kMostPoints = 50000000;
  if (options.randomPoints && *options.randomPoints > kMostPoints) {
    throw replay::InputError("--random: more than " +
                             std::to_string(kMostPoints) + " points");
  }
  const int64_t totalPoints = options.randomPoints
                                  ? *options.randomPoints
                                  : space.gridSize(kMostPoints);
  // This share's points: those whose number is shard-1 modulo shards, each
  // made from its number alone.
  const int64_t shards = options.shards;
  const int64_t first = options.shard - 1;
  const int64_t sharePoints =
      first < totalPoints ? (totalPoints - first + shards - 1) / shards : 0;
  auto pointAt = [&](int64_t n) {
    const int64_t index = first + n * shards;
    return options.randomPoints ? space.randomPoint(index, options.seed)
                                : space.gridPoint(index);
  };
  const unsigned threads = searchThreads(options.threads);
  const int64_t recordings =
      static_cast<int64_t>(options.files.size() / (options.truth ? 2 : 1));
  checkMemory(options,
              static_cast<double>(sharePoints + 1) *
                      tune::bytesPerKeptPoint(space.ranges.size()) +
                  static_cast<double>(tune::kSettingsInFlightPerThread *
                                      threads * recordings) *
                      tune::bytesPerRunInFlight(),
              "the search keeps " + std::to_string(sharePoints) + " point" +
                  (sharePoints == 1 ? "" : "s") +
                  (shards > 1 ? " of its share" : ""));
  std::optional<replay::SettingsLine> settingsLine;
  std::vector<tune::ScoredRecording> inputs;
  const size_t step = options.truth ? 2 : 1;
  for (size_t i = 0; i < options.files.size(); i += step) {
    tune::ScoredRecording input{
        tune::CompactRecording::read(options.files[i], options.inputFormat,
                                     options.motConfRange, options.limits),
        options.truth ? metrics::readTruthFile(options.files[i + 1])
                      : metrics::BoxFile{}};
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
  const tune::TrackerDefaults defaults =
      tune::readTrackerDefaults(options.capacity);

  tune::RunSettings run;
  run.filter = options.filter;
  run.recheckConf = options.recheckConf;
  run.supplementary = options.supplementary;
  run.scoreOptions = options.scoreOptions;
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
  results.identity = tune::searchIdentity(
      space, options.randomPoints, options.seed, options.files, options.truth);
  results.hasDefaults = true;
  results.rows.reserve(static_cast<size_t>(sharePoints));

  // The defaults first (setting 0), then this share's points. No list of
  // the points is kept: each is made from its number where it is needed.
  const tune::PointSettings defaultSettings =
      tune::settingsOf(tune::SearchSpace{}, {}, defaults, options.capacity);
  ProgressBar bar(options.progress);
  tune::runSearch(
      sharePoints + 1,
      [&](int64_t setting) {
        return setting == 0 ? defaultSettings
                            : tune::settingsOf(space, pointAt(setting - 1),
                                               defaults, options.capacity);
      },
      inputs, run, options.capacity, threads,
      [&](int64_t setting, const tune::SettingScore &score) {
        if (setting == 0) {
          results.defaults = rowOf(-1, {}, score);
        } else {
          results.rows.push_back(rowOf(first + (setting - 1) * shards,
                                       pointAt(setting - 1), score));
        }
      },
      [&bar](int64_t done, int64_t total) { bar.update(done, total); });
  return results;
}

} // namespace

int main(int argc, char **argv) {
  tune::TuneOptions options;
  try {
    options = tune::parseTuneOptions(argc, argv);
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
      // Every share's rows are kept until merged: all together within
      // --max-memory.
      std::vector<tune::SearchResults> shares;
      int64_t rows = 0;
      for (const std::string &path : options.files) {
        const double limit =
            static_cast<double>(options.maxMemoryMb) * 1048576.0;
        const int64_t fits = static_cast<int64_t>(
            limit / static_cast<double>(tune::bytesPerKeptPoint(
                        tune::parameterTable().size())));
        shares.push_back(
            tune::readPointsCsv(path, std::max<int64_t>(0, fits - rows)));
        rows += static_cast<int64_t>(shares.back().rows.size());
      }
      results = tune::mergeShares(std::move(shares), options.files);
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
