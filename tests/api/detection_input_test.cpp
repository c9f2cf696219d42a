/*
 * Checks how hardware faces enter a tracker: which counts and indices are accepted, how confidence
 * is rescaled and what a rejected call leaves behind. Return codes cover the first question. For
 * the others a test stores faces, runs the pipeline once and compares the face list it traces with
 * lines built here. The order of calls matters: the count comes before single faces, and the
 * software threshold before the faces it is to scale.
 */
#include <gtest/gtest.h>

#include <climits>

#include "hwtracker.h"
#include "trace_capture.h"
#include "tracker_fixture.h"

namespace {

// The stored table is opaque; the frame's face list trace shows it.
std::vector<std::string> storedFaces(Tracker &t) {
  // The capture must exist before the run, since the lines are emitted during it. The null
  // callbacks keep a detector from adding faces to the list.
  TraceCapture trace;
  HWT_ExecuteMain(t.handle, t.results, nullptr, 0);
  std::vector<std::string> faces;
  for (const std::string &text : trace.textsWithTag("linkHoldInfo")) {
    // rfind with position 0 can match only at the start, so this is a prefix test that skips the
    // other lines under the same tag.
    if (text.rfind("<HWFACE", 0) == 0) {
      faces.push_back(text);
    }
  }
  return faces;
}

// Builds the exact line expected, final newline included. The number is the slot index and not the
// identifier in the face: a face stored with -5 in slot 0 is traced as No 0.
std::string hwface(int no, int conf, int pose, int angle, int size, int x,
                   int y) {
  char text[256];
  snprintf(text, sizeof text,
           "<HWFACE No=\"%d\" Conf=\"%d\" Pose=\"%d\" Angle=\"%d\" "
           "Size=\"%d\" CenterX=\"%d\" CenterY=\"%d\" IsHWResult=\"1\"/>\n",
           no, conf, pose, angle, size, x, y);
  return text;
}

TEST(SetDetectCount, AcceptsZeroToCapacityAndKeepsTheOldCountOtherwise) {
  Tracker t(3);
  const HWTInputFace face = makeFace(0, 9, 10, 10);
  EXPECT_EQ(HWT_ERR_PARAM, HWTracker_SetDetectCount(nullptr, 1));
  EXPECT_EQ(HWT_OK, HWTracker_SetDetectCount(t.handle, 3));
  // 4 is just past the capacity of 3; the two extremes catch a comparison that wraps or ignores
  // the sign.
  for (int32_t count : {4, -1, INT_MIN, INT_MAX}) {
    EXPECT_EQ(HWT_ERR_PARAM, HWTracker_SetDetectCount(t.handle, count));
  }
  // Still 3: index 2 is accepted, 3 is not.
  EXPECT_EQ(HWT_OK, HWTracker_SetDetectResult(t.handle, 2, &face));
  EXPECT_EQ(HWT_ERR_PARAM, HWTracker_SetDetectResult(t.handle, 3, &face));
}

TEST(SetDetectResult, RejectsEveryArgumentOutsideItsRange) {
  Tracker t(3);
  const HWTInputFace face = makeFace(0, 9, 10, 10);
  // A fresh handle has count 0: nothing can be stored before the count.
  EXPECT_EQ(HWT_ERR_PARAM, HWTracker_SetDetectResult(t.handle, 0, &face));
  // The count stays below the capacity, so index 2 lies inside the table yet must be rejected: the
  // count is the limit, not the table size.
  ASSERT_EQ(HWT_OK, HWTracker_SetDetectCount(t.handle, 2));
  struct Case {
    HWTRHandle *handle;
    int32_t index;
    const HWTInputFace *face;
  };
  const Case rejected[] = {
      {nullptr, 0, &face},        {t.handle, -1, &face},
      {t.handle, 0, nullptr},     {t.handle, 2, &face},
      {t.handle, INT_MIN, &face}, {t.handle, INT_MAX, &face}};
  for (const Case &c : rejected) {
    EXPECT_EQ(HWT_ERR_PARAM,
              HWTracker_SetDetectResult(c.handle, c.index, c.face))
        << c.index;
  }
  EXPECT_EQ(HWT_OK, HWTracker_SetDetectResult(t.handle, 1, &face));
}

TEST(SetDetectResult, ConvertsConfidenceToTheTrackerScaleAndKeepsTheRest) {
  struct Case {
    int32_t swThreshold;
    int32_t input;
    int32_t stored;
  };
  // The rows fit (threshold - 1) * input / 9 plus a half, cut toward zero. For 640 and 4 that is
  // 284.5, so 284; for 500 and 4 it is 222.3, so 222; for 640 and -1 it is -70.5, so -70. At 640
  // the top input 9 therefore gives 639, one below the threshold.
  const Case cases[] = {
      {640, 0, 0},
      {640, 1, 71},
      {640, 2, 142},
      {640, 3, 213},
      {640, 4, 284},
      {640, 5, 355},
      {640, 6, 426},
      {640, 7, 497},
      {640, 8, 568},
      {640, 9, 639},
      {640, -1, -70},
      {640, 100, 7100},
      {500, 4, 222},
      {0, 9, 0},
      {1, 9, 0},
      // Far outside the detector's range the result saturates.
      {640, INT_MAX, INT_MAX},
      {640, INT_MIN, INT_MIN},
      {INT_MAX, 9, INT_MAX - 1},
      {INT_MAX, 18, INT_MAX},
  };
  for (const Case &c : cases) {
    Tracker t(1);
    ASSERT_EQ(HWT_OK, HWTracker_SetSwThresholds(t.handle, 0, c.swThreshold, 0));
    // Negative values and INT_MIN in the other fields show that they pass through without
    // clamping.
    const HWTInputFace face = {-5, c.input, -6, -7, -8, -9, INT_MIN};
    ASSERT_EQ(HWT_OK, HWTracker_SetAllDetectResult(t.handle, 1, &face));
    EXPECT_EQ((std::vector<std::string>{
                  hwface(0, c.stored, -6, -7, -8, -9, INT_MIN)}),
              storedFaces(t))
        << "threshold " << c.swThreshold << " input " << c.input;
  }
}

TEST(SetDetectResult, UsesTheThresholdAtTheTimeOfStoring) {
  Tracker t(2);
  const HWTInputFace face = makeFace(3, 4, 10, 20, 30);
  ASSERT_EQ(HWT_OK, HWTracker_SetDetectCount(t.handle, 2));
  ASSERT_EQ(HWT_OK, HWTracker_SetDetectResult(t.handle, 0, &face));
  // Only faces stored later use the new scale: input 4 stays 284 in slot 0 and becomes 222 in slot
  // 1.
  ASSERT_EQ(HWT_OK, HWTracker_SetSwThresholds(t.handle, 680, 500, 500));
  ASSERT_EQ(HWT_OK, HWTracker_SetDetectResult(t.handle, 1, &face));
  EXPECT_EQ((std::vector<std::string>{hwface(0, 284, 0, 0, 30, 10, 20),
                                      hwface(1, 222, 0, 0, 30, 10, 20)}),
            storedFaces(t));
}

TEST(SetAllDetectResult, ClearsTheTableEvenWhenTheCountIsRejected) {
  Tracker t(2);
  const HWTInputFace faces[3] = {makeFace(1, 9, 11, 12), makeFace(2, 9, 21, 22),
                                 makeFace(3, 9, 31, 32)};
  ASSERT_EQ(HWT_OK, HWTracker_SetAllDetectResult(t.handle, 2, faces));
  // Three faces exceed the capacity of 2. The call fails without restoring what the table held
  // before.
  EXPECT_EQ(HWT_ERR_PARAM, HWTracker_SetAllDetectResult(t.handle, 3, faces));
  // The old count 2 stands over a zeroed table.
  EXPECT_EQ((std::vector<std::string>{hwface(0, 0, 0, 0, 0, 0, 0),
                                      hwface(1, 0, 0, 0, 0, 0, 0)}),
            storedFaces(t));
}

TEST(SetAllDetectResult, WithANullArraySetsTheCountAndStoresNothing) {
  Tracker t(3);
  const HWTInputFace face = makeFace(1, 9, 11, 12);
  ASSERT_EQ(HWT_OK, HWTracker_SetAllDetectResult(t.handle, 1, &face));
  // The error does not mean that nothing changed: the count goes from 1 to 2 and the face in slot
  // 0 is wiped.
  EXPECT_EQ(HWT_ERR_PARAM, HWTracker_SetAllDetectResult(t.handle, 2, nullptr));
  EXPECT_EQ((std::vector<std::string>{hwface(0, 0, 0, 0, 0, 0, 0),
                                      hwface(1, 0, 0, 0, 0, 0, 0)}),
            storedFaces(t));
  // With a count of 0 no face is read, so the null array is no error.
  EXPECT_EQ(HWT_OK, HWTracker_SetAllDetectResult(t.handle, 0, nullptr));
  EXPECT_TRUE(storedFaces(t).empty());
  EXPECT_EQ(HWT_ERR_PARAM, HWTracker_SetAllDetectResult(nullptr, 0, nullptr));
}

} // namespace
