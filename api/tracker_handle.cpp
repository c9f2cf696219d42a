#include <stdlib.h>
#include <string.h>

#include "hwtracker.h"
#include "records.h"
#include "trace.h"

namespace {

using hwt::kDefaultLinkTolerance;

// Heap memory, zero-filled. The tracker allocates only here, in the result
// handle and in the association's candidate buffer.
template <typename T> T *allocateZeroed(size_t count) {
  void *memory = malloc(sizeof(T) * count);
  if (memory != nullptr) {
    memset(memory, 0, sizeof(T) * count);
  }
  return static_cast<T *>(memory);
}

// Releases everything the handle owns, then the handle. Each ring belongs
// to exactly one slot, whatever the slots' order.
void releaseHandle(HWTRHandle *handle) {
  free(handle->pDetectTable);
  if (handle->pHoldTable != nullptr) {
    for (int32_t slot = 0; slot < handle->nCapacity; ++slot) {
      free(handle->pHoldTable[slot].pHistory);
    }
  }
  free(handle->pHoldTable);
  free(handle);
}

void traceBuiltInConfiguration() {
  HWT_TRACE("HWTracker_CreateHandle", "###Img_Loglevel %d, moduleMask %d",
            hwt::loadLogGlobal(g_imgloglevel),
            hwt::loadLogGlobal(g_imgLogModuleMask));
  HWT_TRACE("HWTracker_CreateHandle", "Tracker V3 version : %s", HWT_VERSION);
  HWT_TRACE(
      "HWTracker_CreateHandle",
      "Tracker Params : TRKTOL params (%f, %f, %f %f) FaceWieght params "
      "(%d, %d), Default Thresholds (%d, %d, %d) (%d, %d, %d) Default "
      "AngleDiff %d, FPFILTER_CYCLE=%d, LOST_PENALTY params (%d, %d)",
      kDefaultLinkTolerance.MoveDist, kDefaultLinkTolerance.SizeRatioMin,
      kDefaultLinkTolerance.SizeRatioMax, kDefaultLinkTolerance.Angle,
      hwt::kGoodFaceWeight, hwt::kOtherFaceWeight,
      hwt::kDefaultGoodFaceThreshold, hwt::kDefaultSwThreshold,
      hwt::kDefaultSwTrackingThreshold, hwt::kDefaultGoodFaceThresholdStrict,
      hwt::kDefaultSwThresholdStrict, hwt::kDefaultSwTrackingThresholdStrict,
      hwt::kDefaultAngleDiffForStrict, hwt::kFpFilterCycle,
      hwt::kLostPenaltyNoFace, hwt::kLostPenaltyRejected);
}

void traceHandleProperties(const HWTRHandle &handle) {
  HWT_TRACE("HWTracker_CreateHandle",
            "<HWTRACKERProperty FPFilterCycle=\"%d\" nSwThreshold=\"%d\" "
            "nSwTrackingThreshold=\"%d\" >\n",
            hwt::kFpFilterCycle, handle.nSwThreshold,
            handle.nSwTrackingThreshold);
  HWT_TRACE("HWTracker_CreateHandle",
            "<TRACKTolerance MoveDist=\"%lf\" SizeRatioMin=\"%lf\" "
            "SizeRatioMax=\"%lf\" Angle=\"%lf\" />\n",
            kDefaultLinkTolerance.MoveDist, kDefaultLinkTolerance.SizeRatioMin,
            kDefaultLinkTolerance.SizeRatioMax, kDefaultLinkTolerance.Angle);
  HWT_TRACE("HWTracker_CreateHandle", "</HWTRACKERProperty>\n");
}

// The default parameters, empty counts, identifiers from 1. The tables and
// the filter-exempt tolerance stay as they are.
void initializeParameters(HWTRHandle &handle) {
  handle.nDetectCount = 0;
  handle.nTrackCount = 0;
  handle.nNextTrackID = 1;
  handle.bResetRequest = 0;
  handle.nHoldLimit = hwt::kDefaultHoldLimit;
  handle.nDelayCount = hwt::kDefaultDelayCount;
  handle.nGoodFaceThreshold = hwt::kDefaultGoodFaceThreshold;
  handle.nSwThreshold = hwt::kDefaultSwThreshold;
  handle.nSwTrackingThreshold = hwt::kDefaultSwTrackingThreshold;
  handle.nGoodFaceThresholdStrict = hwt::kDefaultGoodFaceThresholdStrict;
  handle.nSwThresholdStrict = hwt::kDefaultSwThresholdStrict;
  handle.nSwTrackingThresholdStrict = hwt::kDefaultSwTrackingThresholdStrict;
  handle.nAngleDiffForStrict = hwt::kDefaultAngleDiffForStrict;
  handle.nDeviceOrientation = -1;
  handle.faceLinkTol = kDefaultLinkTolerance;
}

} // namespace

extern "C" {

HWTRHandle *HWTracker_CreateHandle(int32_t capacity) {
  if (capacity < 1 || capacity > HWT_MAX_FACES) {
    return nullptr;
  }
  hwt::readLogConfiguration();
  traceBuiltInConfiguration();

  HWTRHandle *handle = allocateZeroed<HWTRHandle>(1);
  if (handle == nullptr) {
    return nullptr;
  }
  // Known from here on, so that a failed step releases exactly what exists.
  handle->nCapacity = capacity;
  handle->pDetectTable = allocateZeroed<HWTInputFace>(capacity);
  if (handle->pDetectTable == nullptr) {
    releaseHandle(handle);
    return nullptr;
  }
  handle->pHoldTable = allocateZeroed<HoldInfo>(capacity);
  if (handle->pHoldTable == nullptr) {
    releaseHandle(handle);
    return nullptr;
  }
  for (int32_t slot = 0; slot < capacity; ++slot) {
    HoldHistoryEntry *ring = allocateZeroed<HoldHistoryEntry>(HOLD_HISTORY_LEN);
    if (ring == nullptr) {
      releaseHandle(handle);
      return nullptr;
    }
    handle->pHoldTable[slot].pHistory = ring;
  }
  initializeParameters(*handle);
  traceHandleProperties(*handle);
  return handle;
}

int32_t HWTracker_DeleteHandle(HWTRHandle *handle) {
  // A callback deleting the tracker whose frame it runs in would pull the
  // tables from under that frame.
  if (handle == nullptr || handle->bFrameRunning != 0) {
    return HWT_ERR_PARAM;
  }
  releaseHandle(handle);
  return HWT_OK;
}

void HWTRHandle_InitializeParameter(HWTRHandle *handle, int32_t capacity) {
  // The tables were allocated for the creation capacity; any other value
  // would let later calls run past them, so it changes nothing.
  if (handle == nullptr || capacity != handle->nCapacity) {
    return;
  }
  initializeParameters(*handle);
}

} // extern "C"
