/* Another library of the camera process that happens to define the
 * tracker's exported names, each doing something else: it counts the call
 * and does nothing, or the wrong thing. Loaded ahead of the tracker, it
 * would receive every call the tracker made through those names. */
#include <stddef.h>
#include <string.h>

#include "hwtracker.h"

/* Defines functions under the tracker's names that add one to a shared counter and then report
   success, return null or return nothing, without doing the work asked for. One further function
   hands the counter to the probe. No handle argument is dereferenced, so a null handle is
   accepted. The attribute exports each name even in a build that hides symbols by default, which
   lets the dynamic linker bind other libraries' calls to it. */
#define EXPORT __attribute__((visibility("default")))

/* Starts at zero and is never reset, so the probe reads it before adding a call of its own.
   Reading it through hwtracker_impostor_calls does not count as a call. The increment is not
   atomic, so the total is exact only when calls do not overlap. */
static int g_calls;

/* Calls received so far. */
EXPORT int hwtracker_impostor_calls(void) { return g_calls; }

EXPORT HWTRHandle *HWTracker_CreateHandle(int32_t capacity) {
  (void)capacity;
  ++g_calls;
  /* A caller diverted here gets no handle to work with. */
  return NULL;
}
EXPORT int32_t HWTracker_DeleteHandle(HWTRHandle *handle) {
  (void)handle;
  ++g_calls;
  return HWT_OK;
}
EXPORT void HWTRHandle_InitializeParameter(HWTRHandle *handle,
                                           int32_t capacity) {
  (void)handle;
  (void)capacity;
  ++g_calls;
}
EXPORT int32_t HWTracker_SetDetectCount(HWTRHandle *handle, int32_t count) {
  (void)handle;
  (void)count;
  ++g_calls;
  return HWT_OK;
}
EXPORT int32_t HWTracker_SetDetectResult(HWTRHandle *handle, int32_t index,
                                         const HWTInputFace *face) {
  (void)handle;
  (void)index;
  (void)face;
  ++g_calls;
  return HWT_OK;
}
EXPORT int32_t HWTracker_SetAllDetectResult(HWTRHandle *handle, int32_t count,
                                            const HWTInputFace *faces) {
  (void)handle;
  (void)count;
  (void)faces;
  ++g_calls;
  return HWT_OK;
}
EXPORT HWTRResultHandle *HWTracker_CreateResultHandle(void) {
  ++g_calls;
  return NULL;
}
EXPORT int32_t HWTracker_DeleteResultHandle(HWTRResultHandle *results) {
  (void)results;
  ++g_calls;
  return HWT_OK;
}
EXPORT int32_t HWTracker_GetConsistentCount(const HWTRResultHandle *results,
                                            int32_t *count) {
  (void)results;
  /* Counted before the pointer is looked at, so a call with a null count still registers. The
     caller is told that there are zero results. */
  ++g_calls;
  if (count != NULL) {
    *count = 0;
  }
  return HWT_OK;
}
EXPORT int32_t HWTracker_GetConsistentResult(const HWTRResultHandle *results,
                                             int32_t index,
                                             HWTTrackResult *out) {
  (void)results;
  (void)index;
  ++g_calls;
  if (out != NULL) {
    /* Clears the whole record whatever the index is, and still reports success, so a diverted
       caller goes on with wrong data. */
    memset(out, 0, sizeof *out);
  }
  return HWT_OK;
}
EXPORT int32_t HWTracker_Execute(HWTRHandle *handle, HWTRResultHandle *results,
                                 int32_t reserved1, int32_t reserved2,
                                 int32_t reserved3, int32_t reserved4,
                                 const HWTCallbacks *callbacks) {
  (void)handle;
  (void)results;
  (void)reserved1;
  (void)reserved2;
  (void)reserved3;
  (void)reserved4;
  (void)callbacks;
  /* The results are left as they were, so a diverted frame call would look successful without
     running a frame. */
  ++g_calls;
  return HWT_OK;
}
EXPORT int32_t HWTHandle_Execute(HWTRHandle *handle, HWTRResultHandle *results,
                                 const HWTCallbacks *callbacks,
                                 int32_t reserved) {
  (void)handle;
  (void)results;
  (void)callbacks;
  (void)reserved;
  ++g_calls;
  return HWT_OK;
}
EXPORT int32_t HWT_ExecuteMain(HWTRHandle *handle, HWTRResultHandle *results,
                               const HWTCallbacks *callbacks,
                               int32_t reserved) {
  (void)handle;
  (void)results;
  (void)callbacks;
  (void)reserved;
  ++g_calls;
  return HWT_OK;
}
EXPORT int32_t HWTracker_ResetTracking(HWTRHandle *handle) {
  (void)handle;
  ++g_calls;
  return HWT_OK;
}
EXPORT int32_t resetTracker(HWTRHandle *handle) {
  (void)handle;
  ++g_calls;
  return HWT_OK;
}
EXPORT int32_t deleteHoldInfo(HWTRHandle *handle) {
  (void)handle;
  ++g_calls;
  return HWT_OK;
}
/* The probe does not look this name up, so its own calls through the table never come here. A
   diverted caller would find FaceID and the other fields unchanged, with only Conf overwritten. */
EXPORT void invalidateHWTDtResult(HWTDtResult *record) {
  ++g_calls;
  if (record != NULL) {
    record->Conf = 12345; /* the wrong field, and no other */
  }
}
EXPORT int32_t HWTracker_SetHoldCount(HWTRHandle *handle, int32_t holdCount) {
  (void)handle;
  (void)holdCount;
  ++g_calls;
  return HWT_OK;
}
EXPORT int32_t HWTracker_SetDelayCount(HWTRHandle *handle, int32_t delayCount) {
  (void)handle;
  (void)delayCount;
  ++g_calls;
  return HWT_OK;
}
/* Also absent from the probe's table; it is here to count calls that arrive through the
   process-wide name. */
EXPORT int32_t HWTracker_SetSwThresholds(HWTRHandle *handle, int32_t good,
                                         int32_t sw, int32_t tracking) {
  (void)handle;
  (void)good;
  (void)sw;
  (void)tracking;
  ++g_calls;
  return HWT_OK;
}
