#include "candidate_order.h"

#include <string.h>

#include "hwtracker.h"

namespace hwt {

namespace {

// One candidate per face-track pair at most; positions fit in 16 bits.
constexpr int32_t kMaxOrdered = HWT_MAX_FACES * HWT_MAX_FACES;
using Position = int16_t;

constexpr int32_t kDigitBits = 8;
constexpr int32_t kDigitValues = 1 << kDigitBits;
constexpr int32_t kMostDigits = 32 / kDigitBits;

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

// Positions 0 .. count - 1 in ascending order of keyAt, which holds keys
// up to range; a stable radix sort, so positions with equal keys stay in
// ascending order. Returns whichever buffer holds the result.
Position *sortPositionsByKey(const uint32_t *keyAt, int32_t count,
                             uint32_t range, Position *buffer,
                             Position *spare) {
  int32_t digits = 0;
  for (uint32_t rest = range; rest != 0; rest >>= kDigitBits) {
    ++digits;
  }
  uint16_t histogram[kMostDigits][kDigitValues];
  memset(histogram, 0, sizeof histogram[0] * static_cast<size_t>(digits));
  for (int32_t p = 0; p < count; ++p) {
    const uint32_t key = keyAt[p];
    for (int32_t d = 0; d < digits; ++d) {
      ++histogram[d][(key >> (kDigitBits * d)) & (kDigitValues - 1)];
    }
  }
  for (int32_t p = 0; p < count; ++p) {
    buffer[p] = static_cast<Position>(p);
  }
  for (int32_t d = 0; d < digits; ++d) {
    const int32_t shift = kDigitBits * d;
    uint16_t *const next = histogram[d];
    if (next[(keyAt[0] >> shift) & (kDigitValues - 1)] == count) {
      continue; // every key has this digit
    }
    uint16_t start = 0;
    for (int32_t v = 0; v < kDigitValues; ++v) {
      const uint16_t size = next[v];
      next[v] = start;
      start = static_cast<uint16_t>(start + size);
    }
    for (int32_t q = 0; q < count; ++q) {
      const Position p = buffer[q];
      spare[next[(keyAt[p] >> shift) & (kDigitValues - 1)]++] = p;
    }
    Position *const sorted = spare;
    spare = buffer;
    buffer = sorted;
  }
  return buffer;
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
// they join) and smallerBefore[m] the number of records with smaller keys
// in front of members[m]; smallerTotal is the number of all of them. On
// return members holds the run in its final order. ring has room for the
// run.
void settleRunOfEqualKeys(Position *members, int32_t runLength,
                          const Position *smallerBefore, int32_t smallerTotal,
                          Position *ring) {
  // A ring buffer of the run's final length: the records from ring[start]
  // on, size of them, wrapping around; the free slots follow them, so the
  // end of the ring is always free to take the next record.
  const int32_t room = runLength;
  int32_t start = 0;
  int32_t size = 1;
  ring[0] = members[0];
  for (int32_t m = 1; m < runLength; ++m) {
    int32_t turns = smallerBefore[m] - smallerBefore[m - 1];
    if (turns >= size) {
      turns %= size;
    }
    // Turning on by turns is turning back by size - turns: move whichever
    // records are fewer across the free slots.
    if (turns <= size - turns) {
      for (int32_t t = 0; t < turns; ++t) {
        int32_t end = start + size;
        end -= end >= room ? room : 0;
        ring[end] = ring[start];
        start = start + 1 == room ? 0 : start + 1;
      }
    } else {
      for (int32_t t = turns; t < size; ++t) {
        start = start == 0 ? room - 1 : start - 1;
        int32_t end = start + size;
        end -= end >= room ? room : 0;
        ring[start] = ring[end];
      }
    }
    int32_t end = start + size;
    end -= end >= room ? room : 0;
    ring[end] = members[m];
    ++size;
  }
  // The ring is full now: the last turns only move its start.
  start = (start + smallerTotal - smallerBefore[runLength - 1]) % room;
  const int32_t head = room - start;
  memcpy(members, ring + start, static_cast<size_t>(head) * sizeof(Position));
  memcpy(members + head, ring, static_cast<size_t>(start) * sizeof(Position));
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

// Walks the runs of equal keys in the sorted order, smallest key first,
// and puts each into the order the procedure leaves it in.
void settleTies(const uint32_t *keyAt, int32_t count, Position *order,
                Position *ring) {
  PositionSet smaller(count); // the records of the runs walked so far
  Position smallerBefore[kMaxOrdered];
  int32_t runStart = 0;
  while (runStart < count) {
    const uint32_t key = keyAt[order[runStart]];
    int32_t runEnd = runStart + 1;
    while (runEnd < count && keyAt[order[runEnd]] == key) {
      ++runEnd;
    }
    const int32_t runLength = runEnd - runStart;
    Position *const members = order + runStart;
    if (runLength > 1) {
      smaller.takeCounts();
      for (int32_t m = 0; m < runLength; ++m) {
        smallerBefore[m] =
            static_cast<Position>(smaller.countBelow(members[m]));
      }
    }
    for (int32_t m = 0; m < runLength; ++m) {
      smaller.add(members[m]);
    }
    if (runLength > 1) {
      settleRunOfEqualKeys(members, runLength, smallerBefore, runStart, ring);
    }
    runStart = runEnd;
  }
}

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

  uint32_t keyAt[kMaxOrdered]; // radix key less the smallest, by position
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

  Position buffer[kMaxOrdered];
  Position spare[kMaxOrdered];
  Position *const order =
      sortPositionsByKey(keyAt, count, highest - lowest, buffer, spare);
  settleTies(keyAt, count, order, order == buffer ? spare : buffer);

  // The records in their final order, gathered from a copy.
  LinkCandidate records[kMaxOrdered];
  memcpy(records, candidates,
         sizeof(LinkCandidate) * static_cast<size_t>(count));
  for (int32_t q = 0; q < count; ++q) {
    candidates[q] = records[order[q]];
  }
}

} // namespace hwt
