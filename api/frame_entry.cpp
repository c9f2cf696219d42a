
#include "hwtracker.h"
#include "records.h"
#include "trace.h"

extern "C" {

int32_t HWTracker_Execute(HWTRHandle *handle, HWTRResultHandle *results,
                          int32_t reserved1, int32_t /*reserved2*/,
                          int32_t /*reserved3*/, int32_t /*reserved4*/,
                          const HWTCallbacks *callbacks) {
  if (handle == nullptr) {
    return HWT_ERR_PARAM;
  }
  HWT_TRACE("HWTracker_Execute", "<HWTRACKER>\n");
  HWT_TRACE("HWTracker_Execute", "<HWFaceNum>%d</HWFaceNum>\n",
            handle->nDetectCount);
  HWT_TRACE("HWTracker_Execute",
            "<HWTRACKERConfig DelayCount=\"%d\" HoldCount=\"%d\"/>\n",
            handle->nDelayCount, handle->nHoldLimit);
  const int32_t result =
      HWTHandle_Execute(handle, results, callbacks, reserved1);
  HWT_TRACE("HWTracker_Execute", "<ValidFaceNum>%d</ValidFaceNum>\n",
            handle->nTrackCount);
  HWT_TRACE("HWTracker_Execute", "</HWTRACKER>\n");
  return result;
}

int32_t HWTHandle_Execute(HWTRHandle *handle, HWTRResultHandle *results,
                          const HWTCallbacks *callbacks, int32_t reserved) {
  if (handle == nullptr || results == nullptr) {
    return HWT_ERR_PARAM;
  }
  if (handle->bResetRequest == 1) {
    resetTracker(handle);
  }
  const int32_t result = HWT_ExecuteMain(handle, results, callbacks, reserved);
  // The faces belong to this frame only; the count stays as the frame left
  // it, supplementary faces included.
  hwt::clearDetectTable(*handle);
  return result;
}

int32_t HWTracker_ResetTracking(HWTRHandle *handle) {
  if (handle == nullptr) {
    return HWT_ERR_PARAM;
  }
  handle->bResetRequest = 1;
  return HWT_OK;
}

} // extern "C"
