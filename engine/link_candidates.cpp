// Every face-track pair of a frame that passes the link test: the faces'
// tests prepared once, then each track against all faces, four at a time
// where the values allow it.
#include <stdint.h>
#include <string.h>

#include "candidate_list.h"
#include "four_lanes.h"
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
// size is tested against all faces with integer comparisons alone, four
// faces at a time where the coordinates allow it; any other track takes
// each face's full test.
class FrameReach {
public:
  FrameReach(const LinkTolerance &tol, const FrameState &frame,
             int32_t trackCount)
      : faceCount_(frame.nCurFaces) {
    // Working out the windows costs more than a few double tests save:
    // they pay once a face meets several tracks.
    allWindows_ = trackCount >= kWindowsFromTracks && faceCount_ > 0;
    for (int32_t k = 0; k < faceCount_; ++k) {
      const HWTInputFace face = faceFields(frame.curFaces[k]);
      // Faces of one size, common in a crowd, share their windows.
      if (k > 0 && face.Size == reach_[k - 1].size()) {
        reach_[k].prepareLike(reach_[k - 1], face);
      } else {
        reach_[k].prepare(face, tol, allWindows_);
      }
    }
    for (int32_t k = 0; k < faceCount_ && allWindows_; ++k) {
      allWindows_ = reach_[k].hasWindows();
    }
    if (!allWindows_) {
      return;
    }
    // Differences from rejectFrom_ on, fewer than rejectSpan_ of them, fail
    // the angle test: those above the lower bound and below the upper.
    angleLow_ = reach_[0].angleLow();
    angleHigh_ = reach_[0].angleHigh();
    rejectFrom_ = wrapAdd(angleLow_, 1);
    rejectSpan_ = angleHigh_ > angleLow_
                      ? static_cast<uint32_t>(angleHigh_ - angleLow_ - 1)
                      : 0;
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
    prepareLanes();
  }

  // Appends the candidates of track t, faces in ascending order.
  void addCandidates(const HWTDtResult &previous, int32_t t,
                     CandidateList &list) const {
    if (!allWindows_ || previous.Size <= 0) {
      CandidateList local = list;
      const int32_t faces = faceCount_; // stores to the list cannot touch it
      for (int32_t k = 0; k < faces; ++k) {
        const int32_t dist2 = reach_[k].squaredDistance(previous);
        if (reach_[k].reachesInDoubles(previous, dist2)) {
          local.append(candidateKey(dist2), CandidateList::pairOf(k, t));
        }
      }
      list = local;
      return;
    }
    if (lanesReady_ && withinLaneLimit(previous.CenterX) &&
        withinLaneLimit(previous.CenterY) && withinLaneLimit(previous.Angle)) {
      // Most tracks pass every face's size and angle windows: then only
      // the distance decides.
      const bool uniform = previous.Size >= commonSizeLow_ &&
                           previous.Size <= commonSizeHigh_ &&
                           angleMost_ - previous.Angle <= angleLow_ &&
                           previous.Angle - angleLeast_ <= angleLow_;
      if (uniform) {
        addLaneCandidates<false>(previous, t, list);
      } else {
        addLaneCandidates<true>(previous, t, list);
      }
      return;
    }
    const int32_t size = previous.Size;
    const int32_t rejectFrom = rejectFrom_;
    const uint32_t rejectSpan = rejectSpan_;
    CandidateList local = list;
    const int32_t prepared = preparedCount_;
    for (int32_t f = 0; f < prepared; ++f) {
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
        local.append(candidateKey(dist2), CandidateList::pairOf(face.index, t));
      }
    }
    list = local;
  }

