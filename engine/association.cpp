#include <stdlib.h>

#include "candidate_order.h"
#include "frame.h"
#include "geometry.h"
#include "hwtracker_types.h"
#include "records.h"
#include "wrap_math.h"

namespace hwt {

namespace {

// Squared centre distance, formed in 32 bits and rounded through a double
// (which gives the sum itself for every non-negative sum).
int32_t squaredDistance(const HWTDtResult &face, const HWTDtResult &previous) {
  const int32_t dx = wrapSub(previous.CenterX, face.CenterX);
  const int32_t dy = wrapSub(previous.CenterY, face.CenterY);
  const int32_t sum = wrapAdd(wrapMul(dx, dx), wrapMul(dy, dy));
  return static_cast<int32_t>(static_cast<double>(sum) + 0.5);
}

bool listContains(const int32_t *list, int32_t count, int32_t value) {
  for (int32_t i = 0; i < count; ++i) {
    if (list[i] == value) {
      return true;
    }
  }
  return false;
}

// Every face-track pair that passes the link test, tracks outermost.
int32_t buildCandidates(const HWTRHandle &handle, const FrameState &frame,
                        int32_t trackCount, LinkCandidate *candidates) {
  // The face fields are taken once, not once per track: copying them
  // afresh for every call costs more than the test itself.
  HWTInputFace faces[HWT_MAX_FACES];
  for (int32_t k = 0; k < frame.nCurFaces; ++k) {
    faces[k] = faceFields(frame.curFaces[k]);
  }
  int32_t count = 0;
  for (int32_t t = 0; t < trackCount; ++t) {
    const HWTInputFace previous = faceFields(frame.prevFaces[t]);
    for (int32_t k = 0; k < frame.nCurFaces; ++k) {
      const HWTDtResult &face = frame.curFaces[k];
      if (checkFaceLink(faces[k], previous, handle.faceLinkTol) == 1) {
        candidates[count++] = {k, t, squaredDistance(face, frame.prevFaces[t])};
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
