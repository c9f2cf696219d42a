/*
 * Exported entry points that check their pointer for null and then pass the object by reference to
 * the hwt function doing the work.
 */
#include "hwtracker.h"
#include "records.h"
#include "track_store.h"

extern "C" {

void invalidateHWTDtResult(HWTDtResult *record) {
  if (record != nullptr) {
    hwt::invalidateFace(*record);
  }
}

int32_t deleteHoldInfo(HWTRHandle *handle) {
  if (handle == nullptr) {
    return HWT_ERR_PARAM;
  }
  hwt::removeFinishedTracks(*handle);
  return HWT_OK;
}

int32_t resetTracker(HWTRHandle *handle) {
  if (handle == nullptr) {
    return HWT_ERR_PARAM;
  }
  hwt::dropAllTracks(*handle);
  return HWT_OK;
}

} // extern "C"
