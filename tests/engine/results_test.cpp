/*
 * Checks how overlapping tracks are thinned out and how the surviving table becomes result records
 * and trace lines. The suppression tests fill the hold table by hand and call the suppression step
 * alone, so slot order, history and status are fully controlled. A parameterized test runs the
 * fast and the literal suppression on identical random tables and compares the statuses. The
 * remaining tests run whole frames through a tracker, where each frame depends on the state left
 * by the one before.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>

#include "frame.h"
#include "hwtracker.h"
#include "records.h"
#include "trace_capture.h"
#include "tracker_fixture.h"

namespace {

class Suppression : public ::testing::Test {
protected:
  void SetUp() override { handle = HWTracker_CreateHandle(HWT_MAX_FACES); }
  void TearDown() override { HWTracker_DeleteHandle(handle); }

  // A live track whose latest entry reports a size-100 face at x.
  void addTrack(int32_t x, int32_t history,
                int32_t status = HWT_STATUS_CONSIST) {
    // Slots are filled in call order, which matters because ties in history are settled by slot
    // position. The table has HWT_MAX_FACES slots and nothing here checks for more.
    HoldInfo &slot = handle->pHoldTable[handle->nTrackCount++];
    slot.Status = status;
    slot.History = history;
    HWTDtResult &reported = hwt::latestEntry(slot).outputResult;
    reported.CenterX = x;
    reported.CenterY = 0;
    reported.Size = 100;
  }

  // Lists the statuses in slot order, so an expectation lines up with the addTrack calls above it.
  std::vector<int32_t> statuses() const {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < handle->nTrackCount; ++i) {
      out.push_back(handle->pHoldTable[i].Status);
    }
    return out;
  }

  HWTRHandle *handle = nullptr;
};

constexpr int32_t C = HWT_STATUS_CONSIST;
constexpr int32_t I = HWT_STATUS_INVALID;
constexpr int32_t D = HWT_STATUS_DELAY;

TEST_F(Suppression, TheTrackWithLessHistoryLoses) {
  addTrack(0, 7);
  addTrack(10, 3);
  // This track has the shortest history of the three but overlaps neither of the others, so it
  // stays: history is compared only within an overlapping pair.
  addTrack(500, 2);
  hwt::suppressDuplicateTracks(*handle);
  EXPECT_EQ((std::vector<int32_t>{C, I, C}), statuses());
}

TEST_F(Suppression, OnEqualHistoryTheLaterSlotLoses) {
  addTrack(0, 3);
  addTrack(10, 3);
  hwt::suppressDuplicateTracks(*handle);
  EXPECT_EQ((std::vector<int32_t>{C, I}), statuses());
}

TEST_F(Suppression, AnEarlierSlotWithLessHistoryLoses) {
  addTrack(0, 2);
  // The longer history wins whatever the slot order; position decides only when the histories are
  // equal.
  addTrack(10, 5);
  hwt::suppressDuplicateTracks(*handle);
  EXPECT_EQ((std::vector<int32_t>{I, C}), statuses());
}

TEST_F(Suppression, AMarkedTrackTakesNoPartInLaterPairs) {
  // A overlaps B, B overlaps C, A does not overlap C: only B is marked.
  addTrack(0, 5);
  // Squares of size 100 overlap at a distance of 40 but not at 80. The first track marks this one
  // (5 against 4), which then no longer counts against the third, although 4 would have beaten 3.
  addTrack(40, 4);
  addTrack(80, 3);
  hwt::suppressDuplicateTracks(*handle);
  EXPECT_EQ((std::vector<int32_t>{C, I, C}), statuses());
}

TEST_F(Suppression, OfThreeMutuallyOverlappingTracksTheEarliestStays) {
  // A track in DELAY takes part like a confirmed one and keeps its status when it wins.
  addTrack(0, 3, D);
  addTrack(5, 3);
  addTrack(10, 3);
  hwt::suppressDuplicateTracks(*handle);
  EXPECT_EQ((std::vector<int32_t>{D, I, I}), statuses());
}

TEST_F(Suppression, AnInvalidSlotSuppressesNothing) {
  // A history of 9 would win the pair, but a slot that is already INVALID is left out of the
  // comparison.
  addTrack(0, 9, I);
  addTrack(10, 1);
  hwt::suppressDuplicateTracks(*handle);
  EXPECT_EQ((std::vector<int32_t>{I, C}), statuses());
}

// Suppression among many tracks, with the squares tested in lanes, against
// every pair in turn, on scenes of many overlaps, of the lanes' 16-bit
// edge and of values from anywhere.
struct SuppressionScene {
  // Also steers the test: a name starting with 't' replaces the drawn centres by a fixed grid and
  // skips the check on the number of suppressed tracks. Renaming a scene can therefore change what
  // it covers.
  const char *name;
  int32_t tracks;
  int32_t centreLow, centreHigh;
  int32_t sizeLow, sizeHigh;
  int32_t historyMost; // small: many ties
  bool negate;         // centres of either sign
};

// The edge scene puts centres on both sides of 32767, the largest signed 16-bit value, and the
// huge squares have sizes that do not fit into 16 bits at all. The last scene draws from the full
// 32-bit range, where sums and differences of coordinates can leave that range too.
const SuppressionScene kSuppressionScenes[] = {
    {"crowd", 35, 0, 400, 60, 140, 3, false},
    {"all in one place", HWT_MAX_FACES, 100, 104, 100, 100, 2, false},
    {"spread out", 24, 0, 2000, 90, 110, 40, false},
    {"touching edges", 32, 0, 4, 100, 100, 5, false},
    {"at the lanes' edge", HWT_MAX_FACES, 32600, 32900, 60, 400, 3, true},
    {"huge squares", 20, -40000, 40000, 60000, 140000, 3, false},
    {"nine tracks", 9, 0, 300, 80, 120, 2, false},
    {"anywhere", HWT_MAX_FACES, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX,
     1000, false},
};

class SuppressionInLanes : public testing::TestWithParam<SuppressionScene> {};

TEST_P(SuppressionInLanes, EqualsEveryPairInTurn) {
  const SuppressionScene &scene = GetParam();
  // The fixed seed repeats the same draws in each run with the same standard library, so a
  // reported round and track can be found again.
  std::mt19937 random(23);
  const auto draw = [&random](int32_t low, int32_t high) {
    return std::uniform_int_distribution<int32_t>(low, high)(random);
  };
  // Both tables receive the same values, so a difference in status can come only from the two
  // suppression functions.
  HWTRHandle *fast = HWTracker_CreateHandle(HWT_MAX_FACES);
  HWTRHandle *literal = HWTracker_CreateHandle(HWT_MAX_FACES);
  int32_t suppressed = 0;
  for (int32_t round = 0; round < 40; ++round) {
    for (HWTRHandle *handle : {fast, literal}) {
      handle->nTrackCount = scene.tracks;
    }
    for (int32_t i = 0; i < scene.tracks; ++i) {
      // One slot in ten on average starts out INVALID, which also exercises the rule that such a
      // slot suppresses nothing.
      const bool invalidAtStart = draw(0, 9) == 0;
      const int32_t history = draw(0, scene.historyMost);
      int32_t x = draw(scene.centreLow, scene.centreHigh);
      int32_t y = draw(scene.centreLow, scene.centreHigh);
      // Negation needs a range without INT32_MIN, whose negative does not fit into int32_t. The
      // one scene that sets this flag draws centres from 32600 to 32900.
      if (scene.negate) {
        x = draw(0, 1) == 1 ? -x : x;
        y = draw(0, 1) == 1 ? -y : y;
      }
      const int32_t size = draw(scene.sizeLow, scene.sizeHigh);
      for (HWTRHandle *handle : {fast, literal}) {
        HoldInfo &slot = handle->pHoldTable[i];
        // Status is written anew in each round, otherwise the marks of the previous round would
        // carry over and leave ever fewer live tracks to compare.
        slot.Status = invalidAtStart ? I : C;
        slot.History = history;
        HWTDtResult &reported = hwt::latestEntry(slot).outputResult;
        // The grid has eight columns at a spacing of 100, equal to the size, so neighbouring
        // squares meet exactly at their edges. Track 9, for example, lands at (100, 100), right of
        // track 8 and below track 1.
        reported.CenterX = scene.name[0] == 't' ? 100 * (i % 8) : x;
        reported.CenterY = scene.name[0] == 't' ? 100 * (i / 8) : y;
        reported.Size = size;
      }
    }
    hwt::suppressDuplicateTracks(*fast);
    hwt::suppressDuplicateTracksLiteral(*literal);
    for (int32_t i = 0; i < scene.tracks; ++i) {
      ASSERT_EQ(literal->pHoldTable[i].Status, fast->pHoldTable[i].Status)
          << "round " << round << ", track " << i;
      suppressed += fast->pHoldTable[i].Status == I ? 1 : 0;
    }
  }
  // Scenes meant to overlap do: the comparison is not of untouched tables.
  if (scene.centreHigh < 100000 && scene.name[0] != 't') {
    EXPECT_GT(suppressed, 40);
  }
  for (HWTRHandle *handle : {fast, literal}) {
    handle->nTrackCount = 0;
    HWTracker_DeleteHandle(handle);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, SuppressionInLanes, testing::ValuesIn(kSuppressionScenes),
    [](const testing::TestParamInfo<SuppressionScene> &param) {
      // Test names may hold only letters, digits and underscores and must differ within the suite,
      // so "all in one place" becomes all_in_one_place.
      std::string name;
      for (const char *c = param.param.name; *c; ++c) {
        // isalnum is undefined for negative values other than EOF, which a plain char can hold;
        // hence the cast.
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      }
      return name;
    });

TEST(Results, ANewTrackOnTheHeldPositionOfALostTrackIsSuppressed) {
  Tracker t;
  RecordingCallbacks cb;
  // Without a delay the first track is confirmed at once and can be held when its face is lost.
  // One still in DELAY would be dropped after a single further report.
  HWTracker_SetDelayCount(t.handle, 0);
  ASSERT_EQ(HWT_OK, t.frame({makeFace(0, 9, 100, 100)}, cb));
  // Turned by 90 degrees the face cannot continue the track, whose held
  // face the filter then rejects.
  cb.confFor = [](const HWTInputFace &, int32_t recheck) {
    return recheck ? 0 : 900;
  };
  ASSERT_EQ(HWT_OK, t.frame({makeFace(1, 9, 100, 100, 100, 90)}, cb));
  const auto tracks = t.tracks();
  ASSERT_EQ(2u, tracks.size());
  EXPECT_EQ(HWT_STATUS_LOST_HW, tracks[0].Status);
  EXPECT_EQ(HWT_STATUS_INVALID, tracks[1].Status);
  // The new track had already received its identifier when suppression marked it. It loses because
  // its history is 1, while the held track has counted two frames.
  EXPECT_EQ(2, tracks[1].TrackID);
  ASSERT_EQ(HWT_OK, t.frame({}, cb));
  ASSERT_EQ(1u, t.tracks().size());
  EXPECT_EQ(1, t.tracks()[0].TrackID);
}

TEST(Results, RecordsPastTheCountAreZeroAfterEveryFrame) {
  Tracker t;
  RecordingCallbacks cb;
  std::vector<HWTInputFace> five;
  for (int32_t i = 0; i < 5; ++i) {
    five.push_back(makeFace(i, 9, 300 * i, 0));
  }
  ASSERT_EQ(HWT_OK, t.frame(five, cb));
  // Tracks 3 and 4 lose their faces while still in DELAY: reported once
  // more, then removed.
  cb.confFor = [](const HWTInputFace &, int32_t recheck) {
    return recheck ? 0 : 900;
  };
  ASSERT_EQ(HWT_OK, t.frame({five[0], five[1], five[2]}, cb));
  EXPECT_EQ(5u, t.tracks().size());
  // The table shrinks from five records to three here, so records 3 and 4 held data in the
  // previous frame and must have been cleared since.
  ASSERT_EQ(HWT_OK, t.frame({five[0], five[1], five[2]}, cb));
  EXPECT_EQ(3u, t.tracks().size());
  static const HWTTrackResult zero[HWT_MAX_FACES] = {};
  EXPECT_EQ(0, memcmp(zero, t.results->pResults + 3,
                      sizeof(HWTTrackResult) * (HWT_MAX_FACES - 3)));
}

TEST(Results, AFrameWithoutTracksWritesNoRecordButStillItsClosingLine) {
  TraceCapture trace;
  Tracker t;
  ASSERT_EQ(HWT_OK, t.frame({}));
  EXPECT_TRUE(t.tracks().empty());
  static const HWTTrackResult zero[HWT_MAX_FACES] = {};
  EXPECT_EQ(0, memcmp(zero, t.results->pResults, sizeof zero));
  EXPECT_EQ((std::vector<std::string>{"******************************\n"}),
            trace.textsWithTag("writeTrackResults"));
}

TEST(Results, DetTypeTellsWhichDetectorsContributedToTheReportedFace) {
  Tracker t;
  RecordingCallbacks cb;
  cb.withDetector = true;
  // Face 0 confirmed by the supplementary detector, face 1 hardware only,
  // face 2 found by the supplementary detector alone.
  cb.swFaces = {makeFace(10, 800, 100, 100), makeFace(12, 800, 900, 100)};
  ASSERT_EQ(HWT_OK,
            t.frame({makeFace(0, 9, 100, 100), makeFace(1, 9, 500, 100)}, cb));
  const auto tracks = t.tracks();
  ASSERT_EQ(3u, tracks.size());
  EXPECT_EQ(DET_TYPE_HWOK_SWOK, tracks[0].DetType);
  EXPECT_EQ(10, tracks[0].nDstID_IM);
  EXPECT_EQ(800, tracks[0].nConf_SW_IM);
  EXPECT_EQ(DET_TYPE_HWOK_SWNG, tracks[1].DetType);
  EXPECT_EQ(DET_TYPE_HWNG_SWOK, tracks[2].DetType);
  EXPECT_EQ(-1, tracks[2].nDstID_HW);

  // A held face: FaceID -1 but the source fields of the face it came from.
  cb.swFaces.clear();
  cb.filterConf = 0;
  ASSERT_EQ(HWT_OK, t.frame({}, cb));
  EXPECT_EQ(DET_TYPE_HWOK_SWOK, t.tracks()[0].DetType);
}

TEST(Results, TheResultLineMixesTheReportedFaceWithVerificationsSources) {
  TraceCapture trace;
  Tracker t;
  RecordingCallbacks cb;
  HWTracker_SetDelayCount(t.handle, 0);
  // A confirmed track is filtered when its history is even. The second frame meets history 1 and
  // skips the filter; the third meets 2 and stores the 900 expected below. Stopping after two
  // frames would leave no filter confidence to report.
  for (int frame = 0; frame < 3; ++frame) { // the third is filtered
    ASSERT_EQ(HWT_OK, t.frame({makeFace(0, 9, 100, 100)}, cb));
  }
  cb.filterConf = 0;
  trace.clear();
  ASSERT_EQ(HWT_OK, t.frame({}, cb));
  // The held face reports the filter's 900 as nConf_SW_FP; the rejected
  // verification record carries -1 and no face.
  const HWTTrackResult r = t.tracks().at(0);
  EXPECT_EQ(900, r.nConf_SW_FP);
  EXPECT_EQ((std::vector<std::string>{
                "<RESULT TrackID=\"1\" Continue=\"0\" Hold=\"3\" History=\"4\" "
                "CenterX=\"100\" CenterY=\"100\" Size=\"100\" Angle=\"0\" "
                "Pose=\"0\" Conf=\"0\" Status=\"LOST_HW\" nDstID_HW=\"0\" "
                "nDstID_IM=\"-1\" nConf_SW_FP=\"-1\" nConf_SW_IM=\"-1\" "
                "DetType=\"DET_TYPE_HWOK_SWNG\" />\n"}),
            trace.textsWithTag("log_printf_HoldInfo"));
  // This line takes its filter confidence from the reported face, so it shows 900 where the RESULT
  // line above shows -1.
  EXPECT_EQ((std::vector<std::string>{
                "ID   1,( 100, 100),Sz 100,Cfd   0,Dly   0,Hst   4,Hld   3,"
                "LOST_HW,0,-1,900,-1,DET_TYPE_HWOK_SWNG\n",
                "******************************\n"}),
            trace.textsWithTag("writeTrackResults"));
}

} // namespace
