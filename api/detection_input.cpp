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

// Stores face at index with its confidence converted; the caller has
// checked index against the count and the capacity.
void storeDetection(HWTRHandle &handle, int32_t index,
                    const HWTInputFace &face) {
  HWTInputFace &stored = handle.pDetectTable[index];
  stored = face;
  stored.Conf = toTrackerConfidence(face.Conf, handle.nSwThreshold);
  if (index >= handle.nDetectWritten) {
    handle.nDetectWritten = index + 1;
  }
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
  storeDetection(*handle, index, *face);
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
  if (count > 0 && faces == nullptr) {
    return HWT_ERR_PARAM;
  }
  for (int32_t index = 0; index < count; ++index) {
    storeDetection(*handle, index, faces[index]);
  }
  return HWT_OK;
}

} // extern "C"
