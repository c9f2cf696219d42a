// Runs every (setting x recording) of a search across threads, one tracker
// handle per run, and scores each run against its recording's truth and
// by the stability of its tracks.
#ifndef HWTRACKER_TOOLS_TUNE_SEARCH_H
#define HWTRACKER_TOOLS_TUNE_SEARCH_H

#include <stdint.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "compact_recording.h"
#include "metrics.h"
#include "search_space.h"
#include "stability_figures.h"
#include "tracker_settings.h"

namespace tune {

// A recording and the truth it is scored against (empty, and unused, in a
// search without truth).
struct ScoredRecording {
  CompactRecording recording;
  metrics::BoxFile truth;
};

// What every run shares.
struct RunSettings {
  session::FilterMode filter = session::FilterMode::Auto;
  std::optional<int32_t> recheckConf = 0;
  bool supplementary = true;
  metrics::ScoreOptions scoreOptions;
  bool againstTruth = true; // false: the stability figures alone
};

// What one run adds: the counts against the truth and the stability of
// the tracks (the results of the setting's statuses).
struct RunScore {
  metrics::Counts counts;
  metrics::StreamStability stability;
};

// A setting's counts summed over the recordings, in their order, or why
// the tracker refused it.
struct SettingScore {
  bool ok = false;
  std::string error;
  metrics::Counts counts;
  metrics::StreamStability stability;
};

// Called from the calling thread now and then, with runs done and total.
using Progress = std::function<void(int64_t done, int64_t total)>;
// Setting number index of a search; called from any thread at once.
using SettingAt = std::function<PointSettings(int64_t index)>;
// A setting's score, called on the calling thread in setting order.
using Scored = std::function<void(int64_t index, const SettingScore &score)>;
// Starts a search thread; a failure throws (std::system_error, as
// std::thread does when the system can start no more).
using ThreadStarter = std::function<std::thread(std::function<void()>)>;

// Settings at most kept waiting for their last run, per thread: runs of a
// later setting wait until the earliest is scored, so that the memory of a
// search does not grow with its points.
constexpr int64_t kSettingsInFlightPerThread = 4;
// The memory a run's figures take until its setting is scored.
size_t bytesPerRunInFlight();

// Every setting on every recording, on threads threads (at least 1), all
// of the capacity given. Each thread has its own tracker, created before
// any thread starts (creating one sets the library's logging globals) and
// restored as new for every run. A setting's counts are summed in
// recording order and handed to scored in setting order, so the result
// depends on nothing but the inputs. A thread that cannot start stops the
// search: the threads started finish their runs, and an InputError says
// how many threads could start. An exception from scored stops the search
// and is passed on.
void runSearch(int64_t settingCount, const SettingAt &settingAt,
               const std::vector<ScoredRecording> &inputs,
               const RunSettings &run, int32_t capacity, unsigned threads,
               const Scored &scored, const Progress &progress = nullptr,
               const ThreadStarter &startThread = nullptr);

// The same for settings at hand, their scores in their order.
std::vector<SettingScore> runSearch(const std::vector<PointSettings> &settings,
                                    const std::vector<ScoredRecording> &inputs,
                                    const RunSettings &run, int32_t capacity,
                                    unsigned threads,
                                    const Progress &progress = nullptr);

// One run: a setting replayed on one recording and scored, on the
// caller's tracker (of the setting's capacity) and result handle.
RunScore runOne(const PointSettings &setting, const ScoredRecording &input,
                const RunSettings &run, HWTRHandle *tracker,
                HWTRResultHandle *results);

} // namespace tune

#endif
