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

HotaCounts scoreHota(const Sequence &sequence, const IdPairs &pairs,
                     AssignmentWorkspace *workspace) {
  // Pass 1: each frame's similarities, normalised so that a box shared
  // among several counts once, summed per id pair; then the Jaccard index
  // of each id pair over the frames each id is present in. Pairs that
  // never overlap have none, and weigh nothing below.
  std::vector<double> alignment(pairs.count(), 0.0);
  std::vector<double> truthPresent(sequence.truthIdLabels.size(), 0.0);
  std::vector<double> resultPresent(sequence.resultIdLabels.size(), 0.0);
  std::vector<double> rowSum;
  std::vector<double> columnSum;
  for (size_t k = 0; k < sequence.timesteps.size(); ++k) {
    const Frame &frame = sequence.timesteps[k];
    const int32_t *overlapPair =
        pairs.overlapPair.data() + pairs.overlapStart[k];
    rowSum.assign(frame.truthIds.size(), 0.0);
    columnSum.assign(frame.resultIds.size(), 0.0);
    // In row-major order, as over the whole matrix: the zeros left out
    // change no sum.
    for (const Overlap &overlap : frame.overlaps) {
      rowSum[overlap.truth] += overlap.similarity;
      columnSum[overlap.result] += overlap.similarity;
    }
    for (size_t o = 0; o < frame.overlaps.size(); ++o) {
      const Overlap &overlap = frame.overlaps[o];
      const double s = overlap.similarity;
      const double denominator =
          rowSum[overlap.truth] + columnSum[overlap.result] - s;
      if (denominator > kEpsilon) {
        alignment[overlapPair[o]] += s / denominator;
      }
    }
    for (const int32_t g : frame.truthIds) {
      truthPresent[g] += 1.0;
    }
    for (const int32_t r : frame.resultIds) {
      resultPresent[r] += 1.0;
    }
  }
  for (size_t p = 0; p < pairs.count(); ++p) {
    // Every id is present at least once, so the denominator is >= 1.
    const double a = alignment[p];
    alignment[p] = a / (truthPresent[pairs.truthOf[p]] +
                        resultPresent[pairs.resultOf[p]] - a);
  }

  // Pass 2: one matching per frame, shared by all thresholds. matchedAt
  // counts per id pair and threshold the frames in which the pair matched
  // at that threshold.
  HotaCounts counts;
  std::vector<std::array<int32_t, kAlphaCount>> matchedAt(pairs.count());
  for (std::array<int32_t, kAlphaCount> &m : matchedAt) {
    m.fill(0);
  }
  std::vector<double> cost;
  std::vector<double> similarity;
  std::vector<int32_t> cellPair;
  std::vector<int32_t> columnForRow;
  for (size_t k = 0; k < sequence.timesteps.size(); ++k) {
    const Frame &frame = sequence.timesteps[k];
    const int32_t truths = static_cast<int32_t>(frame.truthIds.size());
    const int32_t results = static_cast<int32_t>(frame.resultIds.size());
    if (truths == 0 || results == 0) {
      for (int a = 0; a < kAlphaCount; ++a) {
        counts.fp[a] += results;
        counts.fn[a] += truths;
      }
      continue;
    }
    expandFrame(frame, pairs.overlapPair.data() + pairs.overlapStart[k],
                &similarity, &cellPair);
    cost.resize(similarity.size());
    for (size_t c = 0; c < cost.size(); ++c) {
      const double weight = cellPair[c] < 0 ? 0.0 : alignment[cellPair[c]];
      cost[c] = -(weight * similarity[c]);
    }
    solveAssignment(cost.data(), truths, results, &columnForRow, workspace);

    std::array<int64_t, kAlphaCount> matches{};
    for (int32_t i = 0; i < truths; ++i) {
      const int32_t j = columnForRow[i];
      if (j < 0) {
        continue;
      }
      const size_t c = static_cast<size_t>(i) * results + j;
      const double s = similarity[c];
      if (!(s >= alphaAt(0) - kEpsilon)) {
        continue;
      }
      std::array<int32_t, kAlphaCount> &pairMatches = matchedAt[cellPair[c]];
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
  for (size_t p = 0; p < pairs.count(); ++p) {
    const double truthFrames = truthPresent[pairs.truthOf[p]];
    const double resultFrames = resultPresent[pairs.resultOf[p]];
    for (int a = 0; a < kAlphaCount; ++a) {
      const double m = matchedAt[p][a];
      if (m == 0.0) {
        break;
      }
      counts.assASum[a] += m * m / atLeastOne(truthFrames + resultFrames - m);
      counts.assReSum[a] += m * m / atLeastOne(truthFrames);
      counts.assPrSum[a] += m * m / atLeastOne(resultFrames);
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
