// Scoring truth and results written inline, MOTChallenge text as in files.
#ifndef HWTRACKER_TOOLS_METRICS_TESTS_METRICS_TEST_SUPPORT_H
#define HWTRACKER_TOOLS_METRICS_TESTS_METRICS_TEST_SUPPORT_H

#include <sstream>
#include <string>
#include <vector>

#include "metrics.h"

namespace metrics_test {

// The name given here is the prefix of every reader message, and tests compare those messages
// literally, "gt.txt:1: ..." included.
inline metrics::BoxFile truthFrom(const std::string &text) {
  std::istringstream in(text);
  return metrics::readTruth(in, "gt.txt");
}

inline metrics::BoxFile resultsFrom(const std::string &text) {
  std::istringstream in(text);
  return metrics::readResults(in, "res.txt");
}

// Runs the whole path from text to counts: both readers, prepareSequence, then scoreSequence. With
// frames at 0 the length follows the last frame in either text; events are asked for by passing a
// vector.
inline metrics::SequenceScore
scoreText(const std::string &truth, const std::string &results,
          int32_t frames = 0,
          const metrics::ScoreOptions &options = metrics::ScoreOptions(),
          std::vector<metrics::Event> *events = nullptr) {
  const metrics::Sequence sequence = metrics::prepareSequence(
      "seq", truthFrom(truth), resultsFrom(results), frames, options);
  return metrics::scoreSequence(sequence, events);
}

// For tests that need neither options nor events.
inline metrics::Figures figuresOf(const std::string &truth,
                                  const std::string &results,
                                  int32_t frames = 0) {
  return metrics::deriveFigures(scoreText(truth, results, frames).counts);
}

} // namespace metrics_test

#endif
