// Why a sort equals the exchange procedure. Its first round (i = 0) keeps
// the larger record at position 0, leaving the largest key there. From
// then on, when round i starts, positions 0 .. i - 1 hold the first i
// records in ascending order of key, and round i inserts record i: at the
// first larger key it exchanges, and from there the record it holds is
// exchanged for each larger key further on. So record i lands behind every
// key not above its own, and every run of equal keys behind it moves up one
// place and turns by one, its first record becoming its last: a held record
// is never exchanged for one of its own key. The records of one key thus
// form a ring that grows in order of position, each newcomer joining at its
// end, and that turns once for every record of a smaller key inserted
// after its first member. The order is therefore the stable order by key,
// each run of equal keys turned as its ring turned.
//
// It is worked out in stages, each a function below: the first round as
// written, carried out by the list as records are appended; the positions
// of the smallest keys gathered, about as many as the pairing expects to
// take;
// those sorted bucket by bucket of keys (insertion, stable), the runs of
// equal keys turned, and handed out, as far as the association takes them.
// Only if it takes them all are the remaining keys gathered and ordered
// the same way. A tranche holds every key up to its limit, so the records
// in front of a run in the order built so far are exactly the records of
// smaller keys, which the turns count: splitting the work changes nothing.
#include "candidate_order.h"

#include <string.h>

#include <algorithm>

#include "four_lanes.h"
#include "hwtracker_types.h"

