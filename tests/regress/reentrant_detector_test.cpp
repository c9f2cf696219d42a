// A supplementary detector that calls the tracker back from inside the
// merge. Found by the fuzz harness; failed before its fix.
#include <gtest/gtest.h>

#include <stdint.h>

#include "hwtracker.h"
#include "records.h"

namespace {

struct Lowering {
  HWTRHandle *tracker;
  int32_t reported;
};

// Sets the detection count to 0 from inside the merge, then reports faces
// that match no hardware face.
void detectorThatLowersTheCount(int32_t *count, HWTInputFace *faces, int32_t,
                                void *userData) {
  auto *lowering = static_cast<Lowering *>(userData);
  EXPECT_EQ(HWTracker_SetDetectCount(lowering->tracker, 0), HWT_OK);
  for (int32_t i = 0; i < lowering->reported; ++i) {
    faces[i] = {100 + i, 700, 0, 0, 100, 500 + 300 * i, 9000};
  }
  *count = lowering->reported;
}

TEST(ReentrantDetector, LoweringTheCountInsideTheMergeLeavesTheFaceListWhole) {
  // Five reported faces fit the five free slots; thirty-five do not.
  for (int32_t reported : {5, HWT_MAX_FACES}) {
    SCOPED_TRACE(reported);
    HWTRHandle *tracker = HWTracker_CreateHandle(HWT_MAX_FACES);
    HWTRResultHandle *results = HWTracker_CreateResultHandle();
    HWTInputFace hardware[30];
    for (int32_t i = 0; i < 30; ++i) {
      hardware[i] = {
          i, 10, 0, 0, 100, 500 + 300 * (i % 6), 500 + 300 * (i / 6)};
    }
    Lowering lowering = {tracker, reported};
    const HWTCallbacks callbacks = {&lowering, nullptr,
                                    detectorThatLowersTheCount};
    ASSERT_EQ(HWTracker_SetAllDetectResult(tracker, 30, hardware), HWT_OK);
    EXPECT_EQ(HWTracker_Execute(tracker, results, 0, 0, 0, 0, &callbacks),
              HWT_OK);

    // All thirty hardware faces in their places, then the five appended.
    EXPECT_EQ(tracker->nDetectCount, HWT_MAX_FACES);
    int32_t count = -1;
    ASSERT_EQ(HWTracker_GetConsistentCount(results, &count), HWT_OK);
    ASSERT_EQ(count, HWT_MAX_FACES);
    for (int32_t i = 0; i < count; ++i) {
      HWTTrackResult record;
      ASSERT_EQ(HWTracker_GetConsistentResult(results, i, &record), HWT_OK);
      if (i < 30) {
        EXPECT_EQ(record.CenterX, hardware[i].CenterX) << i;
        EXPECT_EQ(record.CenterY, hardware[i].CenterY) << i;
        EXPECT_EQ(record.DetType, DET_TYPE_HWOK_SWNG) << i;
      } else {
        EXPECT_EQ(record.CenterX, 500 + 300 * (i - 30)) << i;
        EXPECT_EQ(record.DetType, DET_TYPE_HWNG_SWOK) << i;
      }
    }
    HWTracker_DeleteResultHandle(results);
    HWTracker_DeleteHandle(tracker);
  }
}

} // namespace
