// Fuzzes the MOTChallenge truth and results readers with the scorer behind
// them. An input is an options byte, then the truth text, a NUL byte and
// the results text. A file may be refused (InputError, with its line);
// once both read and the sequence is prepared, every figure is scored and
// checked for what must always hold: counts that add up to the boxes,
// ratios in 0..1 (MOTA and MODA at most 1), nothing NaN, events that match
// the counts, and reports that format.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "metrics.h"

namespace {

void require(bool condition, const char *what) {
  if (!condition) {
    fprintf(stderr, "scoring invariant broken: %s\n", what);
    abort();
  }
}

void requireRatio(double value, const char *what) {
  require(std::isfinite(value) && value >= 0.0 && value <= 1.0 + 1e-9, what);
}

void checkFigures(const metrics::Counts &counts) {
  const metrics::ClearCounts &clear = counts.clear;
  require(clear.tp + clear.fn == counts.truthBoxes, "CLEAR TP + FN");
  require(clear.tp + clear.fp == counts.resultBoxes, "CLEAR TP + FP");
  require(clear.idsw >= 0 && clear.idsw <= clear.tp, "IDSW within TP");
  require(clear.frag >= 0 && clear.frag <= clear.tp, "Frag within TP");
  const metrics::IdentityCounts &identity = counts.identity;
  require(identity.idtp + identity.idfn == counts.truthBoxes, "IDTP + IDFN");
  require(identity.idtp + identity.idfp == counts.resultBoxes, "IDTP + IDFP");
  for (int a = 0; a < metrics::kAlphaCount; ++a) {
    require(counts.hota.tp[a] + counts.hota.fn[a] == counts.truthBoxes,
            "HOTA TP + FN");
    require(counts.hota.tp[a] + counts.hota.fp[a] == counts.resultBoxes,
            "HOTA TP + FP");
    require(a == 0 || counts.hota.tp[a] <= counts.hota.tp[a - 1],
            "HOTA TP falls as the threshold rises");
  }
  const metrics::Figures f = metrics::deriveFigures(counts);
  for (const double ratio : {f.hota, f.detA, f.assA, f.locA, f.detRe, f.detPr,
                             f.assRe, f.assPr, f.hota0, f.locA0, f.motp,
                             f.recall, f.precision, f.idf1, f.idp, f.idr}) {
    requireRatio(ratio, "a ratio outside 0..1");
  }
  require(std::isfinite(f.mota) && f.mota <= 1.0 + 1e-9, "MOTA above 1");
  require(std::isfinite(f.moda) && f.moda <= 1.0 + 1e-9, "MODA above 1");
}

void checkEvents(const metrics::Counts &counts,
                 const std::vector<metrics::Event> &events) {
  int64_t matches = 0, switches = 0, misses = 0, falsePositives = 0,
          resumed = 0;
  for (const metrics::Event &event : events) {
    switch (event.kind) {
    case metrics::EventKind::Match:
      ++matches;
      break;
    case metrics::EventKind::Switch:
      ++switches;
      break;
    case metrics::EventKind::Miss:
      ++misses;
      break;
    case metrics::EventKind::FalsePositive:
      ++falsePositives;
      break;
    }
    resumed += event.resumed ? 1 : 0;
  }
  require(matches + switches == counts.clear.tp, "events: matches");
  require(switches == counts.clear.idsw, "events: switches");
  require(misses == counts.clear.fn, "events: misses");
  require(falsePositives == counts.clear.fp, "events: false positives");
  require(resumed == counts.clear.frag, "events: resumed matches");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) {
    return 0;
  }
  const uint8_t mode = data[0];
  const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
  const size_t split = text.find('\0');
  std::istringstream truthText(text.substr(0, split));
  std::istringstream resultsText(
      split == std::string::npos ? std::string() : text.substr(split + 1));

  metrics::ScoreOptions options;
  switch (mode & 3) {
  case 1:
    options.geometry = metrics::Geometry::SquaredTruth;
    break;
  case 2:
    options.geometry = metrics::Geometry::CentreDistance;
    options.centreFraction = 0.05 + (mode >> 4) * 0.1;
    break;
  default:
    break;
  }
  // 0: the last frame of either file; else a length that may cut rows off.
  const int32_t frames = (mode & 4) != 0 ? (mode >> 3) & 15 : 0;

  try {
    const metrics::BoxFile truth = metrics::readTruth(truthText, "gt.txt");
    const metrics::BoxFile results =
        metrics::readResults(resultsText, "res.txt");
    const metrics::Sequence sequence =
        metrics::prepareSequence("res.txt", truth, results, frames, options);
    std::vector<metrics::Event> events;
    const std::vector<metrics::SequenceScore> scores = {
        metrics::scoreSequence(sequence, &events)};
    const metrics::Counts &counts = scores[0].counts;
    require(counts.truthBoxes == static_cast<int64_t>(truth.rows.size()),
            "truth boxes counted");
    require(counts.resultBoxes == static_cast<int64_t>(results.rows.size()),
            "result boxes counted");
    checkFigures(counts);
    checkEvents(counts, events);
    require(counts.clear.mt + counts.clear.pt + counts.clear.ml ==
                static_cast<int64_t>(sequence.truthIdLabels.size()),
            "MT + PT + ML is every truth id");
    // Twice the sequence: counts add, figures stay in range.
    const metrics::Counts both = metrics::combineCounts({scores[0], scores[0]});
    require(both.clear.tp == 2 * counts.clear.tp, "combined counts");
    checkFigures(both);
    require(!metrics::formatTable(scores, &both).empty(), "table");
    require(!metrics::formatJson(scores, &both, options).empty(), "JSON");
    require(!metrics::formatEventsCsv("res.txt", events).empty() ||
                events.empty(),
            "events CSV");
  } catch (const metrics::InputError &) {
    // Refused with a message: what bad input should get.
  }
  return 0;
}
