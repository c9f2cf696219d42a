
#include "hwtracker.h"
#include "records.h"
#include "wrap_math.h"

namespace {

// The detector reports 0..9; the tracker's scale puts the top value one
// below nSwThreshold (a factor of exactly 71 with the default 640).
int32_t toTrackerConfidence(int32_t detectorConf, int32_t swThreshold) {
  const double factor = static_cast<double>(hwt::wrapSub(swThreshold, 1));
  return hwt::saturatingTruncate(
      static_cast<double>(detectorConf) / 9.0 * factor + 0.5);
}

} // namespace

extern "C" {

int32_t HWTracker_SetDetectCount(HWTRHandle *handle, int32_t count) {
  if (handle == nullptr || count < 0 || count > handle->nCapacity) {
    return HWT_ERR_PARAM;
  }
  handle->nDetectCount = count;
  return HWT_OK;
}

int32_t HWTracker_SetDetectResult(HWTRHandle *handle, int32_t index,
                                  const HWTInputFace *face) {
  // The capacity bound matters after a frame whose supplementary faces left
  // nDetectCount above the capacity.
  if (handle == nullptr || index < 0 || face == nullptr ||
      index >= handle->nDetectCount || index >= handle->nCapacity) {
    return HWT_ERR_PARAM;
  }
  HWTInputFace &stored = handle->pDetectTable[index];
  stored = *face;
  if (index >= handle->nDetectWritten) {
    handle->nDetectWritten = index + 1;
  }
  stored.Conf = toTrackerConfidence(face->Conf, handle->nSwThreshold);
  return HWT_OK;
}

int32_t HWTracker_SetAllDetectResult(HWTRHandle *handle, int32_t count,
                                     const HWTInputFace *faces) {
  if (handle == nullptr) {
    return HWT_ERR_PARAM;
  }
  // Cleared before the count is checked: a rejected call leaves no stale
  // faces behind.
  hwt::clearDetectTable(*handle);
  if (count < 0 || count > handle->nCapacity) {
    return HWT_ERR_PARAM;
  }
  handle->nDetectCount = count;
  for (int32_t index = 0; index < count; ++index) {
    const int32_t status = HWTracker_SetDetectResult(
        handle, index, faces == nullptr ? nullptr : faces + index);
    if (status != HWT_OK) {
      return status;
    }
  }
  return HWT_OK;
}

} // extern "C"
