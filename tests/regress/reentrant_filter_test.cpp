// A filter that calls the tracker back from inside a frame. Found by the
// fuzz harness; failed before its fix.
#include <gtest/gtest.h>

#include <stdint.h>

#include "hwtracker.h"
#include "records.h"

namespace {

constexpr HWTInputFace kFirst = {1, 10, 0, 0, 100, 500, 500};
constexpr HWTInputFace kSecond = {2, 10, 0, 0, 100, 2000, 500};
constexpr HWTInputFace kNewcomer = {9, 10, 0, 0, 100, 5000, 5000};

struct Reentry {
  HWTRHandle *tracker;
  HWTRResultHandle *nestedResults;
  int32_t reenterForFaceId;
  int32_t nestedStatus;
};

// Accepts every face. Verifying the face it waits for, it first runs a
// whole frame of the same tracker, which starts a track of its own.
int32_t filterThatRunsAFrame(int32_t faceId, int32_t, int32_t pose,
                             int32_t angle, int32_t size, int32_t centerX,
                             int32_t centerY, HWTDtResult *out, void *userData,
                             int32_t) {
  auto *reentry = static_cast<Reentry *>(userData);
  if (faceId == reentry->reenterForFaceId) {
    reentry->reenterForFaceId = -1;
    EXPECT_EQ(HWTracker_SetAllDetectResult(reentry->tracker, 1, &kNewcomer),
              HWT_OK);
    const HWTCallbacks nested = {reentry, filterThatRunsAFrame, nullptr};
    reentry->nestedStatus =
        HWT_ExecuteMain(reentry->tracker, reentry->nestedResults, &nested, 0);
  }
  *out = {faceId, 800, pose, angle, size, centerX, centerY, 1, -1, -1, -1, -1};
  return 1;
}

TEST(ReentrantFilter,
     AFrameRunInsideNewTrackVerificationCannotOverfillTheTable) {
  HWTRHandle *tracker = HWTracker_CreateHandle(2);
  HWTRResultHandle *results = HWTracker_CreateResultHandle();
  HWTRResultHandle *nestedResults = HWTracker_CreateResultHandle();
  ASSERT_EQ(HWTracker_SetDelayCount(tracker, 0), HWT_OK); // tracks persist
  Reentry reentry = {tracker, nestedResults, -1, -7};
  const HWTCallbacks callbacks = {&reentry, filterThatRunsAFrame, nullptr};
  ASSERT_EQ(HWTracker_SetAllDetectResult(tracker, 1, &kFirst), HWT_OK);
  ASSERT_EQ(HWTracker_Execute(tracker, results, 0, 0, 0, 0, &callbacks),
            HWT_OK);

  // The second face finds one free slot; while it is verified, the nested
  // frame gives that slot to the newcomer.
  const HWTInputFace faces[] = {kFirst, kSecond};
  reentry.reenterForFaceId = kSecond.FaceID;
  ASSERT_EQ(HWTracker_SetAllDetectResult(tracker, 2, faces), HWT_OK);
  EXPECT_EQ(HWTracker_Execute(tracker, results, 0, 0, 0, 0, &callbacks),
            HWT_OK);
  EXPECT_EQ(reentry.nestedStatus, HWT_OK);

  EXPECT_EQ(tracker->nTrackCount, 2);
  int32_t count = -1;
  ASSERT_EQ(HWTracker_GetConsistentCount(results, &count), HWT_OK);
  ASSERT_EQ(count, 2);
  HWTTrackResult first, second;
  ASSERT_EQ(HWTracker_GetConsistentResult(results, 0, &first), HWT_OK);
  ASSERT_EQ(HWTracker_GetConsistentResult(results, 1, &second), HWT_OK);
  EXPECT_EQ(first.TrackID, 1);
  EXPECT_EQ(second.TrackID, 2);
  EXPECT_EQ(second.CenterX, kNewcomer.CenterX);

  HWTracker_DeleteResultHandle(nestedResults);
  HWTracker_DeleteResultHandle(results);
  HWTracker_DeleteHandle(tracker);
}

} // namespace
