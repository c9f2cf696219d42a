// The order in which association considers its candidate pairs.
#ifndef HWTRACKER_ENGINE_CANDIDATE_ORDER_H
#define HWTRACKER_ENGINE_CANDIDATE_ORDER_H

#include <stdint.h>

namespace hwt {

// One face-track pair that passed the link test.
struct LinkCandidate {
  int32_t faceIndex;  // position in the frame's face list
  int32_t trackIndex; // slot in the track table
  int32_t distSq;     // squared centre distance, the sort key
};

// Puts candidates into ascending order of distSq, leaving records with equal
// keys exactly where the exchange procedure below leaves them: which face
// continues which track depends on that order.
void orderLinkCandidates(LinkCandidate *candidates, int32_t count);

// The exchange procedure itself: for every position i, and within it every
// position j, exchange records i and j when the key at i is smaller than the
// key at j. Quadratic; the reference the fast order must match.
void orderLinkCandidatesLiteral(LinkCandidate *candidates, int32_t count);

using CandidateOrderFn = void (*)(LinkCandidate *candidates, int32_t count);

} // namespace hwt

#endif
