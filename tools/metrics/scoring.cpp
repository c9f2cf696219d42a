// Scoring a sequence with every family, combining sequences by summing
// their counts, and deriving the figures once from counts.
#include <algorithm>
#include <string>
#include <vector>

#include "families.h"

namespace metrics {

// Scoring runs in two stages, raw counts per sequence first and figures from counts last, so that
// sequences can be added up in between. scoreFiles reads and prepares two files for scoreSequence,
// which fills one Counts from three families; combineCounts sums these, and deriveFigures takes
// either a single Counts or a sum. The index used throughout the HOTA counts stands for a
// threshold: alphaAt maps 0 to 0.05 and 1 to 0.10.
double alphaAt(int index) { return 0.05 + index * 0.05; }

// A count added to Counts must be added here too, or the combined figures would miss it.
Counts &Counts::operator+=(const Counts &o) {
  clear.tp += o.clear.tp;
  clear.fn += o.clear.fn;
  clear.fp += o.clear.fp;
  clear.idsw += o.clear.idsw;
  clear.frag += o.clear.frag;
  clear.mt += o.clear.mt;
  clear.pt += o.clear.pt;
  clear.ml += o.clear.ml;
  clear.frames += o.clear.frames;
  clear.motpSum += o.clear.motpSum;
  identity.idtp += o.identity.idtp;
  identity.idfn += o.identity.idfn;
  identity.idfp += o.identity.idfp;
  for (int a = 0; a < kAlphaCount; ++a) {
    hota.tp[a] += o.hota.tp[a];
    hota.fn[a] += o.hota.fn[a];
    hota.fp[a] += o.hota.fp[a];
    hota.assASum[a] += o.hota.assASum[a];
    hota.assReSum[a] += o.hota.assReSum[a];
    hota.assPrSum[a] += o.hota.assPrSum[a];
    hota.locSum[a] += o.hota.locSum[a];
  }
  truthBoxes += o.truthBoxes;
  resultBoxes += o.resultBoxes;
  return *this;
}

// Only scoreClear is given events, while the id pairs are found once and serve both identity and
// HOTA. One workspace is lent to each family in turn.
SequenceScore scoreSequence(const Sequence &sequence,
                            std::vector<Event> *events) {
  AssignmentWorkspace workspace;
  SequenceScore score;
  score.name = sequence.name;
  score.frames = sequence.frames;
  score.counts.clear = scoreClear(sequence, events, &workspace);
  const IdPairs pairs = findIdPairs(sequence);
  score.counts.identity = scoreIdentity(sequence, pairs, &workspace);
  score.counts.hota = scoreHota(sequence, pairs, &workspace);
  score.counts.truthBoxes = sequence.truthBoxes;
  score.counts.resultBoxes = sequence.resultBoxes;
  return score;
}

// Truth is read first, so its fault is the one thrown when both files have one. An empty name
// falls back to the results path.
SequenceScore scoreFiles(const std::string &truthPath,
                         const std::string &resultsPath, int32_t frames,
                         const ScoreOptions &options,
                         std::vector<Event> *events, const std::string &name) {
  const BoxFile truth = readTruthFile(truthPath);
  const BoxFile results = readResultsFile(resultsPath);
  const Sequence sequence = prepareSequence(name.empty() ? resultsPath : name,
                                            truth, results, frames, options);
  return scoreSequence(sequence, events);
}

std::vector<std::string> truthWarnings(const BoxFile &truth,
                                       const BoxFile &results) {
  std::vector<std::string> warnings;
  // Tests rows, not lastFrame, because rows flagged 0 are dropped but still raise lastFrame.
  if (truth.rows.empty()) {
    warnings.push_back(
        truth.path +
        ": holds no truth box to score against (empty, or every row "
        "flagged 0): every result is a false positive, and MOTA and MODA "
        "are -FP where the official per-sequence row shows 0");
    return warnings;
  }
  int32_t lastResult = 0; // of a row, not of an empty frame counted
  for (const BoxRow &row : results.rows) {
    lastResult = std::max(lastResult, row.frame);
  }
  // With truth ending at frame 600, even in rows flagged 0, results up to 600 bring no warning and
  // 601 does.
  if (lastResult > truth.lastFrame) {
    warnings.push_back(truth.path + ": ends at frame " +
                       std::to_string(truth.lastFrame) + " while " +
                       (results.path.empty() ? "the results" : results.path) +
                       " go on to frame " + std::to_string(lastResult) +
                       " (a truncated truth?): every later result is a "
                       "false positive");
  }
  return warnings;
}

// Summing first weighs each sequence by its size: 1 of 2 and 8 of 8 give 9 of 10, or 0.9, where
// the mean of the two ratios is 0.75.
Counts combineCounts(const std::vector<SequenceScore> &sequences) {
  Counts sum;
  for (const SequenceScore &s : sequences) {
    sum += s.counts;
  }
  return sum;
}

Figures deriveFigures(const Counts &counts) {
  Figures figures;
  deriveHota(counts.hota, &figures);
  deriveClear(counts.clear, &figures);
  deriveIdentity(counts.identity, &figures);
  return figures;
}

} // namespace metrics
