// The order in which association considers its candidate pairs.
#ifndef HWTRACKER_ENGINE_CANDIDATE_ORDER_H
#define HWTRACKER_ENGINE_CANDIDATE_ORDER_H

#include <stdint.h>

#include "candidate_list.h"

namespace hwt {

// Takes the candidates one by one in order; returns false once it needs no
// more.
class CandidateSink {
public:
  virtual bool take(const LinkCandidate &candidate) = 0;

  // About how many candidates the sink expects to take before it stops,
  // or 0 when it cannot tell. Only a hint for how much to order at first:
  // the order is the same whatever it says.
  virtual int32_t expectedTakes() const { return 0; }

protected:
  ~CandidateSink() = default;
};

// Hands the candidates to sink in ascending order of key, records with
// equal keys exactly in the order the exchange procedure below leaves them
// (which face continues which track depends on it). The order is worked
// out only as far as the sink takes it. Rearranges the list.
void orderLinkCandidates(CandidateList &list, CandidateSink &sink);

// The exchange procedure itself, then the records to sink until it stops:
// for every position i, and within it every position j, exchange records i
// and j when the key at i is smaller than the key at j. Quadratic; the
// reference the fast order must match.
void orderLinkCandidatesLiteral(CandidateList &list, CandidateSink &sink);

using CandidateOrderFn = void (*)(CandidateList &list, CandidateSink &sink);

} // namespace hwt

#endif
