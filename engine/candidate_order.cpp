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
// each run of equal keys turned as its ring turned. It is worked out bucket
// by bucket of keys, as far as the association takes it: pairing usually
// ends long before the last candidate.
#include "candidate_order.h"

#include <string.h>

#include <algorithm>

#include "hwtracker_types.h"

namespace hwt {

namespace {

// One candidate per face-track pair at most.
constexpr int32_t kMaxOrdered = HWT_MAX_FACES * HWT_MAX_FACES;
using Position = uint16_t;

constexpr int32_t kMostBuckets = 1 << 9;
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

} // namespace

void orderLinkCandidatesLiteral(LinkCandidate *candidates, int32_t count,
                                CandidateSink &sink) {
  for (int32_t i = 0; i < count; ++i) {
    for (int32_t j = 0; j < count; ++j) {
      if (candidates[i].distSq < candidates[j].distSq) {
        const LinkCandidate held = candidates[i];
        candidates[i] = candidates[j];
        candidates[j] = held;
      }
    }
  }
  for (int32_t i = 0; i < count && sink.take(candidates[i]); ++i) {
  }
}

void orderLinkCandidates(LinkCandidate *candidates, int32_t count,
                         CandidateSink &sink) {
  if (count > kMaxOrdered) {
    // More than one candidate per face-track pair cannot come from the
    // association; the procedure itself still gives the right order.
    orderLinkCandidatesLiteral(candidates, count, sink);
    return;
  }
  // The first round as it is written.
  for (int32_t j = 1; j < count; ++j) {
    if (candidates[0].distSq < candidates[j].distSq) {
      const LinkCandidate held = candidates[0];
      candidates[0] = candidates[j];
      candidates[j] = held;
    }
  }

  // Keys as unsigned words that order like the signed ones, less the
  // smallest.
  uint32_t keyAt[kMaxOrdered];
  uint32_t lowest = UINT32_MAX;
  uint32_t highest = 0;
  for (int32_t p = 0; p < count; ++p) {
    const uint32_t key =
        static_cast<uint32_t>(candidates[p].distSq) ^ (1u << 31);
    keyAt[p] = key;
    lowest = std::min(lowest, key);
    highest = std::max(highest, key);
  }
  for (int32_t p = 0; p < count; ++p) {
    keyAt[p] -= lowest;
  }

  // The positions into buckets by the leading bits of their keys, about
  // four to a bucket, in ascending position within each.
  const int32_t wanted = std::min(count / 4 + 1, kMostBuckets);
  const int32_t bucketBits = significantBits(static_cast<uint32_t>(wanted));
  const int32_t rangeBits = significantBits(highest - lowest);
  const int32_t shift = rangeBits > bucketBits ? rangeBits - bucketBits : 0;
  const int32_t buckets =
      count == 0 ? 0 : static_cast<int32_t>((highest - lowest) >> shift) + 1;
  uint16_t next[2 * kMostBuckets]; // buckets <= 2^bucketBits <= this
  memset(next, 0, sizeof(uint16_t) * static_cast<size_t>(buckets));
  for (int32_t p = 0; p < count; ++p) {
    ++next[keyAt[p] >> shift];
  }
  uint16_t start = 0;
  for (int32_t b = 0; b < buckets; ++b) {
    const uint16_t size = next[b];
    next[b] = start;
    start = static_cast<uint16_t>(start + size);
  }
  Position order[kMaxOrdered];
  for (int32_t p = 0; p < count; ++p) {
    order[next[keyAt[p] >> shift]++] = static_cast<Position>(p);
  }

  // Bucket by bucket, as far as the sink takes them: the bucket in
  // ascending order of key by insertion, or by std::sort should a large
  // one turn out disordered; its runs of equal keys turned; its records
  // handed out. smaller collects the positions of all keys below a run
  // that turns.
  uint32_t smaller[kWords] = {};
  Position tape[kMaxOrdered + kBlock];
  int32_t collected = 0;
  const auto byKey = [&keyAt](Position a, Position b) {
    return keyAt[a] < keyAt[b] || (keyAt[a] == keyAt[b] && a < b);
  };
  for (int32_t b = 0, begin = 0; b < buckets; begin = next[b++]) {
    const int32_t end = next[b];
    // Equal keys end up side by side, the later one placed right behind
    // the earlier: whether the bucket has any is seen on the way.
    bool tied = false;
    if (end - begin > kInsertionLimit) {
      if (!std::is_sorted(order + begin, order + end, byKey)) {
        std::sort(order + begin, order + end, byKey);
      }
      for (int32_t q = begin + 1; q < end; ++q) {
        tied = tied || keyAt[order[q]] == keyAt[order[q - 1]];
      }
    } else {
      for (int32_t q = begin + 1; q < end; ++q) {
        const Position p = order[q];
        int32_t at = q;
        for (; at > begin && keyAt[order[at - 1]] > keyAt[p]; --at) {
          order[at] = order[at - 1];
        }
        order[at] = p;
        tied = tied || (at > begin && keyAt[order[at - 1]] == keyAt[p]);
      }
    }
    for (int32_t runStart = begin, runEnd = begin; tied && runStart < end;
         runStart = runEnd) {
      const uint32_t key = keyAt[order[runStart]];
      while (++runEnd < end && keyAt[order[runEnd]] == key) {
      }
      if (runEnd - runStart > 1) {
        for (; collected < runStart; ++collected) {
          smaller[order[collected] / 32] |= 1u << (order[collected] % 32);
        }
        settleRun(order + runStart, runEnd - runStart, runStart, smaller, tape);
      }
    }
    for (int32_t q = begin; q < end; ++q) {
      if (!sink.take(candidates[order[q]])) {
        return;
      }
    }
  }
}

} // namespace hwt