private:
  static constexpr int32_t kWindowsFromTracks = 8;
  static constexpr int32_t kLanesFromFaces = 2 * kLanes;

  // A face's integer link test, its fields side by side.
  struct Prepared {
    int32_t x, y, angle;
    int32_t mostDist2;
    int32_t sizeLow;
    uint32_t sizeSpan; // sizes sizeLow .. sizeLow + sizeSpan pass
    int32_t index;
  };

  // The prepared faces in groups of four, when all of them lie within the
  // lanes' limits; the window every face's size window contains, and the
  // range of the faces' angles.
  void prepareLanes() {
    // Below two groups the lanes' setting up costs more than they save.
    lanesReady_ = preparedCount_ >= kLanesFromFaces;
    for (int32_t f = 0; f < preparedCount_ && lanesReady_; ++f) {
      const Prepared &face = prepared_[f];
      lanesReady_ = withinLaneLimit(face.x) && withinLaneLimit(face.y) &&
                    withinLaneLimit(face.angle);
    }
    if (!lanesReady_) {
      return;
    }
    wholeGroupsEnd_ = preparedCount_ / kLanes * kLanes;
    lastFaces_ = preparedCount_ - wholeGroupsEnd_;
    lastPadding_ = laneWord(((1u << kLanes) - 1) & ~((1u << lastFaces_) - 1));
    commonSizeLow_ = INT32_MIN;
    commonSizeHigh_ = INT32_MAX;
    angleLeast_ = INT32_MAX;
    angleMost_ = INT32_MIN;
    // The three lanes behind the last face, whatever group they fall in,
    // written one by one (as a loop they would become library calls).
    const auto pad = [this](int32_t f) {
      lanes_.xy[2 * f] = 0;
      lanes_.xy[2 * f + 1] = 0;
      lanes_.mostDist2[f] = -1; // every distance fails
      lanes_.sizeLow[f] = 0;
      lanes_.sizeHigh[f] = 0;
      lanes_.angle[f] = 0;
      lanes_.pair[f] = 0;
    };
    pad(preparedCount_);
    pad(preparedCount_ + 1);
    pad(preparedCount_ + 2);
    for (int32_t f = 0; f < preparedCount_; ++f) {
      const Prepared &face = prepared_[f];
      lanes_.xy[2 * f] = static_cast<int16_t>(face.x);
      lanes_.xy[2 * f + 1] = static_cast<int16_t>(face.y);
      lanes_.mostDist2[f] = face.mostDist2;
      lanes_.sizeLow[f] = face.sizeLow;
      lanes_.sizeHigh[f] = static_cast<int32_t>(
          static_cast<uint32_t>(face.sizeLow) + face.sizeSpan);
      lanes_.angle[f] = face.angle;
      lanes_.pair[f] = CandidateList::pairOf(face.index, 0);
      commonSizeLow_ =
          face.sizeLow > commonSizeLow_ ? face.sizeLow : commonSizeLow_;
      commonSizeHigh_ = lanes_.sizeHigh[f] < commonSizeHigh_
                            ? lanes_.sizeHigh[f]
                            : commonSizeHigh_;
      angleLeast_ = face.angle < angleLeast_ ? face.angle : angleLeast_;
      angleMost_ = face.angle > angleMost_ ? face.angle : angleMost_;
    }
  }

  // The lanes' link test of one track (within the limits, positive size)
  // against every prepared face. A group whose faces all pass is written
  // whole; the first round runs over it only if one of its keys exceeds
  // position 0's. The squared distances are not negative, so each is its
  // own key. The list is worked on as a local copy, which stores through
  // its arrays cannot touch, so that its count stays in a register.
  template <bool windows>
  void addLaneCandidates(const HWTDtResult &previous, int32_t t,
                         CandidateList &list) const {
    const LaneTest test({previous.CenterX, previous.CenterY, previous.Size,
                         previous.Angle, angleLow_, angleHigh_});
    const uint16_t trackPart = CandidateList::pairOf(0, t);
    CandidateList local = list;
    LaneValues held = laneSplat(local.held());
    // The whole groups, then the last one, whose lanes past the last face
    // always fail.
    for (int32_t f = 0; f < wholeGroupsEnd_; f += kLanes) {
      addLaneGroup<windows>(test, f, 0, kLanes, trackPart, local, held);
    }
    if (wholeGroupsEnd_ < preparedCount_) {
      addLaneGroup<windows>(test, wholeGroupsEnd_, lastPadding_, lastFaces_,
                            trackPart, local, held);
    }
    list = local;
  }

  // One group: the faces f .. f + faces - 1 (the lanes of padding fail
  // always). held is position 0's key in every lane.
  template <bool windows>
  void addLaneGroup(const LaneTest &test, int32_t f, uint32_t padding,
                    int32_t faces, uint16_t trackPart, CandidateList &local,
                    LaneValues &held) const {
    // Four keys written from the end on: the last group of the last track
    // ends at most kLanes - 1 past the last face-track pair.
    static_assert(kCandidateSpare >= kLanes - 1, "room for a whole group");
    int32_t *keys = local.keyEnd();
    const LaneWords words = test.check<windows>(lanes_, f, held, keys);
    const uint32_t rejected = words.rejected;
    if (rejected == padding) {
      LaneTest::writePairs(lanes_, f, trackPart, local.pairEnd());
      const uint32_t above = words.above & ~padding;
      if (above == 0) {
        local.takeWritten(faces);
        return;
      }
      local.takeWrittenWithRound(faces, laneBits(above));
      held = laneSplat(local.held());
      return;
    }
    if (rejected == laneWord((1u << kLanes) - 1)) {
      return;
    }
    // Appending overwrites the keys written past the end.
    int32_t dist2[kLanes];
    memcpy(dist2, keys, sizeof dist2);
    for (uint32_t passed = ~laneBits(rejected) & ((1u << kLanes) - 1);
         passed != 0; passed &= passed - 1) {
      const int32_t i = __builtin_ctz(passed);
      local.append(dist2[i],
                   static_cast<uint16_t>(lanes_.pair[f + i] + trackPart));
    }
    held = laneSplat(local.held());
  }

  int32_t faceCount_;
  bool allWindows_;
  int32_t angleLow_ = 0;
  int32_t angleHigh_ = 0;
  int32_t rejectFrom_ = 0;
  uint32_t rejectSpan_ = 0;
  int32_t preparedCount_ = 0;
  bool lanesReady_ = false;
  int32_t wholeGroupsEnd_ = 0; // faces in groups of four
  int32_t lastFaces_ = 0;      // faces left for the last group, 0 .. 3
  uint32_t lastPadding_ = 0;   // the word of its lanes past the last face
  int32_t commonSizeLow_ = 0;
  int32_t commonSizeHigh_ = 0;
  int32_t angleLeast_ = 0;
  int32_t angleMost_ = 0;
  Prepared prepared_[HWT_MAX_FACES];
  FaceLanes lanes_;
  LinkReach reach_[HWT_MAX_FACES];
};

} // namespace

void buildLinkCandidates(const HWTRHandle &handle, const FrameState &frame,
                         int32_t trackCount, CandidateList &list) {
  const FrameReach reach(handle.faceLinkTol, frame, trackCount);
  // Worked on as a local copy across all tracks, which stores through its
  // arrays cannot touch, so that its count stays in a register.
  CandidateList local = list;
  for (int32_t t = 0; t < trackCount; ++t) {
    reach.addCandidates(*frame.prevFaces[t], t, local);
  }
  list = local;
}

} // namespace hwt
