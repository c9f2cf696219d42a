#include "candidate_order.h"

#include <string.h>

#include "hwtracker_types.h"

namespace hwt {

namespace {

// One candidate per face-track pair at most; positions fit in 16 bits.
constexpr int32_t kMaxOrdered = HWT_MAX_FACES * HWT_MAX_FACES;
using Position = int16_t;

// Up to this many distinct keys (a crowd on a regular grid has a few dozen)
// the records are ordered by the rank of their key; beyond, by a radix
// sort on the key itself.
constexpr int32_t kFewKeys = 64;
constexpr int32_t kKeySlots = 2 * kFewKeys; // hash table, at most half full
constexpr int32_t kKeySlotBits = 7;
static_assert(kKeySlots == 1 << kKeySlotBits, "one slot per hash value");

// Radix digits of up to 11 bits: two passes cover keys spanning 2^22.
constexpr int32_t kMostDigitBits = 11;
constexpr int32_t kMostDigitValues = 1 << kMostDigitBits;

// Keys spread thinly enough over their range are sorted by one pass into
// buckets of their leading bits when no bucket gets more than this.
constexpr int32_t kMostPerBucket = 32;

// Records copied at once when a run of equal keys is turned.
constexpr int32_t kBlock = 16;
constexpr int32_t kRingRoom = kMaxOrdered + 2 * kBlock;

// The key as an unsigned word that orders like the signed key.
uint32_t radixKey(int32_t key) {
  return static_cast<uint32_t>(key) ^ 0x80000000u;
}

// The procedure's first outer round, as it is written: one pass that keeps
// the larger record at position 0, leaving the largest key there.
void runFirstRound(LinkCandidate *candidates, int32_t count) {
  for (int32_t j = 1; j < count; ++j) {
    if (candidates[0].distSq < candidates[j].distSq) {
      const LinkCandidate held = candidates[0];
      candidates[0] = candidates[j];
      candidates[j] = held;
    }
  }
}

// Orders the positions when at most kFewKeys distinct keys occur: ranks
// the keys through a small hash table, then in one pass puts every
// position behind the others of its rank and counts the records with
// smaller keys in front of it, keeping a count per rank. Returns the number
// of distinct keys, or 0, having done nothing useful, when there are more.
int32_t orderFewKeys(const uint32_t *keyAt, int32_t count, Position *rankAt,
                     Position *order, Position *smallerBefore) {
  int16_t slotRank[kKeySlots]; // first the order of arrival, then the rank
  uint32_t slotKey[kKeySlots];
  uint16_t slotCount[kKeySlots];
  for (int32_t slot = 0; slot < kKeySlots; ++slot) {
    slotRank[slot] = -1;
    slotCount[slot] = 0;
  }
  int32_t distinct = 0;
  for (int32_t p = 0; p < count; ++p) {
    const uint32_t key = keyAt[p];
    uint32_t slot = (key * 2654435761u) >> (32 - kKeySlotBits);
    while (slotRank[slot] >= 0 && slotKey[slot] != key) {
      slot = (slot + 1) & (kKeySlots - 1);
    }
    if (slotRank[slot] < 0) {
      if (distinct == kFewKeys) {
        return 0;
      }
      slotRank[slot] = static_cast<int16_t>(distinct++);
      slotKey[slot] = key;
    }
    ++slotCount[slot];
    rankAt[p] = static_cast<Position>(slot);
  }

  // The distinct keys in ascending order, by insertion: there are few.
  int16_t slotsByKey[kFewKeys];
  int32_t sorted = 0;
  for (int32_t slot = 0; slot < kKeySlots; ++slot) {
    if (slotRank[slot] < 0) {
      continue;
    }
    int32_t at = sorted++;
    while (at > 0 && slotKey[slotsByKey[at - 1]] > slotKey[slot]) {
      slotsByKey[at] = slotsByKey[at - 1];
      --at;
    }
    slotsByKey[at] = static_cast<int16_t>(slot);
  }
  uint16_t next[kFewKeys]; // where the next position of each rank goes
  uint16_t start = 0;
  for (int32_t rank = 0; rank < distinct; ++rank) {
    const int32_t slot = slotsByKey[rank];
    slotRank[slot] = static_cast<int16_t>(rank);
    next[rank] = start;
    start = static_cast<uint16_t>(start + slotCount[slot]);
  }

  // below[r]: the records so far with a key below rank r. All lanes up to
  // a whole block are counted, so that the inner loop keeps one length.
  int16_t below[kFewKeys] = {};
  int16_t lane[kFewKeys];
  for (int32_t r = 0; r < kFewKeys; ++r) {
    lane[r] = static_cast<int16_t>(r);
  }
  const int32_t lanes = (distinct + kBlock - 1) / kBlock * kBlock;
  for (int32_t p = 0; p < count; ++p) {
    const Position rank = slotRank[rankAt[p]];
    rankAt[p] = rank;
    order[next[rank]++] = static_cast<Position>(p);
    smallerBefore[p] = below[rank];
    for (int32_t r = 0; r < lanes; ++r) {
      below[r] = static_cast<int16_t>(below[r] + (lane[r] > rank));
    }
  }
  return distinct;
}

int32_t significantBits(uint32_t value) {
  int32_t bits = 0;
  for (; value != 0; value >>= 1) {
    ++bits;
  }
  return bits;
}

// Positions 0 .. count - 1 in ascending order of keyAt (keys up to range),
// equal keys in ascending position, when the keys are spread so thinly
// that no bucket of their leading bits holds more than kMostPerBucket:
// one pass into the buckets, then an insertion that moves no record out
// of its bucket. Returns false, leaving order unfinished, otherwise.
bool sortPositionsByBuckets(const uint32_t *keyAt, int32_t count,
                            uint32_t range, Position *order) {
  const int32_t bits = significantBits(range);
  const int32_t shift = bits > kMostDigitBits ? bits - kMostDigitBits : 0;
  const int32_t buckets = static_cast<int32_t>(range >> shift) + 1;
  uint16_t next[kMostDigitValues];
  memset(next, 0, sizeof(uint16_t) * static_cast<size_t>(buckets));
  for (int32_t p = 0; p < count; ++p) {
    ++next[keyAt[p] >> shift];
  }
  uint16_t start = 0;
  uint16_t largest = 0;
  for (int32_t b = 0; b < buckets; ++b) {
    const uint16_t size = next[b];
    largest = size > largest ? size : largest;
    next[b] = start;
    start = static_cast<uint16_t>(start + size);
  }
  if (largest > kMostPerBucket) {
    return false;
  }
  for (int32_t p = 0; p < count; ++p) {
    order[next[keyAt[p] >> shift]++] = static_cast<Position>(p);
  }
  for (int32_t q = 1; q < count; ++q) {
    const Position p = order[q];
    const uint32_t key = keyAt[p];
    int32_t at = q;
    while (at > 0 && keyAt[order[at - 1]] > key) {
      order[at] = order[at - 1];
      --at;
    }
    order[at] = p;
  }
  return true;
}

// Positions 0 .. count - 1 in ascending order of keyAt, which holds keys
// up to range; a stable radix sort, so positions with equal keys stay in
// ascending order. Returns whichever buffer holds the result.
Position *sortPositionsByKey(const uint32_t *keyAt, int32_t count,
                             uint32_t range, Position *buffer,
                             Position *spare) {
  const int32_t bits = significantBits(range);
  const int32_t digits = (bits + kMostDigitBits - 1) / kMostDigitBits;
  for (int32_t p = 0; p < count; ++p) {
    buffer[p] = static_cast<Position>(p);
  }
  if (digits == 0) {
    return buffer;
  }
  const int32_t digitBits = (bits + digits - 1) / digits;
  const int32_t values = 1 << digitBits;
  const uint32_t mask = static_cast<uint32_t>(values - 1);
  uint16_t next[kMostDigitValues];
  for (int32_t d = 0; d < digits; ++d) {
    const int32_t shift = digitBits * d;
    memset(next, 0, sizeof(uint16_t) * static_cast<size_t>(values));
    for (int32_t p = 0; p < count; ++p) {
      ++next[(keyAt[p] >> shift) & mask];
    }
    uint16_t start = 0;
    for (int32_t v = 0; v < values; ++v) {
      const uint16_t size = next[v];
      next[v] = start;
      start = static_cast<uint16_t>(start + size);
    }
    for (int32_t q = 0; q < count; ++q) {
      const Position p = buffer[q];
      spare[next[(keyAt[p] >> shift) & mask]++] = p;
    }
    Position *const sorted = spare;
    spare = buffer;
    buffer = sorted;
  }
  return buffer;
}

// Set bits of a word, without a library call on targets that lack the
// instruction.
int32_t bitCount(uint32_t word) {
  word -= (word >> 1) & 0x55555555u;
  word = (word & 0x33333333u) + ((word >> 2) & 0x33333333u);
  word = (word + (word >> 4)) & 0x0f0f0f0fu;
  return static_cast<int32_t>((word * 0x01010101u) >> 24);
}

// A set of positions as bits, counting its members below a position.
class PositionSet {
public:
  explicit PositionSet(int32_t count)
      : words_((count + kWordBits - 1) / kWordBits) {
    memset(bits_, 0, sizeof bits_);
  }
  void add(int32_t position) {
    bits_[position / kWordBits] |= 1u << (position % kWordBits);
  }
  // Prepares countBelow for the set as it is now.
  void takeCounts() {
    int32_t total = 0;
    for (int32_t w = 0; w < words_; ++w) {
      countBefore_[w] = static_cast<int16_t>(total);
      total += bitCount(bits_[w]);
    }
  }
  int32_t countBelow(int32_t position) const {
    const int32_t w = position / kWordBits;
    const uint32_t lower = (1u << (position % kWordBits)) - 1u;
    return countBefore_[w] + bitCount(bits_[w] & lower);
  }

private:
  static constexpr int32_t kWordBits = 32;
  static constexpr int32_t kWords = (kMaxOrdered + kWordBits - 1) / kWordBits;
  int32_t words_;
  uint32_t bits_[kWords];
  int16_t countBefore_[kWords];
};

// The end of the run of equal keys that starts at runStart in order.
int32_t endOfRun(const Position *order, const Position *rankAt, int32_t count,
                 int32_t runStart) {
  const int32_t rank = rankAt[order[runStart]];
  int32_t runEnd = runStart + 1;
  while (runEnd < count && rankAt[order[runEnd]] == rank) {
    ++runEnd;
  }
  return runEnd;
}

// Fills smallerBefore[p], for every p in a run of equal keys, with the
// number of records in front of position p whose keys are smaller. order
// is sorted by key. Run by run, smallest key first: the set holds the runs
// walked so far.
void countSmallerKeys(const Position *order, const Position *rankAt,
                      int32_t count, Position *smallerBefore) {
  PositionSet smaller(count);
  int32_t runStart = 0;
  while (runStart < count) {
    const int32_t runEnd = endOfRun(order, rankAt, count, runStart);
    if (runEnd - runStart > 1) {
      smaller.takeCounts();
      for (int32_t q = runStart; q < runEnd; ++q) {
        smallerBefore[order[q]] =
            static_cast<Position>(smaller.countBelow(order[q]));
      }
    }
    for (int32_t q = runStart; q < runEnd; ++q) {
      smaller.add(order[q]);
    }
    runStart = runEnd;
  }
}

// Reciprocals of 1 .. kBlock - 1, rounded up, for smallQuotient.
struct Reciprocals {
  uint32_t of[kBlock];
};
constexpr Reciprocals makeReciprocals() {
  Reciprocals reciprocals = {};
  for (uint32_t divisor = 1; divisor < kBlock; ++divisor) {
    reciprocals.of[divisor] = (1u << 20) / divisor + 1;
  }
  return reciprocals;
}
constexpr Reciprocals kReciprocals = makeReciprocals();

// x / divisor for x below 2^11 and divisor 1 .. kBlock - 1, by multiplying
// with the reciprocal: the rounding error stays below 2^-9, too little to
// reach the next whole number. No division, which some targets lack.
int32_t smallQuotient(int32_t x, int32_t divisor) {
  return static_cast<int32_t>(
      (static_cast<uint32_t>(x) * kReciprocals.of[divisor]) >> 20);
}

// Copies kBlock records from from to to, all read before any is written.
void copyBlock(Position *to, const Position *from) {
  Position block[kBlock];
  memcpy(block, from, sizeof block);
  memcpy(to, block, sizeof block);
}

// Rounds 1 .. n - 1 of the procedure, seen per key. In round i the records
// in front of position i are already ascending, and the record at i moves
// behind every record whose key is not above its own. Each record it then
// passes takes the place of its predecessor, except that a record passes
// records of its own key without exchange: so every run of equal keys
// behind the insertion point turns by one, its first record becoming its
// last. A run therefore grows by its own key's records in round order and
// turns once per smaller record inserted while it exists, the largest run
// starting with the record that round 0 left at position 0. So the run is
// a ring with a moving start: a joining record goes in at the end, just
// before the start, and each turn moves the start on by one record.
//
// members holds the run's positions in ascending order (the order in which
// they join), smallerBefore[p] the number of records with smaller keys in
// front of position p, and smallerTotal the number of all of them. On
// return members holds the run in its final order. ring has kRingRoom
// places.
void settleRunOfEqualKeys(Position *members, int32_t runLength,
                          const Position *smallerBefore, int32_t smallerTotal,
                          Position *ring) {
  // The ring in its current order is ring[start .. start + size - 1]. A
  // turn copies the first record behind the last and moves the start on.
  // Copied front to back, a turn of more than a lap repeats the ring as
  // often as the turns go round; records copied beyond the end are never
  // read. The start moves on by at most the number of smaller records, so
  // the room suffices.
  // The turns before each join come first, each less than a lap while the
  // ring is shorter than a block, so that the copies below depend on
  // nothing but the ring.
  Position turnsBefore[kMaxOrdered];
  for (int32_t m = 1; m < runLength; ++m) {
    int32_t turns = smallerBefore[members[m]] - smallerBefore[members[m - 1]];
    if (m < kBlock) {
      turns -= smallQuotient(turns, m) * m;
    }
    turnsBefore[m] = static_cast<Position>(turns);
  }
  int32_t start = 0;
  ring[0] = members[0];
  for (int32_t size = 1; size < runLength; ++size) {
    const int32_t turns = turnsBefore[size];
    if (size < kBlock) {
      for (int32_t t = 0; t < turns; ++t) {
        ring[start + size + t] = ring[start + t];
      }
    } else {
      for (int32_t t = 0; t < turns; t += kBlock) {
        copyBlock(ring + start + size + t, ring + start + t);
      }
    }
    start += turns;
    ring[start + size] = members[size];
  }
  const int32_t size = runLength;
  const int32_t turnedTo = smallerBefore[members[runLength - 1]];
  // The last turns only move the start.
  const int32_t head = (smallerTotal - turnedTo) % size;
  const int32_t tail = size - head;
  memcpy(members, ring + start + head,
         sizeof(Position) * static_cast<size_t>(tail));
  memcpy(members + tail, ring + start,
         sizeof(Position) * static_cast<size_t>(head));
}

// The working memory of one ordering besides the sorted positions: keys,
// ranks and counts while the order is worked out, then a copy of the
// records to gather them from.
union OrderScratch {
  struct {
    uint32_t keyAt[kMaxOrdered];  // radix key less the smallest, by position
    Position rankAt[kMaxOrdered]; // rank among the distinct keys
    Position smallerBefore[kMaxOrdered];
    Position ring[kRingRoom];
  } work;
  LinkCandidate records[kMaxOrdered];
};

} // namespace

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
  if (count > kMaxOrdered) {
    // More than one candidate per face-track pair cannot come from the
    // association; the procedure itself still gives the right order.
    orderLinkCandidatesLiteral(candidates, count);
    return;
  }
  if (count < 2) {
    return;
  }
  runFirstRound(candidates, count);