namespace hwt {

namespace {

// One candidate per face-track pair at most.
constexpr int32_t kMaxOrdered = HWT_MAX_FACES * HWT_MAX_FACES;
using Position = uint16_t;

constexpr int32_t kMostBuckets = 1 << 9;
constexpr int32_t kFewCandidates = 10;
constexpr int32_t kInsertionLimit = 24; // larger buckets may go to std::sort
constexpr int32_t kBlock = 8;           // positions a ring turn copies at once
constexpr int32_t kWords = (kMaxOrdered + 31) / 32;

// Set bits of a word, without a library call on targets that lack the
// instruction.
int32_t bitCount(uint32_t word) {
  word -= (word >> 1) & 0x55555555u;
  word = (word & 0x33333333u) + ((word >> 2) & 0x33333333u);
  word = (word + (word >> 4)) & 0x0f0f0f0fu;
  return static_cast<int32_t>((word * 0x01010101u) >> 24);
}

int32_t significantBits(uint32_t value) {
  int32_t bits = 0;
  for (; value != 0; value >>= 1) {
    ++bits;
  }
  return bits;
}

// Turns the run members[0 .. length - 1] (ascending positions of one key,
// with smallerTotal records of smaller keys in front of the run) as its
// ring turned; smaller holds the positions of the smaller keys. The ring
// lives in tape[start .. start + size - 1]: a turn copies its first record
// behind its last and moves the start on. Copied front to back, in blocks
// once the ring is a block long, a turn of more than a lap repeats the ring
// and reads nothing not yet written; what a block copies beyond the end is
// never read. tape has room for all turns and joins and a block.
void settleRun(Position *members, int32_t length, int32_t smallerTotal,
               const uint32_t *smaller, Position *tape) {
  int32_t word = 0;        // smaller is counted up to this word
  int32_t countBefore = 0; // set bits in the words before it
  int32_t smallerSoFar = 0;
  int32_t start = 0;
  tape[0] = members[0];
  for (int32_t size = 1; size < length; ++size) {
    const int32_t p = members[size];
    for (; word < p / 32; ++word) {
      countBefore += bitCount(smaller[word]);
    }
    const int32_t smallerBefore =
        countBefore + bitCount(smaller[word] & ((1u << (p % 32)) - 1u));
    int32_t turns = smallerBefore - smallerSoFar;
    smallerSoFar = smallerBefore;
    Position *const front = tape + start;
    if (size < kBlock) {
      // A short ring is turned less than a lap; one record never moves.
      while (turns >= size) {
        turns = size == 1 ? 0 : turns - size;
      }
      for (int32_t t = 0; t < turns; ++t) {
        front[size + t] = front[t];
      }
    } else {
      for (int32_t t = 0; t < turns; t += kBlock) {
        memcpy(front + size + t, front + t, sizeof(Position) * kBlock);
      }
    }
    start += turns;
    tape[start + size] = static_cast<Position>(p);
  }
  // The turns after the last join only move the start.
  const int32_t head = (smallerTotal - smallerSoFar) % length;
  const int32_t tail = length - head;
  memcpy(members, tape + start + head,
         sizeof(Position) * static_cast<size_t>(tail));
  memcpy(members + tail, tape + start,
         sizeof(Position) * static_cast<size_t>(head));
}

// The exchange procedure: round i compares record i with every record j,
// exchanging the two whenever key i is below key j; then the records are
// handed out in order, as far as the sink takes them. Whole is false for
// a list that carried out the first round itself (round 0), to leave out
// the comparisons that never exchange: round i ends with the largest key
// at position i (the record held from the first exchange on is never
// smaller than the rest of the prefix, and the largest key was at position
// i - 1), so no later key exceeds it, and the comparisons from position i
// on exchange nothing.
template <bool whole>
void exchangeProcedure(CandidateList &list, CandidateSink &sink) {
  const int32_t count = list.count();
  int32_t *keys = list.keys();
  uint16_t *pairs = list.pairs();
  for (int32_t i = whole ? 0 : 1; i < count; ++i) {
    for (int32_t j = 0; j < (whole ? count : i); ++j) {
      if (keys[i] < keys[j]) {
        const int32_t heldKey = keys[i];
        const uint16_t heldPair = pairs[i];
        keys[i] = keys[j];
        pairs[i] = pairs[j];
        keys[j] = heldKey;
        pairs[j] = heldPair;
      }
    }
  }
  for (int32_t i = 0; i < count && sink.take(list.at(i)); ++i) {
  }
}

} // namespace

void orderLinkCandidatesLiteral(CandidateList &list, CandidateSink &sink) {
  exchangeProcedure<true>(list, sink);
}

namespace {

// The keys of the ordered records as the first round leaves them, with
// their least and greatest. A difference of two keys is taken as an
// unsigned word: for low <= key it is the key's distance above low.
struct Keys {
  const int32_t *at;
  int32_t lowest;
  int32_t highest;
};

uint32_t above(int32_t key, int32_t low) {
  return static_cast<uint32_t>(key) - static_cast<uint32_t>(low);
}

// Stage 1: the largest key of the first tranche, the keys to be ordered
// first, chosen so that it holds about want keys: the key of that rank
// among keys sampled evenly over the list. Returns false when the whole
// list is better ordered at once. The rest forms a second tranche, ordered
// only if the sink takes that far. Only the cost depends on the choice,
// never the order.
bool firstTrancheLimit(const int32_t *keys, int32_t count, int32_t want,
                       int32_t &limit) {
  constexpr int32_t kSamples = 32;
  if (want <= 0 || want >= count / 4 || count < kSamples) {
    return false; // ordering all at once costs less
  }
  const int32_t step = count / kSamples;
  const int32_t rank = (want * kSamples + count - 1) / count; // 1 .. 8
  // The rank smallest samples, ascending.
  int32_t smallest[kSamples];
  int32_t held = 0;
  // Each sample at another place within its stretch of step keys (five
  // further on each time, modulo step), so that a list with a period, as a
  // face list repeated track by track, is not sampled in step with it.
  const int32_t stride = 5 % step;
  for (int32_t s = 0, offset = 0; s < kSamples; ++s) {
    const int32_t key = keys[s * step + offset];
    offset += stride;
    offset -= offset >= step ? step : 0;
    if (held == rank && key >= smallest[rank - 1]) {
      continue;
    }
    int32_t at = held < rank ? held++ : rank - 1;
    for (; at > 0 && smallest[at - 1] > key; --at) {
      smallest[at] = smallest[at - 1];
    }
    smallest[at] = key;
  }
  limit = smallest[rank - 1];
  return true;
}

// Stage 2: the positions from 1 on whose keys are at most limit, ascending,
// into tranche, four keys compared at a time; returns how many, and their
// least key in lowest (position 0 holds the largest key, which belongs to
// the first tranche only when every key does). Each position is stored
// before it is counted, so tranche needs one slot more than it keeps.
int32_t gatherFirstTranche(const int32_t *keys, int32_t count, int32_t limit,
                           Position *tranche, int32_t &lowest) {
  int32_t n = 0;
  int32_t least = INT32_MAX;
  const auto gather = [&](int32_t p) {
    tranche[n] = static_cast<Position>(p);
    n += keys[p] <= limit ? 1 : 0;
    least = keys[p] < least ? keys[p] : least;
  };
  int32_t p = 1;
  const LaneValues bound = laneSplat(limit);
  constexpr uint32_t kAll = (1u << kLanes) - 1;
  for (; p + kLanes <= count; p += kLanes) {
    const uint32_t above = lanesAbove(keys + p, bound);
    if (above == laneWord(kAll)) {
      continue;
    }
    for (uint32_t within = ~laneBits(above) & kAll; within != 0;
         within &= within - 1) {
      const int32_t q = p + __builtin_ctz(within);
      tranche[n++] = static_cast<Position>(q);
      least = keys[q] < least ? keys[q] : least;
    }
  }
  for (; p < count; ++p) {
    gather(p);
  }
  lowest = least;
  return n;
}

// Stage 2 for the rest: the positions whose keys lie within low .. high,
// ascending, to order; returns how many. As above, order needs one slot
// more than it keeps.
int32_t gatherTranche(const Keys &keys, int32_t count, int32_t low,
                      int32_t high, Position *order) {
  const uint32_t span = above(high, low);
  int32_t n = 0;
  for (int32_t p = 0; p < count; ++p) {
    order[n] = static_cast<Position>(p);
    n += above(keys.at[p], low) <= span ? 1 : 0;
  }
  return n;
}

// The positions of a tranche grouped into buckets by the leading bits of
// their keys, about four to a bucket, the buckets in ascending order of key
// and the positions of each in ascending order: bucket b is
// order[end[b - 1] .. end[b] - 1] (from 0 for the first).
struct Buckets {
  int32_t count;
  uint16_t end[2 * kMostBuckets];
};

// Stage 3: the tranche's positions, keys within low .. high, into their
// buckets in order[0 .. n - 1], ascending within each. A tranche of the
// whole list is every position in turn and needs no gathering; any other
// was gathered into gathered[0 .. n - 1].
void fillBuckets(const Keys &keys, int32_t low, int32_t high, bool whole,
                 Position *order, int32_t n, Buckets &buckets,
                 const Position *gathered) {
  const int32_t wanted = std::min(n / 4 + 1, kMostBuckets);
  const int32_t bucketBits = significantBits(static_cast<uint32_t>(wanted));
  const int32_t rangeBits = significantBits(above(high, low));
  const int32_t shift = rangeBits > bucketBits ? rangeBits - bucketBits : 0;
  buckets.count = static_cast<int32_t>(above(high, low) >> shift) + 1;
  // buckets.count <= 2^bucketBits <= the room in end
  memset(buckets.end, 0, sizeof(uint16_t) * static_cast<size_t>(buckets.count));
  const auto bucketOf = [&keys, low, shift](Position p) {
    return above(keys.at[p], low) >> shift;
  };
  for (int32_t q = 0; q < n; ++q) {
    ++buckets.end[bucketOf(whole ? static_cast<Position>(q) : gathered[q])];
  }
  uint16_t start = 0;
  for (int32_t b = 0; b < buckets.count; ++b) {
    const uint16_t size = buckets.end[b];
    buckets.end[b] = start;
    start = static_cast<uint16_t>(start + size);
  }
  if (whole) {
    for (int32_t p = 0; p < n; ++p) {
      order[buckets.end[bucketOf(static_cast<Position>(p))]++] =
          static_cast<Position>(p);
    }
    return;
  }
  for (int32_t q = 0; q < n; ++q) {
    const Position p = gathered[q];
    order[buckets.end[bucketOf(p)]++] = p;
  }
}

// Stage 4, for one bucket: its positions in ascending order of key,
// stable, by insertion, or by std::sort should a large one turn out
// disordered. Returns whether two records share a key.
bool sortBucket(const Keys &keys, Position *begin, Position *end) {
  const int32_t *keyAt = keys.at;
  // Equal keys end up side by side, the later one placed right behind
  // the earlier: whether the bucket has any is seen on the way.
  bool tied = false;
  if (end - begin > kInsertionLimit) {
    const auto byKey = [keyAt](Position a, Position b) {
      return keyAt[a] < keyAt[b] || (keyAt[a] == keyAt[b] && a < b);
    };
    if (!std::is_sorted(begin, end, byKey)) {
      std::sort(begin, end, byKey);
    }
    for (const Position *q = begin + 1; q < end; ++q) {
      tied = tied || keyAt[*q] == keyAt[*(q - 1)];
    }
    return tied;
  }
  for (Position *q = begin + 1; q < end; ++q) {
    const Position p = *q;
    Position *at = q;
    for (; at > begin && keyAt[*(at - 1)] > keyAt[p]; --at) {
      *at = *(at - 1);
    }
    *at = p;
    tied = tied || (at > begin && keyAt[*(at - 1)] == keyAt[p]);
  }
  return tied;
}

// The positions of every key below the runs settled so far, as a bit set,
// filled as far as the sorted order is read. Only the words that hold a
// position of the list are used, and only they are cleared, when first
// needed: most lists settle no run.
struct SmallerKeys {
  explicit SmallerKeys(int32_t count) : words(count / 32 + 1) {}
  void clearOnce() {
    if (cleared) {
      return;
    }
    for (int32_t w = 0; w < words; ++w) {
      bits[w] = 0;
    }
    cleared = true;
  }
  uint32_t bits[kWords + 1];
  int32_t words;
  bool cleared = false;
  int32_t collected = 0;
};

// Stage 5, for one sorted bucket with ties: each run of equal keys turned
// as its ring turned. sorted is the order from its start, the bucket
// sorted[begin .. end - 1].
void settleTies(const Keys &keys, Position *sorted, int32_t begin, int32_t end,
                SmallerKeys &smaller, Position *tape) {
  for (int32_t runStart = begin, runEnd = begin; runStart < end;
       runStart = runEnd) {
    const int32_t key = keys.at[sorted[runStart]];
    while (++runEnd < end && keys.at[sorted[runEnd]] == key) {
    }
    // A run with no smaller key in front of it never turned: it stays in
    // ascending positions, as sorted.
    if (runEnd - runStart > 1 && runStart > 0) {
      smaller.clearOnce();
      for (; smaller.collected < runStart; ++smaller.collected) {
        const Position p = sorted[smaller.collected];
        smaller.bits[p / 32] |= 1u << (p % 32);
      }
      settleRun(sorted + runStart, runEnd - runStart, runStart, smaller.bits,
                tape);
    }
  }
}

// A tranche: the keys low .. high, the whole list or the gathered
// positions sorted[begin .. begin + size - 1].
struct Tranche {
  int32_t low;
  int32_t high;
  bool whole;
  int32_t begin;
  int32_t size;
};

// What ordering a tranche needs besides the keys, shared by both.
struct TrancheWork {
  explicit TrancheWork(int32_t count) : smaller(count) {}
  // The gathered positions of a tranche; one slot to spare, as the
  // gathering stores each position before it knows whether to count it.
  Position gathered[kMaxOrdered + 1];
  Position tape[kMaxOrdered + kBlock];
  SmallerKeys smaller;
};

// Stages 3 to 5 for one tranche, and its records handed to sink, bucket by
// bucket, as far as the sink takes them. sorted holds the tranches one
// behind the other, so that a place in it counts the records of smaller
// keys. Returns whether the sink takes more.
bool handOutTranche(const CandidateList &list, const Keys &keys,
                    const Tranche &tranche, Position *sorted, TrancheWork &work,
                    CandidateSink &sink) {
  Buckets buckets;
  fillBuckets(keys, tranche.low, tranche.high, tranche.whole,
              sorted + tranche.begin, tranche.size, buckets, work.gathered);
  for (int32_t b = 0, begin = tranche.begin; b < buckets.count;
       begin = tranche.begin + buckets.end[b++]) {
    const int32_t end = tranche.begin + buckets.end[b];
    if (sortBucket(keys, sorted + begin, sorted + end)) {
      settleTies(keys, sorted, begin, end, work.smaller, work.tape);
    }
    for (int32_t q = begin; q < end; ++q) {
      if (!sink.take(list.at(sorted[q]))) {
        return false;
      }
    }
  }
  return true;
}

int32_t leastKey(const int32_t *keys, int32_t count) {
  int32_t least = keys[0];
  for (int32_t p = 1; p < count; ++p) {
    least = keys[p] < least ? keys[p] : least;
  }
  return least;
}

} // namespace

void orderLinkCandidates(CandidateList &list, CandidateSink &sink) {
  const int32_t count = list.count();
  if (count > kMaxOrdered) {
    // More than one candidate per face-track pair cannot come from the
    // association; the procedure itself still gives the right order.
    orderLinkCandidatesLiteral(list, sink);
    return;
  }
  if (count <= kFewCandidates) {
    // A few records cost less by the procedure itself than the buckets'
    // setting up.
    exchangeProcedure<false>(list, sink);
    return;
  }
  // The list arrives as the first round leaves it: position 0 holds the
  // largest key.
  Keys keys = {list.keys(), 0, list.keys()[0]};
  Position sorted[kMaxOrdered];
  TrancheWork work(count);
  int32_t limit = 0;
  if (!firstTrancheLimit(keys.at, count, sink.expectedTakes(), limit) ||
      keys.highest <= limit) {
    keys.lowest = leastKey(keys.at, count);
    handOutTranche(list, keys, {keys.lowest, keys.highest, true, 0, count},
                   sorted, work, sink);
    return;
  }
  const int32_t gathered =
      gatherFirstTranche(keys.at, count, limit, work.gathered, keys.lowest);
  // A limit below every key but position 0's leaves the first tranche
  // empty; its low bound is then of no account.
  if (gathered > 0 &&
      !handOutTranche(list, keys, {keys.lowest, limit, false, 0, gathered},
                      sorted, work, sink)) {
    return;
  }
  // Stage 2 for the rest, then the rest as a tranche of its own.
  const int32_t rest =
      gatherTranche(keys, count, limit + 1, keys.highest, work.gathered);
  handOutTranche(list, keys, {limit + 1, keys.highest, false, gathered, rest},
                 sorted, work, sink);
}

} // namespace hwt
