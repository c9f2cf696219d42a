/*
 * Checks reading tracking results by index, from an empty result handle to one filled by a frame.
 * Valid indices run from 0 to one below the reported count; anything else, like a null pointer,
 * gives a parameter error.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "hwtracker.h"
#include "tracker_fixture.h"

namespace {

TEST(ResultHandle, StartsEmptyAndRejectsNullPointersAndEveryIndex) {
  HWTRResultHandle *results = HWTracker_CreateResultHandle();
  ASSERT_NE(nullptr, results);
  // Starting at -1 makes sure the 0 expected below was really written by the call.
  int32_t count = -1;
  EXPECT_EQ(HWT_OK, HWTracker_GetConsistentCount(results, &count));
  EXPECT_EQ(0, count);
  HWTTrackResult out;
  // Filling the record with a recognisable pattern reveals any write made by the rejected read
  // that follows.
  memset(&out, 0x5a, sizeof out);
  const HWTTrackResult before = out;
  EXPECT_EQ(HWT_ERR_PARAM, HWTracker_GetConsistentResult(results, 0, &out));
  EXPECT_EQ(0, memcmp(&before, &out, sizeof out));
  EXPECT_EQ(HWT_ERR_PARAM, HWTracker_GetConsistentCount(results, nullptr));
  EXPECT_EQ(HWT_ERR_PARAM, HWTracker_GetConsistentCount(nullptr, &count));
  EXPECT_EQ(HWT_ERR_PARAM, HWTracker_GetConsistentResult(nullptr, 0, &out));
  EXPECT_EQ(HWT_OK, HWTracker_DeleteResultHandle(results));
  EXPECT_EQ(HWT_ERR_PARAM, HWTracker_DeleteResultHandle(nullptr));
}

TEST(ResultHandle, GivesEachLiveTrackOneRecordAndRejectsIndicesPastTheCount) {
  Tracker t;
  RecordingCallbacks callbacks;
  // The three faces lie 300 apart, and each starts a track of its own.
  ASSERT_EQ(HWT_OK, t.frame({makeFace(0, 9, 100, 100), makeFace(1, 9, 400, 100),
                             makeFace(2, 9, 700, 100)},
                            callbacks));
  int32_t count = 0;
  ASSERT_EQ(HWT_OK, HWTracker_GetConsistentCount(t.results, &count));
  ASSERT_EQ(3, count);
  HWTTrackResult out;
  for (int32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(HWT_OK, HWTracker_GetConsistentResult(t.results, i, &out));
    // Identifiers start at 1 and follow the input order here, so index 0 holds track 1 and index 2
    // holds track 3.
    EXPECT_EQ(i + 1, out.TrackID);
  }
  EXPECT_EQ(HWT_ERR_PARAM, HWTracker_GetConsistentResult(t.results, 3, &out));
  EXPECT_EQ(HWT_ERR_PARAM, HWTracker_GetConsistentResult(t.results, -1, &out));
  EXPECT_EQ(HWT_ERR_PARAM,
            HWTracker_GetConsistentResult(t.results, 0, nullptr));
}

} // namespace
