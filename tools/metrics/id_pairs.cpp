/*
 * Numbers the distinct pairs of truth and result id in order of first overlap, and spreads a
 * frame's sparse overlaps into dense matrices. findIdPairs walks the whole sequence and stores a
 * pair number for each overlap; expandFrame can then copy one frame's numbers into their cells.
 */
#include "id_pairs.h"

#include <unordered_map>

#include "families.h"

namespace metrics {

IdPairs findIdPairs(const Sequence &sequence) {
  IdPairs pairs;
  size_t overlaps = 0;
  for (const Frame &frame : sequence.timesteps) {
    overlaps += frame.overlaps.size();
  }
  pairs.overlapPair.reserve(overlaps);
  pairs.overlapStart.reserve(sequence.timesteps.size());
  std::unordered_map<uint64_t, int32_t> numberOf;
  for (const Frame &frame : sequence.timesteps) {
    // Pushed even for a frame without overlaps, so that index k matches timesteps[k].
    pairs.overlapStart.push_back(pairs.overlapPair.size());
    for (const Overlap &overlap : frame.overlaps) {
      const int32_t g = frame.truthIds[overlap.truth];
      const int32_t r = frame.resultIds[overlap.result];
      const uint64_t key =
          (static_cast<uint64_t>(g) << 32) | static_cast<uint32_t>(r);
      // emplace leaves a known key's number unchanged; a new key takes the next index of truthOf.
      const auto [found, isNew] =
          numberOf.emplace(key, static_cast<int32_t>(pairs.truthOf.size()));
      if (isNew) {
        pairs.truthOf.push_back(g);
        pairs.resultOf.push_back(r);
      }
      pairs.overlapPair.push_back(found->second);
    }
  }
  return pairs;
}

// overlapPair must point at this frame's first entry, and is read only when pairOfCell is given.
void expandFrame(const Frame &frame, const int32_t *overlapPair,
                 std::vector<double> *similarity,
                 std::vector<int32_t> *pairOfCell) {
  const size_t results = frame.resultIds.size();
  const size_t cells = frame.truthIds.size() * results;
  similarity->assign(cells, 0.0);
  if (pairOfCell != nullptr) {
    pairOfCell->assign(cells, -1);
  }
  for (size_t o = 0; o < frame.overlaps.size(); ++o) {
    const Overlap &overlap = frame.overlaps[o];
    const size_t c = static_cast<size_t>(overlap.truth) * results +
                     static_cast<size_t>(overlap.result);
    (*similarity)[c] = overlap.similarity;
    if (pairOfCell != nullptr) {
      (*pairOfCell)[c] = overlapPair[o];
    }
  }
}

} // namespace metrics