  OrderScratch scratch;
  uint32_t *const keyAt = scratch.work.keyAt;
  Position *const rankAt = scratch.work.rankAt;
  uint32_t lowest = UINT32_MAX;
  uint32_t highest = 0;
  for (int32_t p = 0; p < count; ++p) {
    const uint32_t key = radixKey(candidates[p].distSq);
    keyAt[p] = key;
    lowest = key < lowest ? key : lowest;
    highest = key > highest ? key : highest;
  }
  for (int32_t p = 0; p < count; ++p) {
    keyAt[p] -= lowest;
  }

  // The positions in ascending order of key, equal keys in ascending
  // position: the order the procedure leaves, but for runs of equal keys.
  Position buffer[kMaxOrdered];
  Position spare[kMaxOrdered];
  Position *order = buffer;
  Position *const smallerBefore = scratch.work.smallerBefore;
  int32_t ranks = orderFewKeys(keyAt, count, rankAt, order, smallerBefore);
  if (ranks == 0) {
    if (!sortPositionsByBuckets(keyAt, count, highest - lowest, order)) {
      order = sortPositionsByKey(keyAt, count, highest - lowest, buffer, spare);
    }
    ranks = 1;
    rankAt[order[0]] = 0;
    for (int32_t q = 1; q < count; ++q) {
      ranks += keyAt[order[q]] != keyAt[order[q - 1]] ? 1 : 0;
      rankAt[order[q]] = static_cast<Position>(ranks - 1);
    }
    if (ranks < count) {
      countSmallerKeys(order, rankAt, count, smallerBefore);
    }
  }

  if (ranks < count) {
    int32_t runStart = 0;
    while (runStart < count) {
      const int32_t runEnd = endOfRun(order, rankAt, count, runStart);
      if (runEnd - runStart > 1) {
        settleRunOfEqualKeys(order + runStart, runEnd - runStart, smallerBefore,
                             runStart, scratch.work.ring);
      }
      runStart = runEnd;
    }
  }

  // The keys are done with: their room takes a copy of the records, from
  // which the final order is gathered.
  memcpy(scratch.records, candidates,
         sizeof(LinkCandidate) * static_cast<size_t>(count));
  for (int32_t q = 0; q < count; ++q) {
    candidates[q] = scratch.records[order[q]];
  }
}

} // namespace hwt
