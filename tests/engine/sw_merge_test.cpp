/*
 * Tests how faces reported by a supplementary detector callback are merged into the face list that
 * a frame builds from the hardware detections. The Merge fixture fills the handle's detect table,
 * lets buildFaceList and then mergeSupplementaryFaces work on it, and the tests read the resulting
 * list and the handle's count. ScriptedDetector plays the callback: it hands out prepared faces,
 * can claim another count or none, and records how many free slots it was offered. The last two
 * tests run whole frames through HWTracker_Execute, where the raised count outlives the frame.
 */
#include <gtest/gtest.h>

#include <vector>

#include "frame.h"
#include "hwtracker.h"
#include "records.h"
#include "trace_capture.h"
#include "tracker_fixture.h"

namespace {

// A detector that reports a scripted count and faces.
struct ScriptedDetector {
  std::vector<HWTInputFace> faces;
  int32_t count = -1000; // -1000: report faces.size()
  // False leaves *count as the merge set it before the call.
  bool storesCount = true;
  // Stays -1 until the detector is called; 0 is a real offer, made when the list is full.
  int32_t offeredSlots = -1;

  // Static to fit the callback's function pointer; the object comes back through userData.
  static void detect(int32_t *count, HWTInputFace *out, int32_t freeSlots,
                     void *userData) {
    auto *self = static_cast<ScriptedDetector *>(userData);
    self->offeredSlots = freeSlots;
    // Bounded by HWT_MAX_FACES and not by freeSlots, so a test can deliver more than it was
    // offered. The merge must therefore pass a buffer of that full size even when no slot is free.
    for (size_t i = 0; i < self->faces.size() && i < HWT_MAX_FACES; ++i) {
      out[i] = self->faces[i];
    }
    if (self->storesCount) {
      *count = self->count == -1000 ? static_cast<int32_t>(self->faces.size())
                                    : self->count;
    }
  }
};

class Merge : public ::testing::Test {
protected:
  void SetUp() override {
    handle = HWTracker_CreateHandle(HWT_MAX_FACES);
    // The filter pointer in the middle stays null; the merge is tested with the detector alone.
    callbacks = {&detector, nullptr, &ScriptedDetector::detect};
  }
  void TearDown() override { HWTracker_DeleteHandle(handle); }

  // Builds the face list from hardware faces (tracker confidences stored
  // as given) and merges the detector's faces into it.
  void merge(const std::vector<HWTInputFace> &hardware) {
    // Needs at most HWT_MAX_FACES faces, the capacity of the handle, because the table is written
    // directly.
    handle->nDetectCount = static_cast<int32_t>(hardware.size());
    for (size_t i = 0; i < hardware.size(); ++i) {
      handle->pDetectTable[i] = hardware[i];
    }
    // The list has to exist first: the merge searches its hardware faces for partners and appends
    // behind them.
    hwt::buildFaceList(*handle, frame);
    hwt::mergeSupplementaryFaces(*handle, callbacks, frame);
  }

