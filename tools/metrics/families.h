// The three metric families, each in its own file with the same two steps:
// score one sequence into counts, derive the figures from (summed) counts.
#ifndef HWTRACKER_TOOLS_METRICS_FAMILIES_H
#define HWTRACKER_TOOLS_METRICS_FAMILIES_H

#include <algorithm>
#include <limits>
#include <vector>

#include "assignment.h"
#include "id_pairs.h"
#include "metrics.h"

namespace metrics {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// The evaluation's guard for a ratio: a denominator below 1 counts as 1.
inline double atLeastOne(double x) { return std::max(1.0, x); }

// A frame's similarities as its whole row-major matrix, zeros included, for
// the matchings that weigh every pair; and, when pairOfCell is given, each
// cell's id pair (-1 where the boxes do not overlap). Built for one frame
// at a time, so the matrix of a crowded frame never outlives its matching.
void expandFrame(const Frame &frame, const int32_t *overlapPair,
                 std::vector<double> *similarity,
                 std::vector<int32_t> *pairOfCell);

ClearCounts scoreClear(const Sequence &sequence, std::vector<Event> *events,
                       AssignmentWorkspace *workspace);
void deriveClear(const ClearCounts &counts, Figures *figures);

IdentityCounts scoreIdentity(const Sequence &sequence, const IdPairs &pairs,
                             AssignmentWorkspace *workspace);
void deriveIdentity(const IdentityCounts &counts, Figures *figures);

HotaCounts scoreHota(const Sequence &sequence, const IdPairs &pairs,
                     AssignmentWorkspace *workspace);
void deriveHota(const HotaCounts &counts, Figures *figures);

} // namespace metrics

#endif
