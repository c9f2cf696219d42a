// The best settings of a search scored recording by recording: on the
// recordings it ranked by and on held-out ones that took no part in the
// ranking, so that a setting tuned to its recordings shows it.
#ifndef HWTRACKER_TOOLS_TUNE_HELD_OUT_H
#define HWTRACKER_TOOLS_TUNE_HELD_OUT_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "search.h"
#include "search_space.h"
#include "tune_report.h"

namespace tune {

// What the best settings scored, per recording and summed.
struct HeldOutReport {
  std::string table; // empty when there is nothing to show
  std::string json;  // the figures per recording, train and test
};

// The recordings of the search (test false) or the held-out ones, read
// with a setting's input mapping.
using InputsFor = std::function<const std::vector<ScoredRecording> &(
    const PointSettings &setting, bool test)>;

// The settings of the ranked best (at most top) and of the defaults, run
// on each training and each held-out recording alone. settings[i] are the
// settings of ranked[i]; the defaults' are last.
HeldOutReport
evaluateBest(const SearchResults &results, const Objective &objective,
             const std::vector<const PointRow *> &ranked,
             const std::vector<PointSettings> &settings,
             const std::vector<std::vector<std::string>> &replayOptions,
             const InputsFor &inputsFor, const RunSettings &run,
             int32_t capacity, unsigned threads);

} // namespace tune

#endif
