// The played-back callbacks: the filter finds a detection's recorded score
// by FaceID and geometry, falls back to the stand-in, answers re-checks as
// configured; the detector keeps to the free slots.
#include <stdint.h>

#include <optional>

#include <gtest/gtest.h>

#include "replay_callbacks.h"

namespace {

using recording::RecordedFace;
using recording::RecordedFrame;
using session::FilterMode;
using session::ReplayCallbacks;

// The flag is kept apart from the value, so a missing score (flag false, value 0) differs from a
// recorded score of 0.
RecordedFace recorded(HWTInputFace face, std::optional<int32_t> score) {
  RecordedFace r;
  r.face = face;
  r.hasFilterConf = score.has_value();
  r.filterConf = score.value_or(0);
  return r;
}

// Calls the filter as the tracker does: the stored face, Conf converted.
HWTDtResult filterFace(const HWTCallbacks &callbacks, HWTInputFace face,
                       int32_t trackerConf, int32_t recheck = 0) {
  HWTDtResult out;
  invalidateHWTDtResult(&out);
  // Starts at 7 so that the check for 1 at the end passes only if the filter wrote the flag
  // itself.
  out.IsHWResult = 7;
  EXPECT_EQ(callbacks.pfnFPFilter(
                face.FaceID, trackerConf, face.Pose, face.Angle, face.Size,
                face.CenterX, face.CenterY, &out, callbacks.userData, recheck),
            1);
  // The face itself goes through unchanged.
  EXPECT_EQ(out.FaceID, face.FaceID);
  EXPECT_EQ(out.Pose, face.Pose);
  EXPECT_EQ(out.Angle, face.Angle);
  EXPECT_EQ(out.Size, face.Size);
  EXPECT_EQ(out.CenterX, face.CenterX);
  EXPECT_EQ(out.CenterY, face.CenterY);
  EXPECT_EQ(out.IsHWResult, 1);
  return out;
}

// The expected values follow conf * 999 / (swThreshold - 1) without the fraction: 71 * 999 / 639
// is exactly 111, and -70 gives -109.4, so -109. A threshold of 1 would divide by zero, and there
// the confidence comes back as it is. The two INT32 extremes would overflow 32 bits when scaled
// and stay at the limits.
TEST(StandInFilter, StretchesTheDetectorScaleOntoZeroTo999) {
  struct Case {
    int32_t conf, swThreshold, expected;
  } const cases[] = {
      {639, 640, 999},
      {71, 640, 111},
      {497, 640, 777},
      {0, 640, 0},
      {-70, 640, -109},
      {499, 500, 999},
      {222, 500, 444},
      {5, 1, 5},
      {INT32_MAX, 640, INT32_MAX},
      {INT32_MIN, 640, INT32_MIN},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(session::standInFilterConf(c.conf, c.swThreshold), c.expected)
        << c.conf << " with threshold " << c.swThreshold;
  }
}

class PlayedBackFilter : public ::testing::Test {
protected:
  // Two detections with the same FaceID: geometry tells them apart.
  const HWTInputFace first_ = {3, 9, 0, 10, 100, 200, 300};
  // Differs from first_ only in 260 against 200, so a lookup by FaceID alone would return the
  // wrong score for one of the two.
  const HWTInputFace second_ = {3, 9, 0, 10, 100, 260, 300};
  const HWTInputFace unscored_ = {4, 7, 1, -20, 80, 500, 100};
  RecordedFrame frame_;

