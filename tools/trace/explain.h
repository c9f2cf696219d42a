// What the tracker decided, told from its own trace of a replay: for each
// frame, the pairs of faces and tracks and their link tests, which pairing
// won, the filter's answers against their thresholds and why those
// thresholds, the good-face test, status changes, suppressions and ends.
// The trace gives the outcome of each step; the link tests' figures are
// worked out from the traced faces with the tolerance the replay set.
#ifndef HWTRACKER_TOOLS_TRACE_EXPLAIN_H
#define HWTRACKER_TOOLS_TRACE_EXPLAIN_H

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "trace_frames.h"

namespace tracelog {

struct Decision {
  int32_t frame = 0;
  int32_t track = -1; // -1: the frame as a whole, or a face no track took
  std::string kind;   // faces, pairing, filter, good-face, status, new,
                      // suppressed, end
  std::string text;   // in words
  std::string fields; // the figures, as JSON members ("\"conf\": 1, ...")
};

struct ExplainSettings {
  double moveDist = 1.1;
  double sizeRatioMin = 0.666666;
  double sizeRatioMax = 1.5;
  double angle = 60.0;
  int32_t angleDiff = 50;
  // Acceptance holds the verified confidence against the plain thresholds.
  int32_t swThreshold = 640;
  int32_t trackingThreshold = 500;
  int32_t firstFrame = 1; // the number of the trace's first frame
};

class Explainer {
public:
  explicit Explainer(const ExplainSettings &settings) : settings_(settings) {}
  // The decisions of the next traced frame, in the order they were taken.
  std::vector<Decision> onFrame(const TracedFrame &frame);

private:
  struct Known {
    int32_t angle = 0;
    std::string status;
    int32_t history = 0;
  };
  ExplainSettings settings_;
  std::vector<ResultRow> lastRows_;
  int32_t lastHoldLimit_ = 0;
  std::map<int32_t, Known> known_; // by track identifier
};

std::string decisionJson(const Decision &decision);

} // namespace tracelog

#endif
