#include "candidate_order.h"

namespace hwt {

void orderLinkCandidatesLiteral(LinkCandidate *candidates, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    for (int32_t j = 0; j < count; ++j) {
      if (candidates[i].distSq < candidates[j].distSq) {
        const LinkCandidate held = candidates[i];
        candidates[i] = candidates[j];
        candidates[j] = held;
      }
    }
  }
}

void orderLinkCandidates(LinkCandidate *candidates, int32_t count) {
  orderLinkCandidatesLiteral(candidates, count);
}

} // namespace hwt
