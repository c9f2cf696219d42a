/*
 * Follows a tracker handle through creation, use, re-initialisation and deletion by way of the
 * public calls. Settings are read back through the getters as one snapshot and compared with a
 * shared table of defaults, which holds for new and re-initialised handles alike. Sentinels in the
 * global log settings and captured trace lines show whether a rejected call had side effects.
 */
#include <gtest/gtest.h>

#include <climits>

#include "hwtracker.h"
#include "trace_capture.h"
#include "tracker_fixture.h"

namespace {

struct Defaults {
  int32_t hold, delay, orientation, angleDiff;
  int32_t good, sw, tracking;
  int32_t goodStrict, swStrict, trackingStrict;
  // Both arrays follow the getters' output order: move distance, smallest size ratio, largest size
  // ratio, angle.
  float tol[4], exempt[4];
};

// Uses EXPECT because gtest's fatal assertions cannot appear in a function that returns a value;
// the snapshot starts from zeros.
Defaults readAll(HWTRHandle *h) {
  Defaults d{};
  EXPECT_EQ(HWT_OK, HWTracker_GetHoldCount(h, &d.hold));
  EXPECT_EQ(HWT_OK, HWTracker_GetDelayCount(h, &d.delay));
  EXPECT_EQ(HWT_OK, HWTracker_GetDeviceOrientation(h, &d.orientation));
  EXPECT_EQ(HWT_OK, HWTracker_GetAngleDiffForStrictThresholds(h, &d.angleDiff));
  EXPECT_EQ(HWT_OK, HWTracker_GetSwThresholds(h, &d.good, &d.sw, &d.tracking));
  EXPECT_EQ(HWT_OK, HWTracker_GetStrictSwThresholds(
                        h, &d.goodStrict, &d.swStrict, &d.trackingStrict));
  EXPECT_EQ(HWT_OK, HWTracker_GetFaceLinkTolerance(h, &d.tol[0], &d.tol[1],
                                                   &d.tol[2], &d.tol[3]));
  EXPECT_EQ(HWT_OK,
            HWTracker_GetFilterExemptFaceLinkTolerance(
                h, &d.exempt[0], &d.exempt[1], &d.exempt[2], &d.exempt[3]));
  return d;
}

// Leaves out the exempt tolerance, because re-initialising keeps it and its value therefore
// depends on the test.
void expectDefaults(const Defaults &d) {
  EXPECT_EQ(5, d.hold);
  EXPECT_EQ(2, d.delay);
  EXPECT_EQ(-1, d.orientation);
  EXPECT_EQ(50, d.angleDiff);
  EXPECT_EQ(680, d.good);
  EXPECT_EQ(640, d.sw);
  EXPECT_EQ(500, d.tracking);
  EXPECT_EQ(740, d.goodStrict);
  EXPECT_EQ(700, d.swStrict);
  EXPECT_EQ(500, d.trackingStrict);
  // The getters deliver floats, so 1.1 and 0.666666 are narrowed before the exact comparison; as
  // doubles they would not be equal. 1.5 and 60 are exact in both types.
  EXPECT_EQ(static_cast<float>(1.1), d.tol[0]);
  EXPECT_EQ(static_cast<float>(0.666666), d.tol[1]);
  EXPECT_EQ(1.5f, d.tol[2]);
  EXPECT_EQ(60.0f, d.tol[3]);
}

TEST(CreateHandle, RejectsCapacityOutsideOneTo35WithoutAnySideEffect) {
  TraceCapture trace;
  for (int32_t capacity : {0, -1, 36, INT_MIN, INT_MAX}) {
    // A successful creation overwrites both globals, so these values, which differ from the
    // defaults, must survive each rejected call.
    g_imgloglevel = 1234;
    g_imgLogModuleMask = 4321;
    EXPECT_EQ(nullptr, HWTracker_CreateHandle(capacity)) << capacity;
    EXPECT_EQ(1234, g_imgloglevel) << capacity;
    EXPECT_EQ(4321, g_imgLogModuleMask) << capacity;
  }
  EXPECT_TRUE(trace.lines.empty());
}

TEST(CreateHandle, AcceptsTheSmallestAndLargestCapacityWithDefaults) {
  for (int32_t capacity : {1, 35}) {
    HWTRHandle *handle = HWTracker_CreateHandle(capacity);
    ASSERT_NE(nullptr, handle) << capacity;
    expectDefaults(readAll(handle));
    const Defaults d = readAll(handle);
    for (float exempt : d.exempt) {
      EXPECT_EQ(0.0f, exempt);
    }
    EXPECT_EQ(HWT_OK, HWTracker_DeleteHandle(handle));
  }
}

TEST(DeleteHandle, RejectsNull) {
  EXPECT_EQ(HWT_ERR_PARAM, HWTracker_DeleteHandle(nullptr));
}

TEST(InitializeParameter,
     RestoresDefaultsCountsAndIdentifiersButKeepsExemptTolerance) {
  Tracker t(4);
  ASSERT_EQ(HWT_OK, HWTracker_SetFilterExemptFaceLinkTolerance(
                        t.handle, 1.0f, 2.0f, 3.0f, 4.0f));
  ASSERT_EQ(HWT_OK, HWTracker_SetHoldCount(t.handle, 7));
  ASSERT_EQ(HWT_OK, HWTracker_SetSwThresholds(t.handle, 1, 2, 3));
  ASSERT_EQ(HWT_OK, HWTracker_SetDeviceOrientation(t.handle, 90));
  RecordingCallbacks callbacks;
  ASSERT_EQ(HWT_OK, t.frame({makeFace(0, 9, 100, 100)}, callbacks));
  // Using up identifier 1 here lets the frame after the reset show that numbering restarts.
  ASSERT_EQ(1, t.tracks().at(0).TrackID);

  // The capacity has to equal the one given at creation, or the call changes nothing.
  HWTRHandle_InitializeParameter(t.handle, 4);

  const Defaults d = readAll(t.handle);
  expectDefaults(d);
  EXPECT_EQ(1.0f, d.exempt[0]);
  EXPECT_EQ(4.0f, d.exempt[3]);
  // The track table is empty again and identifiers start over.
  ASSERT_EQ(HWT_OK, t.frame({makeFace(0, 9, 500, 500)}, callbacks));
  const auto tracks = t.tracks();
  // A surviving track table could show the old track beside the new one, and continued numbering
  // would give 2 instead of 1.
  ASSERT_EQ(1u, tracks.size());
  EXPECT_EQ(1, tracks[0].TrackID);
  EXPECT_EQ(500, tracks[0].CenterX);
}

TEST(InitializeParameter, DoesNothingForNullOrAnotherCapacity) {
  HWTRHandle_InitializeParameter(nullptr, 5); // must not crash

  Tracker t(3);
  ASSERT_EQ(HWT_OK, HWTracker_SetHoldCount(t.handle, 7));
  for (int32_t capacity : {0, 2, 4, 35, -1}) {
    HWTRHandle_InitializeParameter(t.handle, capacity);
  }
  // Had one of the calls taken effect, the hold count would be back at its default of 5.
  int32_t hold = 0;
  ASSERT_EQ(HWT_OK, HWTracker_GetHoldCount(t.handle, &hold));
  EXPECT_EQ(7, hold);
  // The capacity is still the one the tables were made for.
  EXPECT_EQ(HWT_OK, HWTracker_SetDetectCount(t.handle, 3));
  EXPECT_EQ(HWT_ERR_PARAM, HWTracker_SetDetectCount(t.handle, 4));
}

} // namespace
