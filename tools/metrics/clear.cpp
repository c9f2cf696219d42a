// CLEAR figures at similarity 0.5: a frame-by-frame matching that keeps a
// truth with the result it had in the previous frame whenever it can, then
// counts matches, misses, false positives, identity switches and
// fragmentations.
#include <vector>

#include "families.h"

namespace metrics {

namespace {

constexpr double kThreshold = 0.5;
// Continuing the previous frame's pair outweighs any sum of similarities.
constexpr double kContinuationBonus = 1000.0;

} // namespace

// Frames must come in ascending order, since each one is matched in the light of the one before.
// Ids within a frame are dense and index the per-truth vectors directly; labels are looked up for
// events alone, and a null events skips them.
ClearCounts scoreClear(const Sequence &sequence, std::vector<Event> *events,
                       AssignmentWorkspace *workspace) {
  ClearCounts counts;
  counts.frames = sequence.frames;
  const size_t truthIdCount = sequence.truthIdLabels.size();
  // The result last matched to each truth however long ago (for switches),
  // and the one matched in the previous frame that had boxes on both sides
  // (for the continuation bonus and for fragmentations); -1 for none.
  std::vector<int32_t> lastResult(truthIdCount, -1);
  std::vector<int32_t> previousResult(truthIdCount, -1);
  std::vector<int32_t> continued(truthIdCount, -1);
  std::vector<int64_t> present(truthIdCount, 0);
  std::vector<int64_t> matched(truthIdCount, 0);
  std::vector<int64_t> runs(truthIdCount, 0);
  std::vector<double> cost;
  std::vector<double> similarity;
  std::vector<int32_t> columnForRow;
  std::vector<char> resultMatched;

  for (const Frame &frame : sequence.timesteps) {
    const int32_t truths = static_cast<int32_t>(frame.truthIds.size());
    const int32_t results = static_cast<int32_t>(frame.resultIds.size());
    const int32_t frameNumber = frame.number;
    // A frame without boxes on one side breaks no continuation.
    if (truths == 0 || results == 0) {
      // Neither lastResult nor previousResult is touched here. A truth matched in frame 4 and
      // again in frame 6, with no result boxes in frame 5, gets one miss but no fragmentation, and
      // its old result still earns the bonus.
      counts.fp += results;
      counts.fn += truths;
      for (const int32_t g : frame.truthIds) {
        ++present[g];
      }
      if (events) {
        for (const int32_t g : frame.truthIds) {
          Event e;
          e.frame = frameNumber;
          e.kind = EventKind::Miss;
          e.truthId = sequence.truthIdLabels[g];
          events->push_back(e);
        }
        for (const int32_t r : frame.resultIds) {
          Event e;
          e.frame = frameNumber;
          e.kind = EventKind::FalsePositive;
          e.resultId = sequence.resultIdLabels[r];
          events->push_back(e);
        }
      }
      continue;
    }

    expandFrame(frame, nullptr, &similarity, nullptr);
    cost.resize(static_cast<size_t>(truths) * results);
    for (int32_t i = 0; i < truths; ++i) {
      const int32_t g = frame.truthIds[i];
      for (int32_t j = 0; j < results; ++j) {
        const size_t k = static_cast<size_t>(i) * results + j;
        const double s = similarity[k];
        double score = 0.0;
        // Pairs below the threshold keep score 0, as if they were no pair at all. The bonus sits
        // inside this test, so a previous partner that has drifted to 0.4 gets none.
        if (s >= kThreshold - kEpsilon) {
          score = s;
          if (frame.resultIds[j] == previousResult[g]) {
            // A continued pair at 0.5 scores 1000.5 and so beats two new pairs at 1.0 each, which
            // total 2.0.
            score += kContinuationBonus;
          }
        }
        // Negated because the solver looks for the lowest total cost.
        cost[k] = -score;
      }
    }
    solveAssignment(cost.data(), truths, results, &columnForRow, workspace);

    for (const int32_t g : frame.truthIds) {
      ++present[g];
    }
    resultMatched.assign(results, 0);
    int64_t matches = 0;
    // This frame's matches replace the previous frame's pairs of every
    // truth, present or not.
    continued.swap(previousResult);
    // A truth that is missed or absent in this frame stays at -1, so its next match starts a new
    // run. The old pairs remain readable in continued during the loop below.
    previousResult.assign(truthIdCount, -1);
    for (int32_t i = 0; i < truths; ++i) {
      const int32_t g = frame.truthIds[i];
      const int32_t j = columnForRow[i];
      const size_t k = static_cast<size_t>(i) * results + j;
      // The solver may assign a pair of cost 0, which is one below the threshold, and that counts
      // as a miss. The test of j comes first because k is no valid cell when j is -1.
      if (j < 0 || !(-cost[k] > kEpsilon)) {
        counts.fn += 1;
        if (events) {
          Event e;
          e.frame = frameNumber;
          e.kind = EventKind::Miss;
          e.truthId = sequence.truthIdLabels[g];
          events->push_back(e);
        }
        continue;
      }
      const int32_t r = frame.resultIds[j];
      ++matches;
      ++matched[g];
      resultMatched[j] = 1;
      // Taken from similarity, not from cost, which may contain the bonus.
      counts.motpSum += similarity[k];
      // A switch and a new run are independent. Going from result 7 to 9 in successive frames is a
      // switch without a new run; returning to 7 after a miss is a new run without a switch.
      const bool switched = lastResult[g] >= 0 && lastResult[g] != r;
      const bool runStarts = continued[g] < 0;
      if (switched) {
        ++counts.idsw;
      }
      if (runStarts) {
        ++runs[g];
      }
      if (events) {
        Event e;
        e.frame = frameNumber;
        e.kind = switched ? EventKind::Switch : EventKind::Match;
        e.truthId = sequence.truthIdLabels[g];
        e.resultId = sequence.resultIdLabels[r];
        if (switched) {
          e.previousResultId = sequence.resultIdLabels[lastResult[g]];
        }
        e.similarity = similarity[k];
        // runs[g] already includes this run, so the first run of a truth is not marked as resumed.
        e.resumed = runStarts && runs[g] > 1;
        events->push_back(e);
      }
      // Updated after the event is built, which still needs the earlier result for
      // previousResultId.
      lastResult[g] = r;
      previousResult[g] = r;
    }
    counts.tp += matches;
    counts.fp += results - matches;
    if (events) {
      for (int32_t j = 0; j < results; ++j) {
        if (!resultMatched[j]) {
          Event e;
          e.frame = frameNumber;
          e.kind = EventKind::FalsePositive;
          e.resultId = sequence.resultIdLabels[frame.resultIds[j]];
          events->push_back(e);
        }
      }
    }
  }

  for (size_t g = 0; g < truthIdCount; ++g) {
    // Also keeps the ratio below from dividing by zero.
    if (present[g] == 0) {
      continue;
    }
    const double ratio =
        static_cast<double>(matched[g]) / static_cast<double>(present[g]);
    // Both bounds fall to pt: 8 of 10 frames is not above 0.8, and 2 of 10 still reaches 0.2.
    if (ratio > 0.8) {
      ++counts.mt;
    } else if (ratio >= 0.2) {
      ++counts.pt;
    } else {
      ++counts.ml;
    }
    // A truth matched in three separate runs adds 2; one never matched must add 0, not -1.
    if (runs[g] > 0) {
      counts.frag += runs[g] - 1;
    }
  }
  return counts;
}

// Works on summed counts as well as on those of one sequence. mota and moda can be negative: tp 2,
// fn 2, fp 5 and no switches give (2 - 5) / 4 = -0.75.
void deriveClear(const ClearCounts &c, Figures *f) {
  const double tp = static_cast<double>(c.tp);
  const double fn = static_cast<double>(c.fn);
  const double fp = static_cast<double>(c.fp);
  const double idsw = static_cast<double>(c.idsw);
  f->mota = (tp - fp - idsw) / atLeastOne(tp + fn);
  f->moda = (tp - fp) / atLeastOne(tp + fn);
  f->motp = c.motpSum / atLeastOne(tp);
  f->recall = tp / atLeastOne(tp + fn);
  f->precision = tp / atLeastOne(tp + fp);
  f->tp = c.tp;
  f->fp = c.fp;
  f->fn = c.fn;
  f->idsw = c.idsw;
  f->frag = c.frag;
  f->mt = c.mt;
  f->pt = c.pt;
  f->ml = c.ml;
}

} // namespace metrics
