#include <stdlib.h>

#include "candidate_order.h"
#include "frame.h"
#include "geometry.h"
#include "hwtracker_types.h"
#include "records.h"

namespace hwt {

namespace {

// The sort key: the squared distance converted to double, increased by 0.5
// and truncated toward zero, which gives the distance itself when it is not
// negative (it can be, wrapped) and one more when it is.
int32_t candidateKey(int32_t dist2) { return dist2 < 0 ? dist2 + 1 : dist2; }

bool listContains(const int32_t *list, int32_t count, int32_t value) {
  for (int32_t i = 0; i < count; ++i) {
    if (list[i] == value) {
      return true;
    }
  }
  return false;
}

// Every face-track pair that passes the link test, tracks outermost. The
// faces are the newer faces of the test: each is prepared once for all
// tracks.
int32_t buildCandidates(const HWTRHandle &handle, const FrameState &frame,
                        int32_t trackCount, LinkCandidate *candidates) {
  LinkReach reach[HWT_MAX_FACES];
  for (int32_t k = 0; k < frame.nCurFaces; ++k) {
    reach[k] = LinkReach(faceFields(frame.curFaces[k]), handle.faceLinkTol);
  }
  int32_t count = 0;
  for (int32_t t = 0; t < trackCount; ++t) {
    const HWTInputFace previous = faceFields(frame.prevFaces[t]);
    for (int32_t k = 0; k < frame.nCurFaces; ++k) {
      const int32_t dist2 = reach[k].squaredDistance(previous);
      if (reach[k].reachesAt(previous, dist2)) {
        candidates[count++] = {k, t, candidateKey(dist2)};
      }
    }
  }
  return count;
}

// Nearest pairs first; each track and each face is paired at most once.
// Once every track or every face is paired, no later candidate can be, so
// the pairing takes no more.
class GreedyPairing final : public CandidateSink {
public:
  GreedyPairing(int32_t trackCount, FrameState &frame)
      : frame_(frame),
        mostPairs_(trackCount < frame.nCurFaces ? trackCount
                                                : frame.nCurFaces) {}

  bool take(const LinkCandidate &pair) override {
    if (listContains(linkedTracks_, linked_, pair.trackIndex) ||
        listContains(linkedFaces_, linked_, pair.faceIndex)) {
      return true;
    }
    linkedFaces_[linked_] = pair.faceIndex;
    linkedTracks_[linked_] = pair.trackIndex;
    ++linked_;
    frame_.trackLink[pair.trackIndex] = pair.faceIndex;
    return linked_ < mostPairs_;
  }

private:
  FrameState &frame_;
  const int32_t mostPairs_;
  int32_t linkedTracks_[HWT_MAX_FACES];
  int32_t linkedFaces_[HWT_MAX_FACES];
  int32_t linked_ = 0;
};

} // namespace

bool linkHoldInfo(const HWTRHandle &handle, FrameState &frame,
                  CandidateOrderFn order) {
  const int32_t trackCount = handle.nTrackCount;
  frame.nUnlinked = 0;

  // The frame's only heap memory. A request for no room is still made, and
  // whatever it returns then does not fail the frame.
  const size_t room = static_cast<size_t>(frame.nCurFaces) *
                      static_cast<size_t>(trackCount) * sizeof(LinkCandidate);
  auto *candidates = static_cast<LinkCandidate *>(malloc(room));
  if (candidates == nullptr && room != 0) {
    return false;
  }
  // Not zero-filled: only the entries the candidates are written to are
  // read.

  for (int32_t t = 0; t < trackCount; ++t) {
    frame.trackLink[t] = -1;
  }
  if (trackCount > 0) {
    const int32_t count =
        buildCandidates(handle, frame, trackCount, candidates);
    GreedyPairing pairing(trackCount, frame);
    order(candidates, count, pairing);
  }

  for (int32_t f = 0; f < frame.nCurFaces; ++f) {
    if (!listContains(frame.trackLink, trackCount, f)) {
      frame.unlinkedFaces[frame.nUnlinked++] = f;
    }
  }
  free(candidates);
  return true;
}

} // namespace hwt
