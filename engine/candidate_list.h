// The face-track pairs of one frame that passed the link test, as the
// association appends them and the candidate order reads them.
#ifndef HWTRACKER_ENGINE_CANDIDATE_LIST_H
#define HWTRACKER_ENGINE_CANDIDATE_LIST_H

#include <stdint.h>

#include "hwtracker_types.h"

namespace hwt {

// One face-track pair that passed the link test.
struct LinkCandidate {
  int32_t faceIndex;  // position in the frame's face list
  int32_t trackIndex; // slot in the track table
  int32_t distSq;     // squared centre distance, the sort key
};

// The candidates in two arrays side by side, keys in one and the pairs in
// the other, so that the link test can write four of them at a time and
// the order reads keys without the rest of the record.
//
// The exchange procedure's first round (position 0 against every later
// one) is carried out as records are appended: each new record that holds
// a larger key than position 0 trades places with it. A list read after
// the last append is therefore the list as that round leaves it, which
// changes nothing for the rounds after it: position 0 already holds the
// first of the largest keys, so a second first round exchanges nothing.
class CandidateList {
public:
  static_assert(HWT_MAX_FACES <= 256, "a face and a track index in 16 bits");

  // Empty, over room the caller provides: as many keys and pairs as there
  // may be candidates.
  CandidateList(int32_t *keys, uint16_t *pairs) : keys_(keys), pairs_(pairs) {}

  static uint16_t pairOf(int32_t faceIndex, int32_t trackIndex) {
    return static_cast<uint16_t>(static_cast<uint32_t>(faceIndex) |
                                 static_cast<uint32_t>(trackIndex) << 8);
  }

  void append(int32_t key, uint16_t pair) {
    const int32_t p = count_++;
    if (held_ < key) {
      if (p > 0) {
        keys_[p] = keys_[0];
        pairs_[p] = pairs_[0];
      }
      keys_[0] = key;
      pairs_[0] = pair;
      held_ = key;
      return;
    }
    keys_[p] = key;
    pairs_[p] = pair;
  }

  void append(const LinkCandidate &candidate) {
    append(candidate.distSq, pairOf(candidate.faceIndex, candidate.trackIndex));
  }

  // For writers of several records at once (the link test's lanes): the
  // room from the end on, and the records written there taken into the
  // list. Without a round, none of their keys exceeds position 0's.
  int32_t *keyEnd() { return keys_ + count_; }
  uint16_t *pairEnd() { return pairs_ + count_; }
  void takeWritten(int32_t written) { count_ += written; }

  // The same when some do: bit i set for each written record i whose key
  // exceeds position 0's as it stands. The records before the first of
  // them never trade (position 0's key only grows); from there on each is
  // held against position 0 in turn.
  void takeWrittenWithRound(int32_t written, uint32_t exceeding) {
    for (int32_t i = __builtin_ctz(exceeding); i < written; ++i) {
      const int32_t p = count_ + i;
      if (held_ < keys_[p]) {
        held_ = keys_[p];
        if (p > 0) {
          const uint16_t pair = pairs_[p];
          keys_[p] = keys_[0];
          pairs_[p] = pairs_[0];
          keys_[0] = held_;
          pairs_[0] = pair;
        }
      }
    }
    count_ += written;
  }

  // Position 0's key, the largest so far; INT32_MIN while the list is
  // empty, which every key but INT32_MIN itself exceeds (and a first key
  // of INT32_MIN at position 0 is where it belongs).
  int32_t held() const { return held_; }

  int32_t count() const { return count_; }
  const int32_t *keys() const { return keys_; }
  int32_t *keys() { return keys_; }
  uint16_t *pairs() { return pairs_; }

  LinkCandidate at(int32_t p) const {
    return {pairs_[p] & 0xff, pairs_[p] >> 8, keys_[p]};
  }

private:
  int32_t *keys_;
  uint16_t *pairs_;
  int32_t count_ = 0;
  int32_t held_ = INT32_MIN;
};

} // namespace hwt

#endif
