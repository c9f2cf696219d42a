#include <gtest/gtest.h>

#include "hwtracker.h"
#include "records.h"
#include "tracker_fixture.h"

namespace {

enum class Outcome { Accepted, RejectedDetection, NoDetection };

struct TrackState {
  int32_t status, hold, cont;
};

bool operator==(const TrackState &a, const TrackState &b) {
  return a.status == b.status && a.hold == b.hold && a.cont == b.cont;
}

std::ostream &operator<<(std::ostream &os, const TrackState &s) {
  return os << "{status " << s.status << ", hold " << s.hold << ", continue "
            << s.cont << "}";
}

const HWTInputFace kFace =
    makeFace(0, 9, 300, 300); // 639 on the tracker's scale
const HWTInputFace kWeakFace = makeFace(0, 7, 300, 300); // 497

// Brings one track into status start through real frames.
void reach(Tracker &t, RecordingCallbacks &cb, int32_t start) {
  if (start != HWT_STATUS_DELAY) {
    HWTracker_SetDelayCount(t.handle, 0); // new tracks start CONSIST
  }
  cb.filterConf = 900;
  ASSERT_EQ(HWT_OK, t.frame({kFace}, cb));
  if (start == HWT_STATUS_LOST_HW) {
    cb.filterConf = 0; // the re-check fails
    ASSERT_EQ(HWT_OK, t.frame({}, cb));
  } else if (start == HWT_STATUS_LOST_SW) {
    // History 1 is odd: the CONSIST track takes its detection unfiltered,
    // and 497 does not pass the tracking threshold.
    ASSERT_EQ(HWT_OK, t.frame({kWeakFace}, cb));
  }
  ASSERT_EQ(start, t.tracks().at(0).Status);
}

TrackState apply(Tracker &t, RecordingCallbacks &cb, int32_t start,
                 Outcome outcome) {
  // A CONSIST track reached above has odd History: no filter, the
  // detection's own confidence decides.
  const bool unfiltered = start == HWT_STATUS_CONSIST;
  switch (outcome) {
  case Outcome::Accepted:
    cb.filterConf = 900;
    t.frame({kFace}, cb);
    break;
  case Outcome::RejectedDetection:
    cb.filterConf = 0;
    t.frame({unfiltered ? kWeakFace : kFace}, cb);
    break;
  case Outcome::NoDetection:
    cb.filterConf = 0;
    t.frame({}, cb);
    break;
  }
  const HWTTrackResult r = t.tracks().at(0);
  return {r.Status, r.Hold, r.Continue};
}

TEST(TrackUpdate, MovesStatusAndCountersByTheTransitionTable) {
  struct Case {
    int32_t start;
    Outcome outcome;
    TrackState expected;
  };
  const Case cases[] = {
      // A new DELAY track has Continue 1; a good face adds 2.
      {HWT_STATUS_DELAY, Outcome::Accepted, {HWT_STATUS_DELAY, 0, 3}},
      {HWT_STATUS_DELAY, Outcome::RejectedDetection, {HWT_STATUS_DELAY, 1, 0}},
      {HWT_STATUS_DELAY, Outcome::NoDetection, {HWT_STATUS_DELAY, 3, 0}},
      // Unfiltered 639 is accepted but not a good face: adds 1.
      {HWT_STATUS_CONSIST, Outcome::Accepted, {HWT_STATUS_CONSIST, 0, 2}},
      {HWT_STATUS_CONSIST,
       Outcome::RejectedDetection,
       {HWT_STATUS_LOST_SW, 2, 0}},
      {HWT_STATUS_CONSIST, Outcome::NoDetection, {HWT_STATUS_LOST_HW, 3, 0}},
      {HWT_STATUS_LOST_HW, Outcome::Accepted, {HWT_STATUS_CONSIST, 0, 2}},
      {HWT_STATUS_LOST_HW,
       Outcome::RejectedDetection,
       {HWT_STATUS_LOST_SW, 4, 0}},
      {HWT_STATUS_LOST_HW, Outcome::NoDetection, {HWT_STATUS_LOST_HW, 6, 0}},
      {HWT_STATUS_LOST_SW, Outcome::Accepted, {HWT_STATUS_CONSIST, 0, 2}},
      {HWT_STATUS_LOST_SW,
       Outcome::RejectedDetection,
       {HWT_STATUS_LOST_SW, 3, 0}},
      {HWT_STATUS_LOST_SW, Outcome::NoDetection, {HWT_STATUS_LOST_HW, 5, 0}},
  };
  for (const Case &c : cases) {
    Tracker t;
    RecordingCallbacks cb;
    reach(t, cb, c.start);
    EXPECT_EQ(c.expected, apply(t, cb, c.start, c.outcome))
        << "from " << c.start << ", outcome " << static_cast<int>(c.outcome);
  }
}

TEST(TrackUpdate, AConsistentTrackIsFilteredEverySecondFrame) {
  Tracker t;
  RecordingCallbacks cb;
  HWTracker_SetDelayCount(t.handle, 0);
  ASSERT_EQ(HWT_OK, t.frame({kFace}, cb)); // History 1
  cb.filterCalls.clear();
  ASSERT_EQ(HWT_OK, t.frame({kFace}, cb)); // odd: unfiltered, reported as is
  EXPECT_TRUE(cb.filterCalls.empty());
  EXPECT_EQ(639, t.tracks().at(0).Conf);
  ASSERT_EQ(HWT_OK, t.frame({kFace}, cb)); // even: filtered
  ASSERT_EQ(1u, cb.filterCalls.size());
  EXPECT_EQ(0, cb.filterCalls[0].bRecheckHeld);
  EXPECT_EQ(639, cb.filterCalls[0].face.Conf);
  EXPECT_EQ(900, t.tracks().at(0).Conf);
}

TEST(TrackUpdate, ATrackWithoutFaceHasItsLastFaceRecheckedThroughTheFilter) {
  Tracker t;
  RecordingCallbacks cb;
  ASSERT_EQ(HWT_OK, t.frame({makeFace(4, 9, 300, 310, 90, 5, 6)}, cb));
  HoldInfo &track = t.handle->pHoldTable[0];
  track.pHistory[0].outputResult.IsHWResult = 0;
  cb.filterCalls.clear();
  cb.filterConf = 800;
  ASSERT_EQ(HWT_OK, t.frame({}, cb)); // still in DELAY
  ASSERT_EQ(1u, cb.filterCalls.size());
  EXPECT_EQ(1, cb.filterCalls[0].bRecheckHeld);
  const HWTInputFace expected = {4, 900, 6, 5, 90, 300, 310};
  EXPECT_EQ(0, memcmp(&expected, &cb.filterCalls[0].face, sizeof expected));
  // The re-check marked the held face as a hardware face in the ring.
  EXPECT_EQ(1, track.pHistory[0].outputResult.IsHWResult);
  // Confirmed: the held face is reported with FaceID -1 and the frame
  // face's IsHWResult, -1 for a track without a face.
  const HWTTrackResult r = t.tracks().at(0);
  EXPECT_EQ(800, r.Conf);
  EXPECT_EQ(300, r.CenterX);
  EXPECT_EQ(0, r.Hold);
  EXPECT_EQ(-1, track.pHistory[1].outputResult.FaceID);
  EXPECT_EQ(-1, track.pHistory[1].outputResult.IsHWResult);
}

TEST(TrackUpdate, AConfidenceEqualToTheThresholdIsNotAccepted) {
  struct Case {
    int32_t delayCount, filterConf;
  };
  // DELAY compares with 640, a track past DELAY with 500; verification
  // keeps an equal confidence but the update wants it strictly above.
  const Case cases[] = {{2, 640}, {0, 500}};
  for (const Case &c : cases) {
    Tracker t;
    RecordingCallbacks cb;
    HWTracker_SetDelayCount(t.handle, c.delayCount);
    ASSERT_EQ(HWT_OK, t.frame({kFace}, cb));
    if (c.delayCount == 0) {
      t.frame({kFace}, cb); // History 1 -> 2: the next frame is filtered
    }
    const int32_t holdBefore = t.tracks().at(0).Hold;
    cb.filterConf = c.filterConf;
    ASSERT_EQ(HWT_OK, t.frame({kFace}, cb));
    const HWTTrackResult r = t.tracks().at(0);
    EXPECT_EQ(0, r.Continue) << c.filterConf;
    EXPECT_EQ(holdBefore + 1, r.Hold) << c.filterConf; // 639: penalty 1
    EXPECT_EQ(639, r.Conf) << "the unconfirmed detection is reported";
    EXPECT_EQ(c.filterConf, r.nVerifiedConf);
  }
}

TEST(TrackUpdate, TheRejectionPenaltyFollowsTheDetectionsConfidence) {
  struct Case {
    int32_t sw, tracking;
    int32_t penalty;
  };
  // The detection's own confidence is 639: a penalty of 0 needs it above
  // the supplementary threshold, 1 above the tracking threshold.
  const Case cases[] = {
      {600, 500, 0}, {639, 500, 1}, {640, 500, 1}, {700, 639, 2}};
  for (const Case &c : cases) {
    Tracker t;
    RecordingCallbacks cb;
    ASSERT_EQ(HWT_OK, t.frame({kFace}, cb));
    t.frame({kFace}, cb);
    t.frame({kFace}, cb); // CONSIST by now: 1 + 2 + 2 > 4
    t.frame({kFace}, cb); // History 4: the next detection is filtered
    ASSERT_EQ(HWT_STATUS_CONSIST, t.tracks().at(0).Status);
    // Store first, then tune, so that the stored confidence stays 639.
    HWTracker_SetAllDetectResult(t.handle, 1, &kFace);
    HWTracker_SetSwThresholds(t.handle, 680, c.sw, c.tracking);
    cb.filterConf = 0;
    const HWTCallbacks record = cb.record();
    ASSERT_EQ(HWT_OK,
              HWTracker_Execute(t.handle, t.results, 0, 0, 0, 0, &record));
    const HWTTrackResult r = t.tracks().at(0);
    EXPECT_EQ(HWT_STATUS_LOST_SW, r.Status);
    EXPECT_EQ(c.penalty, r.Hold) << c.sw << "/" << c.tracking;
  }
}

TEST(TrackUpdate, ALinkedDetectionWithConfidenceZeroCountsAsNoDetection) {
  Tracker t;
  RecordingCallbacks cb;
  HWTracker_SetDelayCount(t.handle, 0);
  ASSERT_EQ(HWT_OK, t.frame({kFace}, cb));
  t.frame({kFace}, cb);
  cb.filterConf = 0;
  ASSERT_EQ(HWT_OK, t.frame({makeFace(0, 0, 330, 300)}, cb));
  const HWTTrackResult r = t.tracks().at(0);
  EXPECT_EQ(HWT_STATUS_LOST_HW, r.Status);
  EXPECT_EQ(3, r.Hold);
  EXPECT_EQ(300, r.CenterX) << "the held position is reported";
  EXPECT_EQ(0, r.Conf);
}

TEST(TrackUpdate, ThePeriodOfDelayEndsWhenContinueExceedsTwiceTheDelayCount) {
  struct Case {
    int32_t delayCount, filterConf;
    std::vector<int32_t> statuses; // after each frame
  };
  const Case cases[] = {
      // Good faces: 1, 3, 5 > 4.
      {2, 900, {HWT_STATUS_DELAY, HWT_STATUS_DELAY, HWT_STATUS_CONSIST}},
      // Plain faces: 1, 2, 3, 4 (= 2 x 2 keeps DELAY), 5.
      {2,
       650,
       {HWT_STATUS_DELAY, HWT_STATUS_DELAY, HWT_STATUS_DELAY, HWT_STATUS_DELAY,
        HWT_STATUS_CONSIST}},
      // A confidence equal to the good-face threshold is a plain face.
      {1, 680, {HWT_STATUS_DELAY, HWT_STATUS_DELAY, HWT_STATUS_CONSIST}},
      {0, 650, {HWT_STATUS_CONSIST, HWT_STATUS_CONSIST}},
  };
  for (const Case &c : cases) {
    Tracker t;
    RecordingCallbacks cb;
    cb.filterConf = c.filterConf;
    HWTracker_SetDelayCount(t.handle, c.delayCount);
    std::vector<int32_t> statuses;
    for (size_t f = 0; f < c.statuses.size(); ++f) {
      ASSERT_EQ(HWT_OK, t.frame({kFace}, cb));
      statuses.push_back(t.tracks().at(0).Status);
    }
    EXPECT_EQ(c.statuses, statuses) << c.delayCount << "/" << c.filterConf;
  }
}

TEST(TrackUpdate, TheGoodFaceThresholdTurnsStrictWithTheFacesAngle) {
  struct Case {
    int32_t orientation, angle;
    int32_t continueAfter;
  };
  // 700 is a good face against 680, not against the strict 740.
  const Case cases[] = {{-1, 39, 3}, {90, 40, 3}, {90, 39, 2}, {0, 310, 3}};
  for (const Case &c : cases) {
    Tracker t;
    RecordingCallbacks cb;
    HWTracker_SetDeviceOrientation(t.handle, c.orientation);
    const HWTInputFace face = makeFace(0, 9, 300, 300, 100, c.angle);
    ASSERT_EQ(HWT_OK, t.frame({face}, cb));
    cb.filterConf = 700;
    ASSERT_EQ(HWT_OK, t.frame({face}, cb));
    EXPECT_EQ(c.continueAfter, t.tracks().at(0).Continue)
        << c.orientation << "/" << c.angle;
  }
}

TEST(TrackUpdate, ATrackSeenByNoDetectorExpiresAfterFiveHeldFrames) {
  Tracker t;
  RecordingCallbacks cb;
  HWTracker_SetDelayCount(t.handle, 0);
  ASSERT_EQ(HWT_OK, t.frame({kFace}, cb));
  cb.filterConf = 0;
  for (int frame = 1; frame <= 5; ++frame) {
    ASSERT_EQ(HWT_OK, t.frame({}, cb));
    const auto tracks = t.tracks();
    ASSERT_EQ(1u, tracks.size()) << frame;
    EXPECT_EQ(HWT_STATUS_LOST_HW, tracks[0].Status);
    EXPECT_EQ(3 * frame, tracks[0].Hold);
  }
  ASSERT_EQ(HWT_OK, t.frame({}, cb));
  EXPECT_TRUE(t.tracks().empty());
}

TEST(TrackUpdate, WithoutAFilterAHeldTrackIsNeverConfirmedAndExpires) {
  // Supplementary faces start tracks without a filter; once the detector
  // stops seeing the face, nothing may keep confirming the held face.
  Tracker t;
  RecordingCallbacks cb;
  cb.withDetector = true;
  cb.swFaces = {makeFace(3, 800, 300, 300)};
  HWTCallbacks detectorOnly = cb.record();
  detectorOnly.pfnFPFilter = nullptr;
  HWTracker_SetDelayCount(t.handle, 0);
  ASSERT_EQ(HWT_OK, t.frame({}, &detectorOnly));
  ASSERT_EQ(HWT_STATUS_CONSIST, t.tracks().at(0).Status);
  cb.swFaces.clear();
  for (int frame = 1; frame <= 5; ++frame) {
    ASSERT_EQ(HWT_OK, t.frame({}, &detectorOnly));
    EXPECT_EQ(HWT_STATUS_LOST_HW, t.tracks().at(0).Status);
    EXPECT_EQ(3 * frame, t.tracks().at(0).Hold);
  }
  ASSERT_EQ(HWT_OK, t.frame({}, &detectorOnly));
  EXPECT_TRUE(t.tracks().empty());
}

} // namespace
