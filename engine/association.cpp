#include <stdint.h>
#include <stdlib.h>

#include "candidate_order.h"
#include "frame.h"
#include "geometry.h"
#include "hwtracker_types.h"
#include "records.h"
#include "wrap_math.h"

namespace hwt {

namespace {

// The sort key: the squared distance converted to double, increased by 0.5
// and truncated toward zero, which gives the distance itself when it is not
// negative (it can be, wrapped) and one more when it is.
int32_t candidateKey(int32_t dist2) { return dist2 < 0 ? dist2 + 1 : dist2; }

// The link tests of one frame's faces against every track, prepared once
// per face. Where every face has its integer windows, a track of positive
// size is tested against all faces with integer comparisons alone; any
// other track takes each face's full test.
class FrameReach {
public:
  FrameReach(const LinkTolerance &tol, const FrameState &frame,
             int32_t trackCount)
      : faceCount_(frame.nCurFaces) {
    // Working out the windows costs more than a few double tests save:
    // they pay once a face meets several tracks.
    allWindows_ = trackCount >= kWindowsFromTracks && faceCount_ > 0;
    for (int32_t k = 0; k < faceCount_; ++k) {
      reach_[k].prepare(faceFields(frame.curFaces[k]), tol, allWindows_);
    }
    for (int32_t k = 0; k < faceCount_ && allWindows_; ++k) {
      allWindows_ = reach_[k].hasWindows();
    }
    if (!allWindows_) {
      return;
    }
    // Differences from rejectFrom_ on, fewer than rejectSpan_ of them, fail
    // the angle test: those above the lower bound and below the upper.
    const int32_t low = reach_[0].angleLow();
    const int32_t high = reach_[0].angleHigh();
    rejectFrom_ = wrapAdd(low, 1);
    rejectSpan_ = high > low ? static_cast<uint32_t>(high - low - 1) : 0;
    // Faces whose size window is empty link no track of positive size.
    for (int32_t k = 0; k < faceCount_; ++k) {
      const LinkReach &reach = reach_[k];
      if (reach.sizeLow() > reach.sizeHigh()) {
        continue;
      }
      Prepared &face = prepared_[preparedCount_++];
      face.x = frame.curFaces[k].CenterX;
      face.y = frame.curFaces[k].CenterY;
      face.angle = frame.curFaces[k].Angle;
      face.mostDist2 = reach.mostDist2();
      face.sizeLow = reach.sizeLow();
      face.sizeSpan = static_cast<uint32_t>(reach.sizeHigh() - reach.sizeLow());
      face.index = k;
    }
  }

  // Appends the candidates of track t, faces in ascending order, from out
  // on; returns the end.
  LinkCandidate *addCandidates(const HWTInputFace &previous, int32_t t,
                               LinkCandidate *out) const {
    if (!allWindows_ || previous.Size <= 0) {
      for (int32_t k = 0; k < faceCount_; ++k) {
        const int32_t dist2 = reach_[k].squaredDistance(previous);
        if (reach_[k].reachesInDoubles(previous, dist2)) {
          *out++ = {k, t, candidateKey(dist2)};
        }
      }
      return out;
    }
    const int32_t size = previous.Size;
    const int32_t rejectFrom = rejectFrom_;
    const uint32_t rejectSpan = rejectSpan_;
    for (int32_t f = 0; f < preparedCount_; ++f) {
      const Prepared &face = prepared_[f];
      const int32_t dx = wrapSub(previous.CenterX, face.x);
      const int32_t dy = wrapSub(previous.CenterY, face.y);
      const int32_t dist2 = wrapAdd(wrapMul(dx, dx), wrapMul(dy, dy));
      if (dist2 > face.mostDist2 ||
          static_cast<uint32_t>(size - face.sizeLow) > face.sizeSpan) {
        continue;
      }
      const int32_t d = absDiff(face.angle, previous.Angle);
      if (static_cast<uint32_t>(wrapSub(d, rejectFrom)) >= rejectSpan) {
        *out++ = {face.index, t, candidateKey(dist2)};
      }
    }
    return out;
  }

private:
  static constexpr int32_t kWindowsFromTracks = 8;

  // A face's integer link test, its fields side by side.
  struct Prepared {
    int32_t x, y, angle;
    int32_t mostDist2;
    int32_t sizeLow;
    uint32_t sizeSpan; // sizes sizeLow .. sizeLow + sizeSpan pass
    int32_t index;
  };

  int32_t faceCount_;
  bool allWindows_;
  int32_t rejectFrom_ = 0;
  uint32_t rejectSpan_ = 0;
  int32_t preparedCount_ = 0;
  Prepared prepared_[HWT_MAX_FACES];
  LinkReach reach_[HWT_MAX_FACES];
};

// Every face-track pair that passes the link test, tracks outermost. The
// faces are the newer faces of the test.
int32_t buildCandidates(const HWTRHandle &handle, const FrameState &frame,
                        int32_t trackCount, LinkCandidate *candidates) {
  const FrameReach reach(handle.faceLinkTol, frame, trackCount);
  LinkCandidate *end = candidates;
  for (int32_t t = 0; t < trackCount; ++t) {
    end = reach.addCandidates(faceFields(frame.prevFaces[t]), t, end);
  }
  return static_cast<int32_t>(end - candidates);
}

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
  uint64_t linkedFaces = 0;
  if (trackCount > 0) {
    const int32_t count =
        buildCandidates(handle, frame, trackCount, candidates);
    GreedyPairing pairing(trackCount, frame);
    order(candidates, count, pairing);
    linkedFaces = pairing.linkedFaces();
  }

  for (int32_t f = 0; f < frame.nCurFaces; ++f) {
    if ((linkedFaces >> f & 1u) == 0) {
      frame.unlinkedFaces[frame.nUnlinked++] = f;
    }
  }
  free(candidates);
  return true;
}

} // namespace hwt
