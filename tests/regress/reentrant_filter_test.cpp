// A filter that calls the tracker back from inside a frame. Found by the
// fuzz harness: a frame run inside new-track verification once overfilled
// the track table, and later left results that meant nothing.
#include <gtest/gtest.h>

#include <stdint.h>

#include "hwtracker.h"
#include "records.h"
#include "reentry_scene.h"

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

// Accepts every face. Verifying the face it waits for, it first tries to
// run a whole frame of the same tracker over a face of its own.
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

TEST(ReentrantFilter, AFrameInsideNewTrackVerificationIsRefused) {
  HWTRHandle *tracker = HWTracker_CreateHandle(2);
  HWTRResultHandle *results = HWTracker_CreateResultHandle();
  HWTRResultHandle *nestedResults = HWTracker_CreateResultHandle();
  ASSERT_EQ(HWTracker_SetDelayCount(tracker, 0), HWT_OK); // tracks persist
  Reentry reentry = {tracker, nestedResults, -1, -7};
  const HWTCallbacks callbacks = {&reentry, filterThatRunsAFrame, nullptr};
  ASSERT_EQ(HWTracker_SetAllDetectResult(tracker, 1, &kFirst), HWT_OK);
  ASSERT_EQ(HWTracker_Execute(tracker, results, 0, 0, 0, 0, &callbacks),
            HWT_OK);

  // The second face finds one free slot; the nested frame that would have
  // given it to the newcomer is refused.
  const HWTInputFace faces[] = {kFirst, kSecond};
  reentry.reenterForFaceId = kSecond.FaceID;
  ASSERT_EQ(HWTracker_SetAllDetectResult(tracker, 2, faces), HWT_OK);
  EXPECT_EQ(HWTracker_Execute(tracker, results, 0, 0, 0, 0, &callbacks),
            HWT_OK);
  EXPECT_EQ(reentry.nestedStatus, HWT_ERR_PARAM);

  EXPECT_EQ(tracker->nTrackCount, 2);
  int32_t count = -1;
  ASSERT_EQ(HWTracker_GetConsistentCount(results, &count), HWT_OK);
  ASSERT_EQ(count, 2);
  HWTTrackResult first, second;
  ASSERT_EQ(HWTracker_GetConsistentResult(results, 0, &first), HWT_OK);
  ASSERT_EQ(HWTracker_GetConsistentResult(results, 1, &second), HWT_OK);
  EXPECT_EQ(first.TrackID, 1);
  EXPECT_EQ(second.TrackID, 2);
  EXPECT_EQ(second.CenterX, kSecond.CenterX);
  // The refused frame wrote no results of its own.
  ASSERT_EQ(HWTracker_GetConsistentCount(nestedResults, &count), HWT_OK);
  EXPECT_EQ(count, 0);

  HWTracker_DeleteResultHandle(nestedResults);
  HWTracker_DeleteResultHandle(results);
  HWTracker_DeleteHandle(tracker);
}

// From either callback, each frame call, the deletion of the running
// tracker and the deletion of the result handle the frame writes are
// refused; every frame's results and the whole trace are those
// of callbacks that never call back.
TEST(ReentrantCallbacks, FrameCallsOnTheRunningTrackerChangeNothing) {
  using reentry::Call;
  using reentry::From;
  const reentry::Run clean = reentry::runScene(Call::kNone, From::kFilter);
  ASSERT_TRUE(clean.innerStatuses.empty());
  ASSERT_GT(clean.trace.size(), 100u);
  for (From from : {From::kFilter, From::kDetector}) {
    for (Call call : {Call::kExecute, Call::kHandleExecute, Call::kExecuteMain,
                      Call::kDeleteHandle, Call::kDeleteResults}) {
      SCOPED_TRACE(testing::Message()
                   << (from == From::kFilter ? "filter" : "detector")
                   << " call " << static_cast<int>(call));
      const reentry::Run run = reentry::runScene(call, from);
      ASSERT_GE(run.innerStatuses.size(), 8u); // the detector runs once a frame
      for (int32_t status : run.innerStatuses) {
        EXPECT_EQ(status, HWT_ERR_PARAM);
      }
      EXPECT_EQ(run.frameStatuses, clean.frameStatuses);
      ASSERT_EQ(run.results.size(), clean.results.size());
      for (size_t f = 0; f < run.results.size(); ++f) {
        EXPECT_TRUE(reentry::sameRecords(run.results[f], clean.results[f]))
            << "frame " << f;
      }
      EXPECT_EQ(run.trace, clean.trace);
    }
  }
}

} // namespace