  HWTRHandle *handle = nullptr;
  ScriptedDetector detector;
  HWTCallbacks callbacks{};
  hwt::FrameState frame{};
};

TEST_F(Merge, WithNoHardwareFaceEverySupplementaryFaceIsAppended) {
  for (int32_t i = 0; i < HWT_MAX_FACES; ++i) {
    // Centers 300 apart keep the faces clear of each other, and ids and confidences that rise with
    // the index expose a swapped record.
    detector.faces.push_back(makeFace(100 + i, 500 + i, 300 * i, 0));
  }
  merge({});
  EXPECT_EQ(HWT_MAX_FACES, detector.offeredSlots);
  ASSERT_EQ(HWT_MAX_FACES, frame.nCurFaces);
  EXPECT_EQ(HWT_MAX_FACES, handle->nDetectCount);
  for (int32_t i = 0; i < HWT_MAX_FACES; ++i) {
    const HWTDtResult &face = frame.curFaces[i];
    EXPECT_EQ(100 + i, face.FaceID);
    EXPECT_EQ(500 + i, face.Conf);
    EXPECT_EQ(0, face.IsHWResult);
    // There is no hardware source, so this id stays -1, while the detector's id and confidence go
    // into the two IM fields. No filter has run, so the FP confidence is -1 too.
    EXPECT_EQ(-1, face.nDstID_HW);
    EXPECT_EQ(100 + i, face.nDstID_IM);
    EXPECT_EQ(500 + i, face.nConf_SW_IM);
    EXPECT_EQ(-1, face.nConf_SW_FP);
  }
}

TEST_F(Merge, AnAppendedFaceIsNoPartnerForALaterSupplementaryFace) {
  // Both on the same spot, and no hardware face: only hardware faces are
  // partners, so the second is appended too.
  detector.faces = {makeFace(60, 700, 400, 400), makeFace(61, 710, 400, 400)};
  merge({});
  ASSERT_EQ(2, frame.nCurFaces);
  EXPECT_EQ(2, handle->nDetectCount);
  EXPECT_EQ(60, frame.curFaces[0].nDstID_IM);
  EXPECT_EQ(61, frame.curFaces[1].nDstID_IM);
  EXPECT_EQ(710, frame.curFaces[1].nConf_SW_IM);
  EXPECT_EQ(0, frame.curFaces[1].IsHWResult);
}

TEST_F(Merge, ASupplementaryFaceMarksOnlyTheFirstHardwarePartner) {
  // At x 105 the face lies 5 away from both hardware faces at 100 and 110. Either would qualify,
  // and the earlier one in the list, index 1, is marked.
  detector.faces = {makeFace(50, 700, 105, 0)};
  merge({makeFace(7, 600, 2000, 0), makeFace(3, 600, 100, 0),
         makeFace(4, 600, 110, 0)});
  ASSERT_EQ(3, frame.nCurFaces);
  EXPECT_EQ(-1, frame.curFaces[0].nDstID_IM);
  EXPECT_EQ(50, frame.curFaces[1].nDstID_IM);
  EXPECT_EQ(700, frame.curFaces[1].nConf_SW_IM);
  EXPECT_EQ(-1, frame.curFaces[2].nDstID_IM);
  // The hardware face keeps everything else of its own.
  EXPECT_EQ(3, frame.curFaces[1].nDstID_HW);
  EXPECT_EQ(600, frame.curFaces[1].Conf);
  EXPECT_EQ(100, frame.curFaces[1].CenterX);
  EXPECT_EQ(1, frame.curFaces[1].IsHWResult);
}

TEST_F(Merge, TheLastSupplementaryFaceToFindAPartnerWins) {
  // Both overlap the one hardware face. A partner that is already marked is not skipped, so 51 and
  // 710 overwrite 50 and 700 although the first face lay closer.
  detector.faces = {makeFace(50, 700, 0, 0), makeFace(51, 710, 5, 0)};
  merge({makeFace(0, 600, 0, 0)});
  ASSERT_EQ(1, frame.nCurFaces);
  EXPECT_EQ(51, frame.curFaces[0].nDstID_IM);
  EXPECT_EQ(710, frame.curFaces[0].nConf_SW_IM);
}

TEST_F(Merge, AFaceThatFailsEitherTestIsAppendedAsAFaceOfItsOwn) {
  // Turned by 90 degrees, and overlapping by exactly half.
  detector.faces = {makeFace(60, 700, 0, 0, 100, 90),
                    makeFace(61, 710, 550, 0)};
  // Face 60 sits exactly on hardware face 0, so only its angle rules it out. Face 61 is 50 off
  // hardware face 1 with the same angle, so only the overlap does: it has to exceed half.
  merge({makeFace(0, 600, 0, 0), makeFace(1, 600, 500, 0)});
  ASSERT_EQ(4, frame.nCurFaces);
  EXPECT_EQ(60, frame.curFaces[2].FaceID);
  EXPECT_EQ(90, frame.curFaces[2].Angle);
  EXPECT_EQ(61, frame.curFaces[3].FaceID);
  EXPECT_EQ(-1, frame.curFaces[0].nDstID_IM);
  EXPECT_EQ(-1, frame.curFaces[1].nDstID_IM);
}

TEST_F(Merge, TheListNeverGrowsBeyond35Faces) {
  std::vector<HWTInputFace> hardware;
  for (int32_t i = 0; i < 34; ++i) {
    hardware.push_back(makeFace(i, 600, 300 * i, 0));
  }
  // One slot is left. No face at y 5000 finds a partner, so 70 takes index 34 and the other two
  // are dropped.
  detector.faces = {makeFace(70, 700, 0, 5000), makeFace(71, 700, 300, 5000),
                    makeFace(72, 700, 600, 5000)};
  merge(hardware);
  EXPECT_EQ(35, frame.nCurFaces);
  EXPECT_EQ(35, handle->nDetectCount);
  EXPECT_EQ(70, frame.curFaces[34].FaceID);
}

TEST_F(Merge, AnOverreportingDetectorIsReadNoFurtherThanItsBuffer) {
  // 35 hardware faces leave no free slot; the detector reports anyway and
  // claims more than its buffer holds. Its faces can only mark partners.
  std::vector<HWTInputFace> hardware;
  for (int32_t i = 0; i < 35; ++i) {
    hardware.push_back(makeFace(i, 600, 300 * i, 0));
  }
  for (int32_t i = 0; i < 35; ++i) {
    // Only face 134 shares its spot with a hardware face. It is the last of the 35, so its mark
    // shows that the whole buffer was read although no slot was offered.
    detector.faces.push_back(
        makeFace(100 + i, 700, 300 * i, i < 34 ? 5000 : 0));
  }
  detector.count = 1000;
  merge(hardware);
  EXPECT_EQ(0, detector.offeredSlots);
  EXPECT_EQ(35, frame.nCurFaces);
  EXPECT_EQ(134, frame.curFaces[34].nDstID_IM);
}

TEST_F(Merge, ASurplusFaceIsStillAppendedWhileTheListHasRoom) {
  std::vector<HWTInputFace> hardware;
  for (int32_t i = 0; i < 33; ++i) {
    hardware.push_back(makeFace(i, 600, 300 * i, 0));
  }
  // Two free slots; four faces: two mark partners, two are appended.
  detector.faces = {makeFace(80, 700, 0, 0), makeFace(81, 700, 300, 0),
                    makeFace(82, 700, 0, 9000), makeFace(83, 700, 300, 9000)};
  merge(hardware);
  // The offer is computed before the detector runs: 35 - 33 = 2. Faces 80 and 81 use no slot, so
  // 82 and 83 still fit at 33 and 34.
  EXPECT_EQ(2, detector.offeredSlots);
  ASSERT_EQ(35, frame.nCurFaces);
  EXPECT_EQ(82, frame.curFaces[33].FaceID);
  EXPECT_EQ(83, frame.curFaces[34].FaceID);
}

TEST_F(Merge, ANegativeOrMissingCountMeansNoFaces) {
  detector.faces = {makeFace(90, 700, 0, 0)};
  detector.count = -5;
  merge({});
  EXPECT_EQ(0, frame.nCurFaces);
  // The detector now writes a face but no count, so the result rests on the value the merge stored
  // beforehand, which has to mean none.
  detector.storesCount = false;
  merge({});
  EXPECT_EQ(0, frame.nCurFaces);
}

TEST(MergeInFrames, TheRaisedCountStaysUntilSetAndNeverReadsPastTheTable) {
  TraceCapture trace;
  Tracker t(3);
  RecordingCallbacks cb;
  cb.withDetector = true;
  // Neither face overlaps a hardware face at 0, 300 or 600, so both are appended and the count
  // rises from 3 to 5.
  cb.swFaces = {makeFace(20, 800, 1000, 0), makeFace(21, 800, 1300, 0)};
  const HWTInputFace faces[3] = {makeFace(0, 9, 0, 0), makeFace(1, 9, 300, 0),
                                 makeFace(2, 9, 600, 0)};
  ASSERT_EQ(HWT_OK, HWTracker_SetAllDetectResult(t.handle, 3, faces));
  const HWTCallbacks record = cb.record();
  ASSERT_EQ(HWT_OK,
            HWTracker_Execute(t.handle, t.results, 0, 0, 0, 0, &record));
  EXPECT_EQ(5, t.handle->nDetectCount);
  // The count cannot index past the table...
  EXPECT_EQ(HWT_ERR_PARAM, HWTracker_SetDetectResult(t.handle, 3, &faces[0]));
  // ...and a frame run on it reads only the table's three records.
  trace.clear();
  // The callbacks still refer to cb, so the second frame's detector reports nothing and the count
  // falls back to 3.
  cb.swFaces.clear();
  ASSERT_EQ(HWT_OK,
            HWTracker_Execute(t.handle, t.results, 0, 0, 0, 0, &record));
  EXPECT_EQ("<HWFaceNum>5</HWFaceNum>\n",
            trace.textsWithTag("HWTracker_Execute").at(1));
  EXPECT_EQ(3, t.handle->nDetectCount);
  // Both offers are 35 - 3 = 32; a second frame that took five records would have offered 30.
  EXPECT_EQ((std::vector<int32_t>{32, 32}), cb.detectorFreeSlots);
}

TEST(MergeInFrames, WithoutADetectorTheFaceListKeepsTheHardwareFaces) {
  Tracker t;
  RecordingCallbacks cb; // filter only
  ASSERT_EQ(HWT_OK,
            t.frame({makeFace(7, 9, 0, 0), makeFace(3, 9, 500, 0)}, cb));
  EXPECT_EQ(2, t.handle->nDetectCount);
  const auto tracks = t.tracks();
  ASSERT_EQ(2u, tracks.size());
  // The order of the input, 7 before 3, is kept and not sorted by id.
  EXPECT_EQ(7, tracks[0].nDstID_HW);
  EXPECT_EQ(3, tracks[1].nDstID_HW);
  EXPECT_EQ(-1, tracks[0].nDstID_IM);
}

} // namespace
