/*
 * Allocates, frees and reads the record that carries a frame's results to the caller. The array is
 * allocated once at its largest size, and readers get copies bounded by nResultCount. While a
 * frame entry point holds nFramesWriting above zero, deletion is refused.
 */
#include <stdlib.h>
#include <string.h>

#include "hwtracker.h"
#include "records.h"

extern "C" {

HWTRResultHandle *HWTracker_CreateResultHandle(void) {
  auto *results =
      static_cast<HWTRResultHandle *>(malloc(sizeof(HWTRResultHandle)));
  if (results == nullptr) {
    return nullptr;
  }
  results->nResultCount = 0;
  results->nFramesWriting = 0;
  results->pResults = static_cast<HWTTrackResult *>(
      malloc(sizeof(HWTTrackResult) * HWT_MAX_FACES));
  // The record already exists here, so it is freed before null is returned.
  if (results->pResults == nullptr) {
    free(results);
    return nullptr;
  }
  memset(results->pResults, 0, sizeof(HWTTrackResult) * HWT_MAX_FACES);
  return results;
}

int32_t HWTracker_DeleteResultHandle(HWTRResultHandle *results) {
  // A callback deleting the handle its frame is about to write is refused,
  // as deleting the running tracker is.
  if (results == nullptr || results->nFramesWriting != 0) {
    return HWT_ERR_PARAM;
  }
  free(results->pResults);
  free(results);
  return HWT_OK;
}

int32_t HWTracker_GetConsistentCount(const HWTRResultHandle *results,
                                     int32_t *count) {
  if (results == nullptr || count == nullptr) {
    return HWT_ERR_PARAM;
  }
  *count = results->nResultCount;
  return HWT_OK;
}

int32_t HWTracker_GetConsistentResult(const HWTRResultHandle *results,
                                      int32_t index, HWTTrackResult *out) {
  // Slots at or past nResultCount are refused although the array has room, because they are not
  // results of the last frame.
  if (results == nullptr || out == nullptr || index < 0 ||
      index >= results->nResultCount) {
    return HWT_ERR_PARAM;
  }
  *out = results->pResults[index];
  return HWT_OK;
}

} // extern "C"
