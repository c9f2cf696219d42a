// The candidate order alone at 100, 400 and 1,225 candidates, fast and
// literal. Each iteration orders a fresh copy of the same list.
#include <benchmark/benchmark.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

#include "candidate_order.h"

namespace {

using hwt::LinkCandidate;

// Distinct keys in random order.
std::vector<LinkCandidate> distinctKeys(int32_t count) {
  std::vector<LinkCandidate> list;
  for (int32_t p = 0; p < count; ++p) {
    // The key 3p + 1 rises with p, so no two entries share one; p = 36 gives {1, 1, 109}. Up to
    // 1,225 entries, both indices stay below 35.
    list.push_back({p % 35, p / 35, 3 * p + 1});
  }
  // The fixed seed gives the same order on every call, so the fast and literal runs get identical
  // input.
  std::shuffle(list.begin(), list.end(), std::mt19937(5));
  return list;
}

// Sixteen key values in random order: long runs of equal keys.
std::vector<LinkCandidate> heavyTies(int32_t count) {
  std::mt19937 random(9);
  std::vector<LinkCandidate> list;
  for (int32_t p = 0; p < count; ++p) {
    // Keys are multiples of 25 from 0 to 375, so 1,225 entries average about 77 per key.
    list.push_back({p % 35, p / 35, static_cast<int32_t>(random() % 16) * 25});
  }
  return list;
}

void orderCopies(benchmark::State &state,
                 const std::vector<LinkCandidate> &input,
                 hwt::CandidateOrderFn order) {
  std::vector<LinkCandidate> work(input.size());
  const int32_t count = static_cast<int32_t>(input.size());
  for (auto _ : state) {
    // Without this copy, later iterations would start from a list already in order. It is timed
    // too, adding the same work to both procedures.
    memcpy(work.data(), input.data(), input.size() * sizeof(LinkCandidate));
    order(work.data(), count);
    // Together with the clobber below, this makes the ordered list count as read, so the compiler
    // cannot drop the stores.
    benchmark::DoNotOptimize(work.data());
    benchmark::ClobberMemory();
  }
}

void BM_OrderDistinct(benchmark::State &state) {
  // The list is built before the timing loop starts, so generating it costs the result nothing.
  orderCopies(state, distinctKeys(static_cast<int32_t>(state.range(0))),
              hwt::orderLinkCandidates);
}
void BM_OrderDistinctLiteral(benchmark::State &state) {
  orderCopies(state, distinctKeys(static_cast<int32_t>(state.range(0))),
              hwt::orderLinkCandidatesLiteral);
}
void BM_OrderTies(benchmark::State &state) {
  orderCopies(state, heavyTies(static_cast<int32_t>(state.range(0))),
              hwt::orderLinkCandidates);
}
void BM_OrderTiesLiteral(benchmark::State &state) {
  orderCopies(state, heavyTies(static_cast<int32_t>(state.range(0))),
              hwt::orderLinkCandidatesLiteral);
}

BENCHMARK(BM_OrderDistinct)->Arg(100)->Arg(400)->Arg(1225);
BENCHMARK(BM_OrderDistinctLiteral)->Arg(100)->Arg(400)->Arg(1225);
BENCHMARK(BM_OrderTies)->Arg(100)->Arg(400)->Arg(1225);
BENCHMARK(BM_OrderTiesLiteral)->Arg(100)->Arg(400)->Arg(1225);

} // namespace
