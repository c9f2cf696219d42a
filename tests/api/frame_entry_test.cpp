/*
 * Checks the three nested ways to run a frame: the outer call that wraps it in trace lines, the
 * handle call that also empties the detection table, and the bare pipeline. Tests feed frames
 * through the fixture and judge them by status, by the tracks left in the result handle or by
 * captured trace. Where trace is compared, it is cleared just before the call of interest, so that
 * lines from creation or earlier frames do not count.
 */
#include <gtest/gtest.h>

#include "hwtracker.h"
#include "trace_capture.h"
#include "tracker_fixture.h"

namespace {

using Lines = std::vector<std::string>;

TEST(Execute, RejectsANullTrackerWithoutTracing) {
  TraceCapture trace;
  Tracker t;
  // Creating the tracker traces lines too; they must go before the check for silence.
  trace.clear();
  EXPECT_EQ(HWT_ERR_PARAM,
            HWTracker_Execute(nullptr, t.results, 0, 0, 0, 0, nullptr));
  EXPECT_TRUE(trace.lines.empty());
  EXPECT_EQ(HWT_ERR_PARAM, HWTHandle_Execute(nullptr, t.results, nullptr, 0));
  EXPECT_EQ(HWT_ERR_PARAM, HWT_ExecuteMain(nullptr, t.results, nullptr, 0));
  EXPECT_EQ(HWT_ERR_PARAM, HWT_ExecuteMain(t.handle, nullptr, nullptr, 0));
}

TEST(Execute, FramesItsWorkWithFiveTraceLinesAlsoForANullResultHandle) {
  TraceCapture trace;
  Tracker t;
  ASSERT_EQ(HWT_OK, HWTracker_SetHoldCount(t.handle, 7));
  const HWTInputFace face = makeFace(0, 9, 100, 100);
  ASSERT_EQ(HWT_OK, HWTracker_SetAllDetectResult(t.handle, 1, &face));
  trace.clear();
  // The null result handle makes the frame fail, yet the closing lines still come, so the traced
  // element stays balanced and reports 0 valid faces. The hold count set to 7 appears as 21.
  EXPECT_EQ(HWT_ERR_PARAM,
            HWTracker_Execute(t.handle, nullptr, 1, 2, 3, 4, nullptr));
  EXPECT_EQ((Lines{"HWTracker_Execute|<HWTRACKER>\n",
                   "HWTracker_Execute|<HWFaceNum>1</HWFaceNum>\n",
                   "HWTracker_Execute|<HWTRACKERConfig DelayCount=\"2\" "
                   "HoldCount=\"21\"/>\n",
                   "HWTracker_Execute|<ValidFaceNum>0</ValidFaceNum>\n",
                   "HWTracker_Execute|</HWTRACKER>\n"}),
            trace.tagged());
  for (const TraceLine &line : trace.lines) {
    EXPECT_EQ(6, line.module);
    EXPECT_EQ(3, line.level);
  }
}

TEST(ResetTracking, DropsEveryTrackAtTheNextFrameAndIdentifiersKeepCounting) {
  Tracker t;
  RecordingCallbacks callbacks;
  ASSERT_EQ(
      HWT_OK,
      t.frame({makeFace(0, 9, 100, 100), makeFace(1, 9, 400, 100)}, callbacks));
  ASSERT_EQ(2u, t.tracks().size());

  // The request is only noted here and carried out by the next frame that is accepted.
  EXPECT_EQ(HWT_OK, HWTracker_ResetTracking(t.handle));
  EXPECT_EQ(HWT_OK, HWTracker_ResetTracking(t.handle)); // still one reset
  EXPECT_EQ(HWT_ERR_PARAM, HWTracker_ResetTracking(nullptr));
  // A rejected frame does not consume the request.
  EXPECT_EQ(HWT_ERR_PARAM, HWTHandle_Execute(t.handle, nullptr, nullptr, 0));
  // An empty frame, so that no new track can hide whether the old ones were dropped.
  ASSERT_EQ(HWT_OK, t.frame({}, callbacks));
  EXPECT_TRUE(t.tracks().empty());

  ASSERT_EQ(HWT_OK, t.frame({makeFace(0, 9, 100, 100)}, callbacks));
  const auto tracks = t.tracks();
  ASSERT_EQ(1u, tracks.size());
  // The two dropped tracks had used 1 and 2; a reset that restarted the numbering would give 1
  // here.
  EXPECT_EQ(3, tracks[0].TrackID);
}

TEST(HandleExecute, EmptiesTheDetectionTableButKeepsTheCount) {
  TraceCapture trace;
  Tracker t(3);
  const HWTInputFace faces[2] = {makeFace(4, 9, 100, 100),
                                 makeFace(5, 9, 300, 300)};
  ASSERT_EQ(HWT_OK, HWTracker_SetAllDetectResult(t.handle, 2, faces));
  ASSERT_EQ(HWT_OK, HWTHandle_Execute(t.handle, t.results, nullptr, 0));
  trace.clear();
  // Run the pipeline alone on what the frame left: two empty faces.
  ASSERT_EQ(HWT_OK, HWT_ExecuteMain(t.handle, t.results, nullptr, 0));
  const Lines faceList = trace.textsWithTag("linkHoldInfo");
  ASSERT_GE(faceList.size(), 6u);
  // Entries 2 and 4 belong to the two faces and entry 6 closes the list: the count of 2 survived
  // while the contents became zero.
  EXPECT_EQ("No  0,(   0,   0),Sz   0\n", faceList[2]);
  EXPECT_EQ("No  1,(   0,   0),Sz   0\n", faceList[4]);
  EXPECT_EQ("</HWDtResult>\n", faceList[6]);
}

TEST(HandleExecute, OffersTheDetectorNoFreeSlotWhenTheTableIsFull) {
  Tracker t;
  RecordingCallbacks callbacks;
  callbacks.withDetector = true;
  std::vector<HWTInputFace> faces;
  for (int32_t i = 0; i < HWT_MAX_FACES; ++i) {
    faces.push_back(makeFace(i, 9, 200 * i, 0));
  }
  ASSERT_EQ(HWT_OK, t.frame(faces, callbacks));
  ASSERT_EQ(HWT_OK, t.frame({faces[0], faces[1]}, callbacks));
  // The detector is called even with a full table, then offered 0 slots. With two hardware faces
  // it gets 35 - 2 = 33.
  EXPECT_EQ((std::vector<int32_t>{0, 33}), callbacks.detectorFreeSlots);
}

TEST(HandleExecute, RunsWithoutCallbacksWhenTheRecordIsNull) {
  Tracker t;
  // Without a filter a hardware face cannot reach the new-track threshold:
  // its slot is taken for this frame only, INVALID and without identifier.
  ASSERT_EQ(HWT_OK, t.frame({makeFace(0, 9, 100, 100)}, nullptr));
  const auto tracks = t.tracks();
  ASSERT_EQ(1u, tracks.size());
  EXPECT_EQ(-1, tracks[0].TrackID);
  EXPECT_EQ(HWT_STATUS_INVALID, tracks[0].Status);
  // An empty frame shows that the slot taken without an identifier is not held over, as its status
  // is INVALID.
  ASSERT_EQ(HWT_OK, t.frame({}, nullptr));
  EXPECT_TRUE(t.tracks().empty());
}

} // namespace
