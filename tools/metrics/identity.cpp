// Identity figures at similarity 0.5: one matching of truth ids to result
// ids over the whole sequence, the one that maximises the frames in which
// matched ids coincide.
#include <vector>

#include "families.h"

namespace metrics {

namespace {

constexpr double kThreshold = 0.5; // no epsilon here: exactly 0.5 counts

} // namespace

IdentityCounts scoreIdentity(const Sequence &sequence,
                             AssignmentWorkspace *workspace) {
  const int32_t truthIds = static_cast<int32_t>(sequence.truthIdLabels.size());
  const int32_t resultIds =
      static_cast<int32_t>(sequence.resultIdLabels.size());
  // Frames in which truth g and result r coincide, counting every pair
  // that reaches the threshold, not only a one-to-one matching.
  std::vector<int32_t> coincide(static_cast<size_t>(truthIds) * resultIds, 0);
  std::vector<char> truthCoincides(truthIds, 0);
  std::vector<char> resultCoincides(resultIds, 0);
  for (const Frame &frame : sequence.timesteps) {
    const size_t results = frame.resultIds.size();
    for (size_t i = 0; i < frame.truthIds.size(); ++i) {
      for (size_t j = 0; j < results; ++j) {
        if (frame.similarity[i * results + j] >= kThreshold) {
          const int32_t g = frame.truthIds[i];
          const int32_t r = frame.resultIds[j];
          ++coincide[static_cast<size_t>(g) * resultIds + r];
          truthCoincides[g] = 1;
          resultCoincides[r] = 1;
        }
      }
    }
  }

  // Ids that never coincide with any other add nothing to the optimum, so
  // the assignment runs over the others only.
  std::vector<int32_t> rows;
  std::vector<int32_t> cols;
  for (int32_t g = 0; g < truthIds; ++g) {
    if (truthCoincides[g]) {
      rows.push_back(g);
    }
  }
  for (int32_t r = 0; r < resultIds; ++r) {
    if (resultCoincides[r]) {
      cols.push_back(r);
    }
  }
  const int32_t n = static_cast<int32_t>(rows.size());
  const int32_t m = static_cast<int32_t>(cols.size());
  std::vector<double> cost(static_cast<size_t>(n) * m);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < m; ++j) {
      cost[static_cast<size_t>(i) * m + j] = -static_cast<double>(
          coincide[static_cast<size_t>(rows[i]) * resultIds + cols[j]]);
    }
  }
  std::vector<int32_t> columnForRow;
  solveAssignment(cost.data(), n, m, &columnForRow, workspace);

  IdentityCounts counts;
  for (int32_t i = 0; i < n; ++i) {
    if (columnForRow[i] >= 0) {
      counts.idtp += coincide[static_cast<size_t>(rows[i]) * resultIds +
                              cols[columnForRow[i]]];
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
