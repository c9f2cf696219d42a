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

void removeFinishedTracks(HWTRHandle &handle) {
  if (handle.nTrackCount == 0) {
    return;
  }
  HoldInfo *table = handle.pHoldTable;
  const bool tracing = traceGateOpen(); // no callback runs below
  int32_t i = 0;
  while (i < handle.nTrackCount) {
    if (!isFinished(table[i], handle.nHoldLimit)) {
      HWT_TRACE_IF(tracing, "deleteHoldInfo", "");
      ++i;
      continue;
    }
    // The emptied slot moves behind the live ones, its ring with it; the
    // slots behind it move forward in order, so live tracks keep their
    // creation order. The free slots beyond are alike but for their rings,
    // so they stay where they are.
    clearSlot(table[i]);
    const HoldInfo emptied = table[i];
    const int32_t last = handle.nTrackCount - 1;
    for (int32_t j = i; j < last; ++j) {
      table[j] = table[j + 1];
    }
    table[last] = emptied;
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
