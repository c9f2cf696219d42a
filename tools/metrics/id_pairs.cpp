#include "id_pairs.h"

#include <unordered_map>

namespace metrics {

IdPairs findIdPairs(const Sequence &sequence) {
  IdPairs pairs;
  size_t cells = 0;
  for (const Frame &frame : sequence.timesteps) {
    cells += frame.similarity.size();
  }
  pairs.cellPair.reserve(cells);
  pairs.cellStart.reserve(sequence.timesteps.size());
  std::unordered_map<uint64_t, int32_t> numberOf;
  for (const Frame &frame : sequence.timesteps) {
    pairs.cellStart.push_back(pairs.cellPair.size());
    const size_t results = frame.resultIds.size();
    for (size_t i = 0; i < frame.truthIds.size(); ++i) {
      const int32_t g = frame.truthIds[i];
      for (size_t j = 0; j < results; ++j) {
        if (!(frame.similarity[i * results + j] > 0.0)) {
          pairs.cellPair.push_back(-1);
          continue;
        }
        const int32_t r = frame.resultIds[j];
        const uint64_t key =
            (static_cast<uint64_t>(g) << 32) | static_cast<uint32_t>(r);
        const auto [found, isNew] =
            numberOf.emplace(key, static_cast<int32_t>(pairs.truthOf.size()));
        if (isNew) {
          pairs.truthOf.push_back(g);
          pairs.resultOf.push_back(r);
        }
        pairs.cellPair.push_back(found->second);
      }
    }
  }
  return pairs;
}

} // namespace metrics
