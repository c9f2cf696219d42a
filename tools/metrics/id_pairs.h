// The pairs of a truth id and a result id whose boxes overlap in at least
// one frame. Only these can add to the identity and association figures,
// so those families keep their per-pair sums for them alone: memory grows
// with the overlaps, not with the product of the id counts.
#ifndef HWTRACKER_TOOLS_METRICS_ID_PAIRS_H
#define HWTRACKER_TOOLS_METRICS_ID_PAIRS_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "metrics.h"

namespace metrics {

struct IdPairs {
  std::vector<int32_t> truthOf;  // per pair: its dense truth id
  std::vector<int32_t> resultOf; // and its dense result id
  // For each overlap of each frame, its pair; frame k's overlaps begin at
  // overlapStart[k].
  std::vector<int32_t> overlapPair;
  std::vector<size_t> overlapStart;

  size_t count() const { return truthOf.size(); }
};

IdPairs findIdPairs(const Sequence &sequence);

} // namespace metrics

#endif
