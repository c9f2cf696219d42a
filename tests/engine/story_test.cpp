/*
 * Follows tracks over their whole life and compares complete records and complete traces, so that
 * a change in any step shows up. Within a test the frames share one tracker, and the counters and
 * identifiers expected later depend on the frames before, so their order cannot be changed. The
 * tests cover the life of one face, the trace of a single frame, each table capacity, and trace
 * switches thrown in the middle of a frame.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "hwtracker.h"
#include "trace_capture.h"
#include "tracker_fixture.h"

namespace {

constexpr int32_t X = HWT_INVALID_VALUE;

// The nineteen fields in record order, for compact expectations.
std::vector<int32_t> fields(const HWTTrackResult &r) {
  // Reads the record as a plain run of int32_t values. This holds only while nDtFaceID is the
  // first member and each member is an int32_t; a field added to the record lengthens the vector
  // and breaks the expected rows below.
  const int32_t *begin = &r.nDtFaceID;
  return std::vector<int32_t>(begin, begin + sizeof r / sizeof(int32_t));
}

// A filter that gives detections 900 and rejects every re-checked held face.
RecordingCallbacks strictRecheck() {
  RecordingCallbacks cb;
  cb.confFor = [](const HWTInputFace &, int32_t recheck) {
    return recheck ? 0 : 900;
  };
  return cb;
}

// The table covers nine frames, four with the face and five without, and a tenth frame then finds
// the tracker empty. Continue grows while the face is seen and drops to 0 at the first miss,
// whereas History counts on through both phases.
TEST(Story, OneFaceAppearsIsConfirmedIsLostAndExpires) {
  Tracker t;
  RecordingCallbacks cb = strictRecheck();
  using R = std::vector<int32_t>;
  // nDtFaceID, HW, IM, TrackID, DtConf, VerifiedConf, FP, IM conf, Conf,
  // Status, Hold, Continue, History, Pose, Angle, Size, X, Y, DetType
  const struct {
    // When false, the frame is run without faces and x is not used.
    bool faceSeen;
    int32_t x;
    R record;
  } frames[] = {
      // Founded: the detection with the filter's confidence.
      {true,
       200,
       {0, 0, -1, 1, 639, 900, -1, -1, 900, 1, 0, 1, 1, 0, 0, 100, 200, 200,
        2}},
      // Good faces add 2: 3, then 5 > 4 leaves DELAY.
      {true,
       210,
       {0, 0, -1, 1, 639, 900, 900, -1, 900, 1, 0, 3, 2, 0, 0, 100, 210, 200,
        2}},
      {true,
       220,
       {0, 0, -1, 1, 639, 900, 900, -1, 900, 2, 0, 5, 3, 0, 0, 100, 220, 200,
        2}},
      // Odd History: taken unfiltered, a plain face adds 1.
      {true,
       230,
       {0, 0, -1, 1, 639, 639, -1, -1, 639, 2, 0, 6, 4, 0, 0, 100, 230, 200,
        2}},
      // Missed: held at its last position, 3 more Hold each frame.
      {false,
       0,
       {X, 0, -1, 1, X, X, -1, -1, 0, 3, 3, 0, 5, 0, 0, 100, 230, 200, 2}},
      {false,
       0,
       {X, 0, -1, 1, X, X, -1, -1, 0, 3, 6, 0, 6, 0, 0, 100, 230, 200, 2}},
      {false,
       0,
       {X, 0, -1, 1, X, X, -1, -1, 0, 3, 9, 0, 7, 0, 0, 100, 230, 200, 2}},
      {false,
       0,
       {X, 0, -1, 1, X, X, -1, -1, 0, 3, 12, 0, 8, 0, 0, 100, 230, 200, 2}},
      // Hold reaches 15: reported a last time, then removed.
      {false,
       0,
       {X, 0, -1, 1, X, X, -1, -1, 0, 3, 15, 0, 9, 0, 0, 100, 230, 200, 2}},
  };
  int frameNo = 0;
  // In the held rows the fields of the current detection (nDtFaceID, DtConf, VerifiedConf) are
  // invalid, while the hardware source, the position and DetType still come from the last face
  // seen. Hold runs 3, 6, 9, 12, 15, so the limit of 15 is reached in the fifth missed frame.
  for (const auto &f : frames) {
    ++frameNo;
    std::vector<HWTInputFace> faces;
    if (f.faceSeen) {
      faces.push_back(makeFace(0, 9, f.x, 200));
    }
    ASSERT_EQ(HWT_OK, t.frame(faces, cb));
    const auto tracks = t.tracks();
    ASSERT_EQ(1u, tracks.size()) << "frame " << frameNo;
    EXPECT_EQ(f.record, fields(tracks[0])) << "frame " << frameNo;
  }
  ASSERT_EQ(HWT_OK, t.frame({}, cb));
  EXPECT_TRUE(t.tracks().empty());
}

TEST(Story, OneFrameTracesEveryStepInOrder) {
  TraceCapture trace;
  Tracker t;
  RecordingCallbacks cb = strictRecheck();
  ASSERT_EQ(HWT_OK, t.frame({makeFace(0, 9, 200, 200)}, cb));
  // The first frame only founds track 1; its lines are dropped so that the list below starts with
  // the second frame, which updates one track and founds another.
  trace.clear();
  ASSERT_EQ(HWT_OK,
            t.frame({makeFace(0, 9, 210, 200), makeFace(1, 9, 600, 200)}, cb));
  // The order is that of the work: link, update, add, write, delete. For track 2 the RESULT line
  // shows 900 as nConf_SW_FP, taken from the verification, while the closing table shows -1,
  // because the entry that founds a track reports the plain detection there.
  const std::vector<std::string> expected = {
      "HWTracker_Execute|<HWTRACKER>\n",
      "HWTracker_Execute|<HWFaceNum>2</HWFaceNum>\n",
      "HWTracker_Execute|<HWTRACKERConfig DelayCount=\"2\" "
      "HoldCount=\"15\"/>\n",
      "linkHoldInfo|-----cur-----\n",
      "linkHoldInfo|<HWDtResult>\n",
      "linkHoldInfo|No  0,( 210, 200),Sz 100\n",
      "linkHoldInfo|<HWFACE No=\"0\" Conf=\"639\" Pose=\"0\" Angle=\"0\" "
      "Size=\"100\" CenterX=\"210\" CenterY=\"200\" IsHWResult=\"1\"/>\n",
      "linkHoldInfo|No  1,( 600, 200),Sz 100\n",
      "linkHoldInfo|<HWFACE No=\"1\" Conf=\"639\" Pose=\"0\" Angle=\"0\" "
      "Size=\"100\" CenterX=\"600\" CenterY=\"200\" IsHWResult=\"1\"/>\n",
      "linkHoldInfo|</HWDtResult>\n",
      "linkHoldInfo|-----prev-----\n",
      "linkHoldInfo|No  0,( 200, 200),Sz 100\n",
      "linkHoldInfo|--------------\n",
      "updateHoldInfo|<RESULTINFO UpdateNo=\"0\">\n",
      "updateHoldInfo|<FPFILTER>\n",
      "verifyDtResult|Device=-1, face=0, diff=1 conf=900, "
      "min_thresh_to_accept=640",
      "verifyDtResult|<FPFILTER_RESULT>TRUE</FPFILTER_RESULT>\n",
      "updateHoldInfo|</FPFILTER>\n",
      "UpdateHold|Device=-1, face_angle=0, fce_conf=900, goodFaceThreshold=680",
      "log_printf_HoldInfo|<RESULT TrackID=\"1\" Continue=\"3\" Hold=\"0\" "
      "History=\"2\" CenterX=\"210\" CenterY=\"200\" Size=\"100\" Angle=\"0\" "
      "Pose=\"0\" Conf=\"900\" Status=\"DELAY\" nDstID_HW=\"0\" "
      "nDstID_IM=\"-1\" nConf_SW_FP=\"900\" nConf_SW_IM=\"-1\" "
      "DetType=\"DET_TYPE_HWOK_SWNG\" />\n",
      "updateHoldInfo|</RESULTINFO>\n",
      "updateHoldInfo|UPD No  1->No  0 \n",
      "addNewHoldInfo|<RESULTINFO NewNo=\"0\">\n",
      "addNewHoldInfo|<FPFILTER>\n",
      "verifyDtResult|Device=-1, face=0, diff=1 conf=900, "
      "min_thresh_to_accept=640",
      "verifyDtResult|<FPFILTER_RESULT>TRUE</FPFILTER_RESULT>\n",
      "addNewHoldInfo|</FPFILTER>\n",
      "log_printf_HoldInfo|<RESULT TrackID=\"2\" Continue=\"1\" Hold=\"0\" "
      "History=\"1\" CenterX=\"600\" CenterY=\"200\" Size=\"100\" Angle=\"0\" "
      "Pose=\"0\" Conf=\"900\" Status=\"DELAY\" nDstID_HW=\"1\" "
      "nDstID_IM=\"-1\" nConf_SW_FP=\"900\" nConf_SW_IM=\"-1\" "
      "DetType=\"DET_TYPE_HWOK_SWNG\" />\n",
      "addNewHoldInfo|NEW      ->No  1 \n",
      "addNewHoldInfo|</RESULTINFO>\n",
      "writeTrackResults|ID   1,( 210, 200),Sz 100,Cfd 900,Dly   3,Hst   2,"
      "Hld   0,DELAY,0,-1,900,-1,DET_TYPE_HWOK_SWNG\n",
      "writeTrackResults|ID   2,( 600, 200),Sz 100,Cfd 900,Dly   1,Hst   1,"
      "Hld   0,DELAY,1,-1,-1,-1,DET_TYPE_HWOK_SWNG\n",
      "writeTrackResults|******************************\n",
      "deleteHoldInfo|",
      "deleteHoldInfo|",
      "HWTracker_Execute|<ValidFaceNum>2</ValidFaceNum>\n",
      "HWTracker_Execute|</HWTRACKER>\n",
  };
  // Comparing the whole list makes a missing, an additional or a moved line fail, not just a
  // changed text.
  EXPECT_EQ(expected, trace.tagged());
  for (const TraceLine &line : trace.lines) {
    EXPECT_EQ(6, line.module) << line.text;
    EXPECT_EQ(3, line.level) << line.text;
  }
}

TEST(Story, EveryCapacityFromOneTo35TracksAsManyFacesAsItHolds) {
  for (int32_t capacity = 1; capacity <= HWT_MAX_FACES; ++capacity) {
    Tracker t(capacity);
    RecordingCallbacks cb;
    std::vector<HWTInputFace> faces;
    for (int32_t i = 0; i < capacity; ++i) {
      // A spacing of 300 keeps faces of size 100 clear of each other, so none is suppressed or
      // linked to a neighbour's track.
      faces.push_back(makeFace(i, 9, 300 * i, 0));
    }
    // Each frame moves the faces by 10, little enough for each to continue its own track. After
    // four frames CenterY is 40 and the tracks have left DELAY.
    for (int frame = 0; frame < 4; ++frame) {
      for (HWTInputFace &face : faces) {
        face.CenterY += 10;
      }
      ASSERT_EQ(HWT_OK, t.frame(faces, cb)) << capacity;
    }
    const auto tracks = t.tracks();
    ASSERT_EQ(static_cast<size_t>(capacity), tracks.size());
    for (int32_t i = 0; i < capacity; ++i) {
      // Slots and identifiers follow the order of the faces in the first frame, and neither
      // changes while all faces stay linked.
      EXPECT_EQ(i + 1, tracks[static_cast<size_t>(i)].TrackID) << capacity;
      EXPECT_EQ(HWT_STATUS_CONSIST, tracks[static_cast<size_t>(i)].Status);
      EXPECT_EQ(40, tracks[static_cast<size_t>(i)].CenterY);
    }
  }
}

// Either switch takes effect at the next line: one thrown by the filter
// in the middle of a track's update, and the logger switching itself off.
TEST(Story, ATraceSwitchTakesEffectAtTheNextLine) {
  TraceCapture trace;
  Tracker t;
  RecordingCallbacks cb;
  ASSERT_EQ(HWT_OK, t.frame({makeFace(0, 9, 200, 200)}, cb));

  cb.confFor = [](const HWTInputFace &, int32_t) {
    // The filter runs between the opening and the closing FPFILTER lines, so the opening line is
    // the last to appear.
    g_imgLogModuleMask = 0;
    return 900;
  };
  trace.clear();
  ASSERT_EQ(HWT_OK, t.frame({makeFace(0, 9, 210, 200)}, cb));
  ASSERT_FALSE(trace.lines.empty());
  EXPECT_EQ("updateHoldInfo|<FPFILTER>\n", trace.tagged().back());

  cb.confFor = [](const HWTInputFace &, int32_t) {
    // Tracing is still off from the previous step when this frame begins. The lines before the
    // filter call are therefore absent, and the capture starts with the verification that follows
    // it.
    g_imgLogModuleMask = 1;
    return 900;
  };
  trace.clear();
  ASSERT_EQ(HWT_OK, t.frame({makeFace(0, 9, 220, 200)}, cb));
  const std::vector<std::string> lines = trace.tagged();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ("verifyDtResult|Device=-1, face=0, diff=1 conf=900, "
            "min_thresh_to_accept=640",
            lines[0]);
  EXPECT_EQ("updateHoldInfo|</FPFILTER>\n", lines[2]);
  EXPECT_EQ("HWTracker_Execute|</HWTRACKER>\n", lines.back());

  cb.confFor = nullptr;
  // The hook switches tracing off while the logger is still delivering a line. That line is kept
  // and must be the last, and the frame itself still has to finish with HWT_OK.
  trace.onLine = [](const TraceLine &line) {
    if (line.text == "</FPFILTER>\n") {
      corvix_dbg_set_enabled(0);
    }
  };
  trace.clear();
  ASSERT_EQ(HWT_OK, t.frame({makeFace(0, 9, 230, 200)}, cb));
  ASSERT_FALSE(trace.lines.empty());
  EXPECT_EQ("updateHoldInfo|</FPFILTER>\n", trace.tagged().back());
}

} // namespace
