// Phase 4: faces paired with tracks, nearest first, among the pairs that
// pass the link test (built in link_candidates.cpp), in the candidate order.
#include <stdint.h>
#include <stdlib.h>

#include "candidate_list.h"
#include "candidate_order.h"
#include "frame.h"
#include "hwtracker_types.h"
#include "records.h"

namespace hwt {

namespace {

// Nearest pairs first; each track and each face is paired at most once.
// Once every track or every face is paired, no later candidate can be, so
// the pairing takes no more. The faces paired are kept as bits, for the
// list of unlinked faces.
class GreedyPairing final : public CandidateSink {
public:
  GreedyPairing(int32_t trackCount, FrameState &frame)
      : frame_(frame),
        mostPairs_(trackCount < frame.nCurFaces ? trackCount
                                                : frame.nCurFaces) {}

  bool take(const LinkCandidate &pair) override {
    const uint64_t face = uint64_t{1} << pair.faceIndex;
    if (frame_.trackLink[pair.trackIndex] >= 0 || (linkedFaces_ & face) != 0) {
      return true;
    }
    linkedFaces_ |= face;
    frame_.trackLink[pair.trackIndex] = pair.faceIndex;
    return ++linked_ < mostPairs_;
  }

  // Every track or every face paired, and a few candidates passed over.
  int32_t expectedTakes() const override { return 2 * mostPairs_; }

  uint64_t linkedFaces() const { return linkedFaces_; }

private:
  static_assert(HWT_MAX_FACES <= 64, "one bit per face in a 64-bit word");

  FrameState &frame_;
  const int32_t mostPairs_;
  int32_t linked_ = 0;
  uint64_t linkedFaces_ = 0;
};

} // namespace

bool linkHoldInfo(const HWTRHandle &handle, FrameState &frame,
                  CandidateOrderFn order) {
  const int32_t trackCount = handle.nTrackCount;
  frame.nUnlinked = 0;

  // The frame's only heap memory: a key and a pair per face-track pair,
  // and the room the link test may write past the last. A request for no
  // room is still made, and whatever it returns then does not fail the
  // frame.
  const size_t pairs =
      static_cast<size_t>(frame.nCurFaces) * static_cast<size_t>(trackCount);
  const size_t slots = pairs == 0 ? 0 : pairs + kCandidateSpare;
  const size_t room = slots * (sizeof(int32_t) + sizeof(uint16_t));
  void *buffer = malloc(room);
  if (buffer == nullptr && room != 0) {
    return false;
  }
  // Not zero-filled: only the entries the candidates are written to are
  // read.

  for (int32_t t = 0; t < trackCount; ++t) {
    frame.trackLink[t] = -1;
  }
  uint64_t linkedFaces = 0;
  if (pairs > 0) {
    auto *keys = static_cast<int32_t *>(buffer);
    CandidateList list(keys, reinterpret_cast<uint16_t *>(keys + slots));
    buildLinkCandidates(handle, frame, trackCount, list);
    GreedyPairing pairing(trackCount, frame);
    order(list, pairing);
    linkedFaces = pairing.linkedFaces();
  }

  for (int32_t f = 0; f < frame.nCurFaces; ++f) {
    if ((linkedFaces >> f & 1u) == 0) {
      frame.unlinkedFaces[frame.nUnlinked++] = f;
    }
  }
  free(buffer);
  return true;
}

} // namespace hwt
