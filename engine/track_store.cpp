#include "track_store.h"

#include <string.h>

#include "hwtracker_types.h"
#include "records.h"
#include "trace.h"

namespace hwt {

namespace {

// Frees a slot: its ring is zeroed and every field but pHistory is 0.
void clearSlot(HoldInfo &slot) {
  memset(slot.pHistory, 0, sizeof(HoldHistoryEntry) * HOLD_HISTORY_LEN);
  slot.TrackID = 0;
  slot.Status = hwt::kStatusNone;
  slot.Hold = 0;
  slot.Continue = 0;
  slot.History = 0;
}

bool isFinished(const HoldInfo &track, int32_t holdLimit) {
  return track.Status == hwt::kStatusInvalid || track.Hold >= holdLimit ||
         (track.Status == hwt::kStatusDelay && track.Continue == 0);
}

} // namespace

void invalidateFace(HWTDtResult &record) {
  record.FaceID = HWT_INVALID_VALUE;
  record.Conf = HWT_INVALID_VALUE;
  record.Pose = HWT_INVALID_VALUE;
  record.Angle = HWT_INVALID_VALUE;
  record.Size = HWT_INVALID_VALUE;
  record.CenterX = HWT_INVALID_VALUE;
  record.CenterY = HWT_INVALID_VALUE;
}

void removeFinishedTracks(HWTRHandle &handle) {
  HoldInfo *table = handle.pHoldTable;
  int32_t i = 0;
  while (i < handle.nTrackCount) {
    if (!isFinished(table[i], handle.nHoldLimit)) {
      HWT_TRACE("deleteHoldInfo", "");
      ++i;
      continue;
    }
    // The emptied slot moves to the end, its ring with it; the slots behind
    // it move forward in order, so live tracks keep their creation order.
    clearSlot(table[i]);
    for (int32_t j = i; j < handle.nCapacity - 1; ++j) {
      const HoldInfo held = table[j];
      table[j] = table[j + 1];
      table[j + 1] = held;
    }
    --handle.nTrackCount;
  }
}

void dropAllTracks(HWTRHandle &handle) {
  HWT_TRACE("resetTracker",
            "Reset Traceker in HWtracker E holdfaces %d flag %d",
            handle.nTrackCount, handle.bResetRequest);
  for (int32_t i = 0; i < handle.nTrackCount; ++i) {
    clearSlot(handle.pHoldTable[i]);
  }
  // nNextTrackID keeps counting: identifiers are never reused.
  handle.bResetRequest = 0;
  handle.nTrackCount = 0;
  HWT_TRACE("resetTracker", "Reset Traceker in HWtracker X");
}

} // namespace hwt
