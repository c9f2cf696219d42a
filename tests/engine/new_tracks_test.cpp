/*
 * Runs a tracker through one or two frames and checks what becomes of faces that no existing track
 * takes over. A scripted filter supplies the confidences, and the outcome is read from the
 * reported tracks, the hold table, the recorded filter calls or the captured trace. A second frame
 * builds on the tracks founded by the first, so a test that reads the trace empties it in between
 * to see the second frame alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "hwtracker.h"
#include "records.h"
#include "trace_capture.h"
#include "tracker_fixture.h"

namespace {

// A filter giving each face the confidence listed for its FaceID.
void confByFaceId(RecordingCallbacks &cb, std::map<int32_t, int32_t> confs) {
  // The map is copied into the lambda, so it outlives this call. at() throws for a FaceID that is
  // not listed, so each face that reaches the filter needs an entry.
  cb.confFor = [confs](const HWTInputFace &face, int32_t) {
    return confs.at(face.FaceID);
  };
}

TEST(NewTracks, StartInDelayOrDirectlyConsistentWithFreshCounters) {
  // A new tracker for each delay makes both passes expect TrackID 1 again.
  for (int32_t delay : {2, 0}) {
    Tracker t;
    RecordingCallbacks cb;
    HWTracker_SetDelayCount(t.handle, delay);
    ASSERT_EQ(HWT_OK, t.frame({makeFace(0, 9, 100, 100)}, cb));
    const HWTTrackResult r = t.tracks().at(0);
    EXPECT_EQ(delay ? HWT_STATUS_DELAY : HWT_STATUS_CONSIST, r.Status);
    EXPECT_EQ(0, r.Hold);
    EXPECT_EQ(1, r.Continue);
    EXPECT_EQ(1, r.History);
    EXPECT_EQ(1, r.TrackID);
  }
}

TEST(NewTracks, ARejectedFaceTakesASlotOnceButNoIdentifier) {
  Tracker t;
  RecordingCallbacks cb;
  // 640 and 639 sit on either side of the acceptance threshold. Face 1 is refused by one point but
  // still fills slot 1 between the accepted faces, while the identifiers run 1, -1, 2: a refusal
  // uses none up.
  confByFaceId(cb, {{0, 640}, {1, 639}, {2, 900}});
  ASSERT_EQ(HWT_OK, t.frame({makeFace(0, 9, 100, 100), makeFace(1, 9, 400, 100),
                             makeFace(2, 9, 700, 100)},
                            cb));
  const auto tracks = t.tracks();
  ASSERT_EQ(3u, tracks.size());
  EXPECT_EQ(1, tracks[0].TrackID);
  EXPECT_EQ(640, tracks[0].Conf);
  EXPECT_EQ(-1, tracks[1].TrackID);
  EXPECT_EQ(HWT_STATUS_INVALID, tracks[1].Status);
  EXPECT_EQ(0, tracks[1].Conf);
  EXPECT_EQ(HWT_INVALID_VALUE, tracks[1].nVerifiedConf);
  EXPECT_EQ(400, tracks[1].CenterX) << "reported at the detection";
  EXPECT_EQ(2, tracks[2].TrackID);
  ASSERT_EQ(HWT_OK, t.frame({}, cb));
  EXPECT_EQ(2u, t.tracks().size()) << "the rejected slot is gone";
}

TEST(NewTracks,
     AcceptanceComparesWithThePlainThresholdAfterStrictVerification) {
  struct Case {
    int32_t swStrict, filterConf;
    int32_t status, verifiedConf;
  };
  // The strict threshold and the plain 640 must both be met. 620 passes strict 600 but misses 640;
  // 650 passes 640 but misses strict 700; only 700 against strict 700 meets both, equality being
  // enough.
  const Case cases[] = {
      {600, 620, HWT_STATUS_INVALID, 620}, // passes verification, not 640
      {700, 700, HWT_STATUS_DELAY, 700},
      {700, 650, HWT_STATUS_INVALID, HWT_INVALID_VALUE},
  };
  for (const Case &c : cases) {
    Tracker t;
    RecordingCallbacks cb;
    cb.filterConf = c.filterConf;
    HWTracker_SetStrictSwThresholds(t.handle, 740, c.swStrict, 500);
    HWTracker_SetDeviceOrientation(t.handle, 90); // angle 0: strict rule
    ASSERT_EQ(HWT_OK, t.frame({makeFace(0, 9, 100, 100)}, cb));
    const HWTTrackResult r = t.tracks().at(0);
    EXPECT_EQ(c.status, r.Status) << c.swStrict << "/" << c.filterConf;
    // An INVALID slot reports an emptied verification record.
    EXPECT_EQ(c.status == HWT_STATUS_INVALID ? HWT_INVALID_VALUE
                                             : c.verifiedConf,
              r.nVerifiedConf);
  }
}

TEST(NewTracks, AFirstEntryReportsTheDetectionWithTheVerifiedConfidence) {
  Tracker t;
  RecordingCallbacks cb;
  cb.filterConf = 777;
  ASSERT_EQ(HWT_OK, t.frame({makeFace(5, 9, 120, 130, 90, 10, 3)}, cb));
  const HoldHistoryEntry &first = t.handle->pHoldTable[0].pHistory[0];
  HWTDtResult expected = first.dtResult;
  // Conf is the one field allowed to differ. Comparing the bytes of the whole record also catches
  // a change in a field that is not named here.
  expected.Conf = 777;
  EXPECT_EQ(0, memcmp(&expected, &first.outputResult, sizeof expected));
  EXPECT_EQ(639, first.dtResult.Conf);
  EXPECT_EQ(1, first.verifiedResult.IsHWResult);
  EXPECT_EQ(777, first.verifiedResult.nConf_SW_FP);
}

TEST(NewTracks, AFullTablePassesOverLaterFacesWithoutTracingThem) {
  TraceCapture trace;
  // Three slots, two of them taken by the first frame, leave room for just one of the three later
  // faces.
  Tracker t(3);
  RecordingCallbacks cb;
  ASSERT_EQ(HWT_OK,
            t.frame({makeFace(0, 9, 100, 100), makeFace(1, 9, 400, 100)}, cb));
  trace.clear();
  cb.filterCalls.clear();
  // Both tracks are held; three faces elsewhere compete for one free slot.
  ASSERT_EQ(HWT_OK,
            t.frame({makeFace(2, 9, 1000, 100), makeFace(3, 9, 1300, 100),
                     makeFace(4, 9, 1600, 100)},
                    cb));
  EXPECT_EQ(3u, t.tracks().size());
  EXPECT_EQ(3u, cb.filterCalls.size()) << "two re-checks and one new face";
  // A single block, for face 0, shows that faces 1 and 2 of this frame left no line at all once
  // the table was full.
  EXPECT_EQ((std::vector<std::string>{
                "<RESULTINFO NewNo=\"0\">\n", "<FPFILTER>\n", "</FPFILTER>\n",
                "NEW      ->No  0 \n", "</RESULTINFO>\n"}),
            trace.textsWithTag("addNewHoldInfo"));
}

TEST(NewTracks, ASupplementaryFaceBelowTheThresholdStillStartsATrack) {
  Tracker t;
  RecordingCallbacks cb;
  cb.withDetector = true;
  // 300 is far below the 640 asked of hardware faces, yet the track starts, because a face from
  // this detector does not go through the filter. Its Conf is therefore reported as invalid.
  cb.swFaces = {makeFace(8, 300, 500, 500)};
  ASSERT_EQ(HWT_OK, t.frame({}, cb));
  const HWTTrackResult r = t.tracks().at(0);
  EXPECT_EQ(HWT_STATUS_DELAY, r.Status);
  EXPECT_EQ(1, r.TrackID);
  EXPECT_EQ(HWT_INVALID_VALUE, r.Conf);
  EXPECT_EQ(DET_TYPE_HWNG_SWOK, r.DetType);
  EXPECT_TRUE(cb.filterCalls.empty());
}

TEST(NewTracks, NewNoCountsUnlinkedFacesWhileNewNamesTheFaceIndex) {
  TraceCapture trace;
  Tracker t;
  RecordingCallbacks cb;
  ASSERT_EQ(HWT_OK,
            t.frame({makeFace(0, 9, 100, 100), makeFace(2, 9, 700, 100)}, cb));
  trace.clear();
  ASSERT_EQ(HWT_OK,
            t.frame({makeFace(0, 9, 100, 100), makeFace(1, 9, 400, 100),
                     makeFace(2, 9, 700, 100), makeFace(3, 9, 1000, 100)},
                    cb));
  // Faces 0 and 2 continue their tracks, leaving 1 and 3 unlinked. NewNo counts these as 0 and 1,
  // while the NEW lines give their places in the input, 1 and 3.
  std::vector<std::string> numbering;
  for (const std::string &line : trace.textsWithTag("addNewHoldInfo")) {
    if (line.find("NewNo") != std::string::npos ||
        line.find("NEW") != std::string::npos) {
      numbering.push_back(line);
    }
  }
  EXPECT_EQ((std::vector<std::string>{
                "<RESULTINFO NewNo=\"0\">\n", "NEW      ->No  1 \n",
                "<RESULTINFO NewNo=\"1\">\n", "NEW      ->No  3 \n"}),
            numbering);
}

} // namespace
