/*
 * Checks how the track table is compacted by deleteHoldInfo and emptied by resetTracker, and how
 * invalidateHWTDtResult clears a single record. Each slot of pHoldTable has a history ring of its
 * own, so a track that moves must take its ring along and still leave one distinct ring per slot.
 * The fixture writes tracks straight into the table and stamps each ring with the track's id, and
 * its helpers then compare slots, rings and free space after an operation.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "hwtracker.h"
#include "records.h"
#include "trace_capture.h"

namespace {

// Compares all HOLD_HISTORY_LEN entries, so clearing only the used ones is not enough.
bool ringIsZero(const HoldInfo &slot) {
  static const HoldHistoryEntry zero[HOLD_HISTORY_LEN] = {};
  return memcmp(slot.pHistory, zero, sizeof zero) == 0;
}

class TrackStore : public ::testing::Test {
protected:
  void SetUp() override { handle = HWTracker_CreateHandle(6); }
  void TearDown() override { HWTracker_DeleteHandle(handle); }

  // Puts a live track into the next slot, marking its ring with its id.
  void addTrack(int32_t id, int32_t status, int32_t hold, int32_t cont) {
    // Needs a free slot: nTrackCount must be below the capacity of 6 on entry.
    HoldInfo &slot = handle->pHoldTable[handle->nTrackCount++];
    slot.TrackID = id;
    slot.Status = status;
    slot.Hold = hold;
    slot.Continue = cont;
    slot.History = 1;
    slot.pHistory[0].outputResult.FaceID = id;
  }

  std::vector<int32_t> liveIds() const {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < handle->nTrackCount; ++i) {
      EXPECT_EQ(handle->pHoldTable[i].TrackID,
                handle->pHoldTable[i].pHistory[0].outputResult.FaceID)
          << "a ring moved without its slot";
      ids.push_back(handle->pHoldTable[i].TrackID);
    }
    return ids;
  }

  void expectDistinctRingsAndZeroFreeSlots() const {
    std::set<const HoldHistoryEntry *> rings;
    for (int32_t i = 0; i < handle->nCapacity; ++i) {
      rings.insert(handle->pHoldTable[i].pHistory);
      if (i >= handle->nTrackCount) {
        const HoldInfo &slot = handle->pHoldTable[i];
        EXPECT_TRUE(ringIsZero(slot)) << i;
        // The OR is zero only if all five fields are zero.
        EXPECT_EQ(0, slot.TrackID | slot.Status | slot.Hold | slot.Continue |
                         slot.History)
            << i;
      }
    }
    // Two slots sharing a ring would make the set smaller than the capacity; their tracks would
    // then overwrite each other's history.
    EXPECT_EQ(static_cast<size_t>(handle->nCapacity), rings.size());
  }

  HWTRHandle *handle = nullptr;
};

TEST_F(TrackStore, DeleteRemovesFinishedTracksAndKeepsTheOrderOfTheRest) {
  TraceCapture trace;
  addTrack(1, HWT_STATUS_CONSIST, 0, 0);
  // Two finished tracks in a row catch a removal loop that steps past the slot into which the next
  // track has just moved.
  addTrack(2, HWT_STATUS_INVALID, 0, 5);
  addTrack(3, HWT_STATUS_INVALID, 0, 5);
  addTrack(4, HWT_STATUS_DELAY, 0, 3);
  g_imgLogModuleMask = 1;
  EXPECT_EQ(HWT_OK, deleteHoldInfo(handle));
  EXPECT_EQ((std::vector<int32_t>{1, 4}), liveIds());
  // One empty line for each track that stays.
  EXPECT_EQ((std::vector<std::string>{"", ""}),
            trace.textsWithTag("deleteHoldInfo"));
  expectDistinctRingsAndZeroFreeSlots();
}

TEST_F(TrackStore, DeleteDecidesByStatusContinueAndTheHoldLimit) {
  struct Case {
    int32_t status, hold, cont;
    bool removed;
  };
  // A DELAY track goes once Continue is 0, but a CONSIST track with 0 stays. Hold 14 is kept and
  // 15 removed, even with Continue 4. INVALID goes whatever its counters say.
  const Case cases[] = {
      {HWT_STATUS_DELAY, 0, 0, true},     {HWT_STATUS_DELAY, 0, 1, false},
      {HWT_STATUS_CONSIST, 0, 0, false},  {HWT_STATUS_CONSIST, 15, 4, true},
      {HWT_STATUS_LOST_HW, 14, 0, false}, {HWT_STATUS_LOST_SW, 16, 0, true},
      {HWT_STATUS_INVALID, 0, 9, true},
  };
  for (const Case &c : cases) {
    addTrack(10, c.status, c.hold, c.cont);
    deleteHoldInfo(handle);
    EXPECT_EQ(c.removed ? 0 : 1, handle->nTrackCount)
        << c.status << " " << c.hold << " " << c.cont;
    // A track that was kept would otherwise still be counted in the next case.
    resetTracker(handle);
  }
  EXPECT_EQ(HWT_ERR_PARAM, deleteHoldInfo(nullptr));
}

TEST_F(TrackStore, RepeatedRemovalsKeepOneRingPerSlot) {
  // Odd ids are removed and even ones stay, so the kept tracks pile up: 3, 4, 5, 5 and 5 after the
  // five rounds. Removals thus hit different slots, in the end only the last, and new tracks land
  // in recycled rings.
  for (int round = 0; round < 5; ++round) {
    for (int32_t id = 1; handle->nTrackCount < handle->nCapacity; ++id) {
      addTrack(id + 10 * round,
               id % 2 ? HWT_STATUS_INVALID : HWT_STATUS_CONSIST, 0, 1);
    }
    deleteHoldInfo(handle);
    expectDistinctRingsAndZeroFreeSlots();
  }
}

TEST(TrackStoreCapacityOne, RemovingTheOnlyTrackLeavesItsRingInPlace) {
  HWTRHandle *handle = HWTracker_CreateHandle(1);
  HoldHistoryEntry *ring = handle->pHoldTable[0].pHistory;
  handle->nTrackCount = 1;
  handle->pHoldTable[0].Status = HWT_STATUS_INVALID;
  // A mark deep in the ring, which must be zeroed although History was never raised. With a single
  // slot there is no other ring to exchange, so the same pointer has to remain.
  ring[3].dtResult.Conf = 77;
  deleteHoldInfo(handle);
  EXPECT_EQ(0, handle->nTrackCount);
  EXPECT_EQ(ring, handle->pHoldTable[0].pHistory);
  EXPECT_EQ(0, ring[3].dtResult.Conf);
  HWTracker_DeleteHandle(handle);
}

TEST_F(TrackStore, ResetEmptiesTheTableInPlaceAndTracesEntryAndExit) {
  TraceCapture trace;
  addTrack(1, HWT_STATUS_CONSIST, 0, 3);
  addTrack(2, HWT_STATUS_DELAY, 0, 1);
  handle->bResetRequest = 1;
  handle->nNextTrackID = 3;
  g_imgLogModuleMask = 1;
  EXPECT_EQ(HWT_OK, resetTracker(handle));
  EXPECT_EQ(0, handle->nTrackCount);
  EXPECT_EQ(0, handle->bResetRequest);
  // Numbering continues after a reset, so new tracks do not repeat the ids of earlier ones.
  EXPECT_EQ(3, handle->nNextTrackID);
  expectDistinctRingsAndZeroFreeSlots();
  EXPECT_EQ(HWT_OK, resetTracker(handle)); // no tracks: both lines again
  // The entry line shows the state before clearing: 2 tracks and flag 1 at first, then the zeros
  // the first reset left.
  EXPECT_EQ((std::vector<std::string>{
                "Reset Traceker in HWtracker E holdfaces 2 flag 1",
                "Reset Traceker in HWtracker X",
                "Reset Traceker in HWtracker E holdfaces 0 flag 0",
                "Reset Traceker in HWtracker X"}),
            trace.textsWithTag("resetTracker"));
  EXPECT_EQ(HWT_ERR_PARAM, resetTracker(nullptr));
}

TEST(InvalidateHWTDtResult, EmptiesTheFaceFieldsOnly) {
  // Mostly distinct values show which fields are replaced: the first seven become invalid, while
  // IsHWResult and the four source fields after it keep theirs.
  HWTDtResult record = {1, 2, 3, 4, 5, 6, 7, 1, 4, 9, 10, 11};
  invalidateHWTDtResult(&record);
  const HWTDtResult expected = {HWT_INVALID_VALUE,
                                HWT_INVALID_VALUE,
                                HWT_INVALID_VALUE,
                                HWT_INVALID_VALUE,
                                HWT_INVALID_VALUE,
                                HWT_INVALID_VALUE,
                                HWT_INVALID_VALUE,
                                1,
                                4,
                                9,
                                10,
                                11};
  EXPECT_EQ(0, memcmp(&expected, &record, sizeof record));
  invalidateHWTDtResult(nullptr); // must not crash
}

} // namespace
