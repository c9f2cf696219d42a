// Runs every (setting x recording) of a search across threads, one tracker
// handle per run, and scores each run against its recording's truth.
#ifndef HWTRACKER_TOOLS_TUNE_SEARCH_H
#define HWTRACKER_TOOLS_TUNE_SEARCH_H

#include <stdint.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "compact_recording.h"
#include "metrics.h"
#include "search_space.h"
#include "tracker_settings.h"

namespace tune {

// A recording and the truth it is scored against.
struct ScoredRecording {
  CompactRecording recording;
  metrics::BoxFile truth;
};

// What every run shares.
struct RunSettings {
  replay::FilterMode filter = replay::FilterMode::Auto;
  std::optional<int32_t> recheckConf = 0;
  bool supplementary = true;
  metrics::ScoreOptions scoreOptions;
};

// A setting's counts summed over the recordings, in their order, or why
// the tracker refused it.
struct SettingScore {
  bool ok = false;
  std::string error;
  metrics::Counts counts;
};

// Called from the calling thread now and then, with runs done and total.
using Progress = std::function<void(int64_t done, int64_t total)>;

// Every setting on every recording, on threads threads (at least 1), all
// of the capacity given. Each thread has its own tracker, created before
// any thread starts (creating one sets the library's logging globals) and
// restored as new for every run; the counts are summed in recording order
// once all runs are done, so the result depends on nothing but the inputs.
std::vector<SettingScore> runSearch(const std::vector<PointSettings> &settings,
                                    const std::vector<ScoredRecording> &inputs,
                                    const RunSettings &run, int32_t capacity,
                                    unsigned threads,
                                    const Progress &progress = nullptr);

// One run: a setting replayed on one recording and scored, on the
// caller's tracker (of the setting's capacity) and result handle.
metrics::Counts runOne(const PointSettings &setting,
                       const ScoredRecording &input, const RunSettings &run,
                       HWTRHandle *tracker, HWTRResultHandle *results);

} // namespace tune

#endif