  void SetUp() override {
    frame_.hardware = {recorded(first_, 810), recorded(second_, 420),
                       recorded(unscored_, std::nullopt)};
  }
};

TEST_F(PlayedBackFilter, AnswersEachDetectionWithItsOwnRecordedScore) {
  ReplayCallbacks callbacks(FilterMode::Auto, 0, true, 640);
  callbacks.setFrame(&frame_);
  const HWTCallbacks record = callbacks.record();
  EXPECT_EQ(filterFace(record, first_, 639).Conf, 810);
  EXPECT_EQ(filterFace(record, second_, 639).Conf, 420);
  EXPECT_EQ(filterFace(record, unscored_, 497).Conf, 777); // stand-in
  // One changed field is enough to lose the match; 568 * 999 / 639 is 888.
  HWTInputFace moved = first_;
  moved.Angle = 11; // not what was recorded: the stand-in answers
  EXPECT_EQ(filterFace(record, moved, 568).Conf, 888);
  EXPECT_EQ(callbacks.counts().recordedScores, 2);
  EXPECT_EQ(callbacks.counts().standInScores, 2);
}

TEST_F(PlayedBackFilter, RescaleModeIgnoresRecordedScores) {
  ReplayCallbacks callbacks(FilterMode::Rescale, 0, true, 500);
  callbacks.setFrame(&frame_);
  EXPECT_EQ(filterFace(callbacks.record(), first_, 499).Conf, 999);
}

TEST_F(PlayedBackFilter, ReCheckedHeldFaceGetsTheConfiguredAnswer) {
  // 0 and 555 are fixed answers that win over the recorded 810; an empty setting hands back the
  // confidence the tracker passed in, here also 810.
  for (const std::optional<int32_t> recheck :
       {std::optional<int32_t>(0), std::optional<int32_t>(555),
        std::optional<int32_t>()}) {
    ReplayCallbacks callbacks(FilterMode::Auto, recheck, true, 640);
    callbacks.setFrame(&frame_);
    // Even where a detection with the held face's geometry was recorded.
    EXPECT_EQ(filterFace(callbacks.record(), first_, 810, 1).Conf,
              recheck.value_or(810));
    EXPECT_EQ(callbacks.counts().heldRechecks, 1);
  }
}

TEST_F(PlayedBackFilter,
       ReCheckedHeldFaceGetsItsRecordedAnswerWhereThereIsOne) {
  // The held face as the tracker hands it over: its last reported face.
  const HWTInputFace held = {-1, 702, 0, 10, 100, 200, 300};
  // The recorded answer is 0 with its flag set, so it must beat the configured 555 and not be
  // taken for a missing score.
  RecordedFace answer = recorded(held, 0);
  frame_.heldRechecks = {answer};
  ReplayCallbacks callbacks(FilterMode::Auto, 555, true, 640);
  callbacks.setFrame(&frame_);
  const HWTCallbacks record = callbacks.record();
  EXPECT_EQ(filterFace(record, held, 702, 1).Conf, 0);
  // Another confidence is another face: the configured answer.
  EXPECT_EQ(filterFace(record, held, 701, 1).Conf, 555);
  // Only a re-check finds a held answer, not a detection of that geometry.
  EXPECT_EQ(filterFace(record, held, 702, 0).Conf, 1097); // the stand-in
  // Both calls with recheck 1 count as held re-checks, but only the one with confidence 702 found
  // a recorded answer.
  EXPECT_EQ(callbacks.counts().heldRechecks, 2);
  EXPECT_EQ(callbacks.counts().recordedHeldScores, 1);

  ReplayCallbacks rescale(FilterMode::Rescale, 555, true, 640);
  rescale.setFrame(&frame_);
  EXPECT_EQ(filterFace(rescale.record(), held, 702, 1).Conf, 555);
}

TEST(PlayedBackCallbacks, ModesDecideWhichCallbacksTheTrackerGets) {
  ReplayCallbacks none(FilterMode::None, 0, false, 640);
  EXPECT_EQ(none.record().pfnFPFilter, nullptr);
  EXPECT_EQ(none.record().pfnSwDetect, nullptr);
  ReplayCallbacks both(FilterMode::Rescale, 0, true, 640);
  EXPECT_NE(both.record().pfnFPFilter, nullptr);
  EXPECT_NE(both.record().pfnSwDetect, nullptr);
  // The callbacks are plain function pointers that get their object back through userData, so the
  // record is usable only while this object exists.
  EXPECT_EQ(both.record().userData, &both);
}

TEST(PlayedBackDetector, ReportsTheRecordedFacesUpToTheFreeSlots) {
  RecordedFrame frame;
  for (int32_t i = 0; i < 4; ++i) {
    frame.supplementary.push_back(
        recorded({10 + i, 700 + i, 0, 0, 90, 100 * i, 50}, std::nullopt));
  }
  ReplayCallbacks callbacks(FilterMode::Auto, 0, true, 640);
  // Taken before any frame is set: each later setFrame still reaches the detector through
  // userData.
  const HWTCallbacks record = callbacks.record();
  HWTInputFace faces[HWT_MAX_FACES] = {};
  struct Case {
    const RecordedFrame *frame;
    int32_t freeSlots, expected;
  } const cases[] = {
      {&frame, 35, 4}, {&frame, 2, 2}, {&frame, 0, 0}, {nullptr, 35, 0}};
  int64_t dropped = 0;
  for (const Case &c : cases) {
    callbacks.setFrame(c.frame);
    // Starting at -5 shows that the detector writes the count itself, even with no free slots or
    // no frame.
    int32_t count = -5;
    record.pfnSwDetect(&count, faces, c.freeSlots, record.userData);
    EXPECT_EQ(count, c.expected) << "free slots " << c.freeSlots;
    for (int32_t i = 0; i < count; ++i) {
      EXPECT_TRUE(recording::sameFace(faces[i], frame.supplementary[i].face));
    }
    // Faces beyond the free slots are dropped: 0, 2 and 4, so 6 in all, while a missing frame
    // drops nothing. Reported are 4 + 2 + 0 + 0, also 6.
    dropped += c.frame == nullptr ? 0 : 4 - c.expected;
  }
  EXPECT_EQ(callbacks.counts().swFacesDropped, dropped);
  EXPECT_EQ(callbacks.counts().swFacesReported, 6);
}

} // namespace
