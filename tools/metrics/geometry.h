// The similarity of every truth box of a frame with every result box.
#ifndef HWTRACKER_TOOLS_METRICS_GEOMETRY_H
#define HWTRACKER_TOOLS_METRICS_GEOMETRY_H

#include <vector>

#include "metrics.h"

namespace metrics {

// out becomes truths.size() x results.size(), row-major, one row per truth.
void similarityMatrix(const std::vector<Box> &truths,
                      const std::vector<Box> &results,
                      const ScoreOptions &options, std::vector<double> *out);

} // namespace metrics

#endif
