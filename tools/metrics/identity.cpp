// Identity figures at similarity 0.5: one matching of truth ids to result
// ids over the whole sequence, the one that maximises the frames in which
// matched ids coincide.
#include <numeric>
#include <vector>

#include "families.h"

namespace metrics {

namespace {

constexpr double kThreshold = 0.5; // no epsilon here: exactly 0.5 counts

int32_t rootOf(std::vector<int32_t> &parent, int32_t node) {
  while (parent[node] != node) {
    parent[node] = parent[parent[node]];
    node = parent[node];
  }
  return node;
}

} // namespace

IdentityCounts scoreIdentity(const Sequence &sequence, const IdPairs &pairs,
                             AssignmentWorkspace *workspace) {
  // Frames in which the ids of each pair coincide, counting every pair of
  // boxes that reaches the threshold, not only a one-to-one matching.
  std::vector<int32_t> coincide(pairs.count(), 0);
  for (size_t k = 0; k < sequence.timesteps.size(); ++k) {
    const Frame &frame = sequence.timesteps[k];
    const int32_t *overlapPair =
        pairs.overlapPair.data() + pairs.overlapStart[k];
    for (size_t o = 0; o < frame.overlaps.size(); ++o) {
      if (frame.overlaps[o].similarity >= kThreshold) {
        ++coincide[overlapPair[o]];
      }
    }
  }

  // The best matching is the best within each group of ids linked by
  // coinciding pairs, so each group is solved on its own: a few ids each,
  // where one matrix of all ids would be large and mostly empty. Only the
  // best total counts here, so the split changes no figure.
  const int32_t truthIds = static_cast<int32_t>(sequence.truthIdLabels.size());
  const int32_t nodes =
      truthIds + static_cast<int32_t>(sequence.resultIdLabels.size());
  std::vector<int32_t> parent(nodes);
  std::iota(parent.begin(), parent.end(), 0);
  for (size_t p = 0; p < pairs.count(); ++p) {
    if (coincide[p] > 0) {
      const int32_t a = rootOf(parent, pairs.truthOf[p]);
      const int32_t b = rootOf(parent, truthIds + pairs.resultOf[p]);
      if (a != b) {
        parent[b] = a;
      }
    }
  }
  // Group the coinciding pairs by their group's root.
  std::vector<int32_t> groupOfRoot(nodes, -1);
  std::vector<std::vector<int32_t>> groups;
  for (size_t p = 0; p < pairs.count(); ++p) {
    if (coincide[p] == 0) {
      continue;
    }
    const int32_t root = rootOf(parent, pairs.truthOf[p]);
    if (groupOfRoot[root] < 0) {
      groupOfRoot[root] = static_cast<int32_t>(groups.size());
      groups.emplace_back();
    }
    groups[groupOfRoot[root]].push_back(static_cast<int32_t>(p));
  }

  IdentityCounts counts;
  std::vector<int32_t> rowOf(truthIds, -1);
  std::vector<int32_t> colOf(sequence.resultIdLabels.size(), -1);
  std::vector<double> cost;
  std::vector<int32_t> columnForRow;
  for (const std::vector<int32_t> &group : groups) {
    std::vector<int32_t> rows;
    std::vector<int32_t> cols;
    for (const int32_t p : group) {
      if (rowOf[pairs.truthOf[p]] < 0) {
        rowOf[pairs.truthOf[p]] = static_cast<int32_t>(rows.size());
        rows.push_back(pairs.truthOf[p]);
      }
      if (colOf[pairs.resultOf[p]] < 0) {
        colOf[pairs.resultOf[p]] = static_cast<int32_t>(cols.size());
        cols.push_back(pairs.resultOf[p]);
      }
    }
    const int32_t n = static_cast<int32_t>(rows.size());
    const int32_t m = static_cast<int32_t>(cols.size());
    cost.assign(static_cast<size_t>(n) * m, 0.0);
    for (const int32_t p : group) {
      cost[static_cast<size_t>(rowOf[pairs.truthOf[p]]) * m +
           colOf[pairs.resultOf[p]]] = -static_cast<double>(coincide[p]);
    }
    solveAssignment(cost.data(), n, m, &columnForRow, workspace);
    for (int32_t i = 0; i < n; ++i) {
      if (columnForRow[i] >= 0) {
        counts.idtp += static_cast<int64_t>(
            -cost[static_cast<size_t>(i) * m + columnForRow[i]]);
      }
    }
    for (const int32_t g : rows) {
      rowOf[g] = -1;
    }
    for (const int32_t r : cols) {
      colOf[r] = -1;
    }
  }
  counts.idfn = sequence.truthBoxes - counts.idtp;
  counts.idfp = sequence.resultBoxes - counts.idtp;
  return counts;
}

void deriveIdentity(const IdentityCounts &c, Figures *f) {
  const double idtp = static_cast<double>(c.idtp);
  const double idfn = static_cast<double>(c.idfn);
  const double idfp = static_cast<double>(c.idfp);
  f->idr = idtp / atLeastOne(idtp + idfn);
  f->idp = idtp / atLeastOne(idtp + idfp);
  f->idf1 = idtp / atLeastOne(idtp + 0.5 * idfp + 0.5 * idfn);
  f->idtp = c.idtp;
  f->idfp = c.idfp;
  f->idfn = c.idfn;
}

} // namespace metrics
