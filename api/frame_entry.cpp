#include "candidate_order.h"
#include "frame.h"
#include "hwtracker.h"
#include "records.h"
#include "trace.h"
#include "track_store.h"

namespace {

// The pipeline itself.
int32_t runPipeline(HWTRHandle &handle, HWTRResultHandle *results,
                    const HWTCallbacks *callbacks) {
  return hwt::executeFrame(&handle, results, callbacks,
                           hwt::orderLinkCandidates);
}

// A pending reset, the pipeline, then the detection table emptied.
int32_t runFrame(HWTRHandle &handle, HWTRResultHandle *results,
                 const HWTCallbacks *callbacks) {
  if (results == nullptr) {
    return HWT_ERR_PARAM;
  }
  if (handle.bResetRequest == 1) {
    hwt::dropAllTracks(handle);
  }
  const int32_t result = runPipeline(handle, results, callbacks);
  // The faces belong to this frame only; the count stays as the frame left
  // it, supplementary faces included.
  hwt::clearDetectTable(handle);
  return result;
}

// The frame between its opening and closing trace lines.
int32_t runTracedFrame(HWTRHandle &handle, HWTRResultHandle *results,
                       const HWTCallbacks *callbacks) {
  HWT_TRACE("HWTracker_Execute", "<HWTRACKER>\n");
  HWT_TRACE("HWTracker_Execute", "<HWFaceNum>%d</HWFaceNum>\n",
            handle.nDetectCount);
  HWT_TRACE("HWTracker_Execute",
            "<HWTRACKERConfig DelayCount=\"%d\" HoldCount=\"%d\"/>\n",
            handle.nDelayCount, handle.nHoldLimit);
  const int32_t result = runFrame(handle, results, callbacks);
  HWT_TRACE("HWTracker_Execute", "<ValidFaceNum>%d</ValidFaceNum>\n",
            handle.nTrackCount);
  HWT_TRACE("HWTracker_Execute", "</HWTRACKER>\n");
  return result;
}

// Runs step as the handle's one running frame. A callback that starts a
// frame of the tracker whose frame is running is refused before it touches
// anything, so the running frame ends as if it had never been asked. While
// the frame runs, its result handle cannot be deleted.
template <typename Step>
int32_t runAlone(HWTRHandle &handle, HWTRResultHandle *results, Step step) {
  if (handle.bFrameRunning != 0) {
    return HWT_ERR_PARAM;
  }
  handle.bFrameRunning = 1;
  if (results != nullptr) {
    ++results->nFramesWriting;
  }
  const int32_t result = step();
  if (results != nullptr) {
    --results->nFramesWriting;
  }
  handle.bFrameRunning = 0;
  return result;
}

} // namespace

extern "C" {

int32_t HWTracker_Execute(HWTRHandle *handle, HWTRResultHandle *results,
                          int32_t /*reserved1*/, int32_t /*reserved2*/,
                          int32_t /*reserved3*/, int32_t /*reserved4*/,
                          const HWTCallbacks *callbacks) {
  if (handle == nullptr) {
    return HWT_ERR_PARAM;
  }
  return runAlone(*handle, results,
                  [&] { return runTracedFrame(*handle, results, callbacks); });
}

int32_t HWTHandle_Execute(HWTRHandle *handle, HWTRResultHandle *results,
                          const HWTCallbacks *callbacks, int32_t /*reserved*/) {
  if (handle == nullptr || results == nullptr) {
    return HWT_ERR_PARAM;
  }
  return runAlone(*handle, results,
                  [&] { return runFrame(*handle, results, callbacks); });
}

int32_t HWT_ExecuteMain(HWTRHandle *handle, HWTRResultHandle *results,
                        const HWTCallbacks *callbacks, int32_t /*reserved*/) {
  if (handle == nullptr || results == nullptr) {
    return HWT_ERR_PARAM;
  }
  return runAlone(*handle, results,
                  [&] { return runPipeline(*handle, results, callbacks); });
}

int32_t HWTracker_ResetTracking(HWTRHandle *handle) {
  if (handle == nullptr) {
    return HWT_ERR_PARAM;
  }
  handle->bResetRequest = 1;
  return HWT_OK;
}

} // extern "C"
