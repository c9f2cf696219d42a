// HOTA: detection, association and localisation accuracy at 19 similarity
// thresholds. A first pass over the whole sequence measures how strongly
// each truth id and result id belong together; a second pass matches the
// boxes of each frame once, weighting similarity by that belonging, and
// then counts the matches that reach each threshold.
#include <array>
#include <cmath>
#include <vector>

#include "families.h"

namespace metrics {

HotaCounts scoreHota(const Sequence &sequence, AssignmentWorkspace *workspace) {
  const int32_t truthIds = static_cast<int32_t>(sequence.truthIdLabels.size());
  const int32_t resultIds =
      static_cast<int32_t>(sequence.resultIdLabels.size());
  const size_t pairCount = static_cast<size_t>(truthIds) * resultIds;

  // Pass 1: each frame's similarities, normalised so that a box shared
  // among several counts once, summed per id pair; then the Jaccard index
  // of each id pair over the frames each id is present in.
  std::vector<double> alignment(pairCount, 0.0);
  std::vector<double> truthPresent(truthIds, 0.0);
  std::vector<double> resultPresent(resultIds, 0.0);
  std::vector<double> rowSum;
  std::vector<double> columnSum;
  for (const Frame &frame : sequence.timesteps) {
    const size_t truths = frame.truthIds.size();
    const size_t results = frame.resultIds.size();
    rowSum.assign(truths, 0.0);
    columnSum.assign(results, 0.0);
    for (size_t i = 0; i < truths; ++i) {
      for (size_t j = 0; j < results; ++j) {
        const double s = frame.similarity[i * results + j];
        rowSum[i] += s;
        columnSum[j] += s;
      }
    }
    for (size_t i = 0; i < truths; ++i) {
      const size_t base = static_cast<size_t>(frame.truthIds[i]) * resultIds;
      for (size_t j = 0; j < results; ++j) {
        const double s = frame.similarity[i * results + j];
        const double denominator = rowSum[i] + columnSum[j] - s;
        if (denominator > kEpsilon) {
          alignment[base + frame.resultIds[j]] += s / denominator;
        }
      }
    }
    for (const int32_t g : frame.truthIds) {
      truthPresent[g] += 1.0;
    }
    for (const int32_t r : frame.resultIds) {
      resultPresent[r] += 1.0;
    }
  }
  for (int32_t g = 0; g < truthIds; ++g) {
    for (int32_t r = 0; r < resultIds; ++r) {
      double &a = alignment[static_cast<size_t>(g) * resultIds + r];
      // Every id is present at least once, so the denominator is >= 1.
      a = a / (truthPresent[g] + resultPresent[r] - a);
    }
  }

  // Pass 2: one matching per frame, shared by all thresholds. For each id
  // pair ever matched, matchedAt counts per threshold the frames in which
  // the pair matched at that threshold; pairSlot finds its counts.
  HotaCounts counts;
  std::vector<int32_t> pairSlot(pairCount, -1);
  std::vector<size_t> slotPair;
  std::vector<std::array<int32_t, kAlphaCount>> matchedAt;
  std::vector<double> cost;
  std::vector<int32_t> columnForRow;
  for (const Frame &frame : sequence.timesteps) {
    const int32_t truths = static_cast<int32_t>(frame.truthIds.size());
    const int32_t results = static_cast<int32_t>(frame.resultIds.size());
    if (truths == 0 || results == 0) {
      for (int a = 0; a < kAlphaCount; ++a) {
        counts.fp[a] += results;
        counts.fn[a] += truths;
      }
      continue;
    }
    cost.resize(static_cast<size_t>(truths) * results);
    for (int32_t i = 0; i < truths; ++i) {
      const size_t base = static_cast<size_t>(frame.truthIds[i]) * resultIds;
      for (int32_t j = 0; j < results; ++j) {
        const size_t k = static_cast<size_t>(i) * results + j;
        cost[k] = -(alignment[base + frame.resultIds[j]] * frame.similarity[k]);
      }
    }
    solveAssignment(cost.data(), truths, results, &columnForRow, workspace);

    std::array<int64_t, kAlphaCount> matches{};
    for (int32_t i = 0; i < truths; ++i) {
      const int32_t j = columnForRow[i];
      if (j < 0) {
        continue;
      }
      const double s = frame.similarity[static_cast<size_t>(i) * results + j];
      if (!(s >= alphaAt(0) - kEpsilon)) {
        continue;
      }
      const size_t pair = static_cast<size_t>(frame.truthIds[i]) * resultIds +
                          frame.resultIds[j];
      if (pairSlot[pair] < 0) {
        pairSlot[pair] = static_cast<int32_t>(matchedAt.size());
        slotPair.push_back(pair);
        matchedAt.emplace_back();
        matchedAt.back().fill(0);
      }
      std::array<int32_t, kAlphaCount> &pairMatches = matchedAt[pairSlot[pair]];
      for (int a = 0; a < kAlphaCount; ++a) {
        if (!(s >= alphaAt(a) - kEpsilon)) {
          break; // thresholds rise: none further is reached
        }
        ++matches[a];
        counts.locSum[a] += s;
        ++pairMatches[a];
      }
    }
    for (int a = 0; a < kAlphaCount; ++a) {
      counts.tp[a] += matches[a];
      counts.fn[a] += truths - matches[a];
      counts.fp[a] += results - matches[a];
    }
  }

  // Association: each true positive weighted by how well its id pair
  // agrees over the sequence (Jaccard), by recall and by precision.
  for (size_t slot = 0; slot < matchedAt.size(); ++slot) {
    const size_t g = slotPair[slot] / resultIds;
    const size_t r = slotPair[slot] % resultIds;
    for (int a = 0; a < kAlphaCount; ++a) {
      const double m = matchedAt[slot][a];
      if (m == 0.0) {
        break;
      }
      counts.assASum[a] +=
          m * m / atLeastOne(truthPresent[g] + resultPresent[r] - m);
      counts.assReSum[a] += m * m / atLeastOne(truthPresent[g]);
      counts.assPrSum[a] += m * m / atLeastOne(resultPresent[r]);
    }
  }
  return counts;
}

void deriveHota(const HotaCounts &c, Figures *f) {
  double hota = 0.0, detA = 0.0, assA = 0.0, locA = 0.0;
  double detRe = 0.0, detPr = 0.0, assRe = 0.0, assPr = 0.0;
  for (int a = 0; a < kAlphaCount; ++a) {
    const double tp = static_cast<double>(c.tp[a]);
    const double fn = static_cast<double>(c.fn[a]);
    const double fp = static_cast<double>(c.fp[a]);
    const double detAAt = tp / atLeastOne(tp + fn + fp);
    const double assAAt = c.assASum[a] / atLeastOne(tp);
    const double locAAt = std::max(1e-10, c.locSum[a]) / std::max(1e-10, tp);
    const double hotaAt = std::sqrt(detAAt * assAAt);
    f->hotaAt[a] = hotaAt;
    f->detAAt[a] = detAAt;
    f->assAAt[a] = assAAt;
    f->locAAt[a] = locAAt;
    hota += hotaAt;
    detA += detAAt;
    assA += assAAt;
    locA += locAAt;
    detRe += tp / atLeastOne(tp + fn);
    detPr += tp / atLeastOne(tp + fp);
    assRe += c.assReSum[a] / atLeastOne(tp);
    assPr += c.assPrSum[a] / atLeastOne(tp);
  }
  f->hota = hota / kAlphaCount;
  f->detA = detA / kAlphaCount;
  f->assA = assA / kAlphaCount;
  f->locA = locA / kAlphaCount;
  f->detRe = detRe / kAlphaCount;
  f->detPr = detPr / kAlphaCount;
  f->assRe = assRe / kAlphaCount;
  f->assPr = assPr / kAlphaCount;
  f->hota0 = f->hotaAt[0];
  f->locA0 = f->locAAt[0];
}

} // namespace metrics
