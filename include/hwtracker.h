/*
 * hwtracker: turns the per-frame face list of a hardware face detector into
 * a stable set of tracked faces with persistent identifiers.
 *
 * Calling sequence:
 *   HWTracker_CreateHandle, HWTracker_CreateResultHandle, any tuning; then
 *   per frame HWTracker_SetAllDetectResult, HWTracker_Execute,
 *   HWTracker_GetConsistentCount and HWTracker_GetConsistentResult for each
 *   index; at the end HWTracker_DeleteResultHandle and HWTracker_DeleteHandle.
 *
 * Nothing here creates threads or takes locks. A handle belongs to one
 * thread at a time; different handles are independent, and handles may be
 * created and deleted on any thread. Both callbacks run inside the frame
 * call; a frame call or HWTracker_DeleteHandle that a callback makes on the
 * tracker whose frame is running, and HWTracker_DeleteResultHandle on that
 * frame's result handle, return HWT_ERR_PARAM and change nothing.
 * Any other call on that tracker from inside a callback is not supported.
 */
#ifndef HWTRACKER_H
#define HWTRACKER_H

#include "hwtracker_types.h"

#if defined(_WIN32)
#define HWT_API
#else
#define HWT_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ===== Tracker handle ==================================================== */

/* Creates a tracker for up to capacity (1..35) faces and tracks, and reads
 * the logging switches from the system properties. Returns null when
 * capacity is out of range or memory runs out. The caller owns the handle
 * and releases it with HWTracker_DeleteHandle. */
HWT_API HWTRHandle *HWTracker_CreateHandle(int32_t capacity);

/* Releases the handle and everything it owns.
 * Returns HWT_OK, or HWT_ERR_PARAM for a null handle or one whose frame is
 * running (a callback's call). */
HWT_API int32_t HWTracker_DeleteHandle(HWTRHandle *handle);

/* Restores the default parameters, empties the detection and track counts
 * and restarts identifiers at 1; tables and the filter-exempt tolerance are
 * untouched. Does nothing for a null handle or a capacity other than the one
 * the handle was created with. */
HWT_API void HWTRHandle_InitializeParameter(HWTRHandle *handle,
                                            int32_t capacity);

/* ===== Detection input =================================================== */

/* Sets the number of faces of the coming frame.
 * Returns HWT_OK, or HWT_ERR_PARAM when count is outside 0..capacity. */
HWT_API int32_t HWTracker_SetDetectCount(HWTRHandle *handle, int32_t count);

/* Stores one face at index, converting its Conf from the detector's 0..9
 * scale to the tracker's (Conf / 9 x (nSwThreshold - 1), rounded).
 * Returns HWT_OK, or HWT_ERR_PARAM for a null pointer or an index not below
 * both the detection count and the capacity. */
HWT_API int32_t HWTracker_SetDetectResult(HWTRHandle *handle, int32_t index,
                                          const HWTInputFace *face);

/* Clears the table, sets the count and stores faces[0..count-1]. faces may
 * be null when count is 0. Returns HWT_OK, or HWT_ERR_PARAM when count is
 * outside 0..capacity (the table is cleared all the same) or a face is
 * rejected. */
HWT_API int32_t HWTracker_SetAllDetectResult(HWTRHandle *handle, int32_t count,
                                             const HWTInputFace *faces);

/* ===== Results =========================================================== */

/* Creates an empty result handle, or returns null when memory runs out. The
 * caller owns it and releases it with HWTracker_DeleteResultHandle. */
HWT_API HWTRResultHandle *HWTracker_CreateResultHandle(void);

/* Returns HWT_OK, or HWT_ERR_PARAM for a null handle or one that a running
 * frame is to write (a callback's call). */
HWT_API int32_t HWTracker_DeleteResultHandle(HWTRResultHandle *results);

/* Number of results of the last completed frame.
 * Returns HWT_OK, or HWT_ERR_PARAM when either pointer is null. */
HWT_API int32_t HWTracker_GetConsistentCount(const HWTRResultHandle *results,
                                             int32_t *count);

/* Copies result index into *out. Returns HWT_OK, or HWT_ERR_PARAM for a null
 * pointer or an index outside 0..count-1 (then *out is untouched). */
HWT_API int32_t HWTracker_GetConsistentResult(const HWTRResultHandle *results,
                                              int32_t index,
                                              HWTTrackResult *out);

/* ===== Frame ============================================================= */

/* Runs one tracking step over the stored detections and writes one result
 * per live track. The four words reserved1..reserved4 are ignored;
 * callbacks may be null. Returns HWT_OK, HWT_ERR_PARAM for a null handle,
 * or HWT_ERR_NOMEM when the frame's working memory could not be obtained
 * (tracks and results are then left as the previous frame left them).
 * Called from a callback on the tracker whose frame is running, this and
 * the two frame calls below return HWT_ERR_PARAM at once, tracing and
 * changing nothing. */
HWT_API int32_t HWTracker_Execute(HWTRHandle *handle, HWTRResultHandle *results,
                                  int32_t reserved1, int32_t reserved2,
                                  int32_t reserved3, int32_t reserved4,
                                  const HWTCallbacks *callbacks);

/* HWTracker_Execute without its trace lines: performs a pending reset, runs
 * the frame and empties the detection table. Same results. */
HWT_API int32_t HWTHandle_Execute(HWTRHandle *handle, HWTRResultHandle *results,
                                  const HWTCallbacks *callbacks,
                                  int32_t reserved);

/* The frame itself, without reset or clearing of the detection table.
 * Returns HWT_OK, HWT_ERR_PARAM for a null handle, or HWT_ERR_NOMEM. */
HWT_API int32_t HWT_ExecuteMain(HWTRHandle *handle, HWTRResultHandle *results,
                                const HWTCallbacks *callbacks,
                                int32_t reserved);

/* Asks the next frame to drop every track; identifiers keep counting.
 * Returns HWT_OK, or HWT_ERR_PARAM for a null handle. */
HWT_API int32_t HWTracker_ResetTracking(HWTRHandle *handle);

/* ===== Track store ======================================================= */

/* Drops every track at once. Returns HWT_OK, or HWT_ERR_PARAM. */
HWT_API int32_t resetTracker(HWTRHandle *handle);

/* Removes finished tracks (INVALID, held too long, or DELAY with Continue
 * 0), keeping the order of the others. Returns HWT_OK, or HWT_ERR_PARAM. */
HWT_API int32_t deleteHoldInfo(HWTRHandle *handle);

/* Marks a face record empty: fields FaceID..CenterY become
 * HWT_INVALID_VALUE. Does nothing for a null record. */
HWT_API void invalidateHWTDtResult(HWTDtResult *record);

/* ===== Tuning ============================================================ */
/* Every function returns HWT_OK, or HWT_ERR_PARAM for a null handle or
 * output pointer or a rejected value; a rejected call changes nothing and
 * writes through no output pointer. */

/* Frames a track may be held without an accepted face. Rejects a negative
 * count. The handle stores three times the count, in wrapping 32-bit
 * arithmetic; the getter returns the stored value divided by 3. */
HWT_API int32_t HWTracker_SetHoldCount(HWTRHandle *handle, int32_t holdCount);
HWT_API int32_t HWTracker_GetHoldCount(HWTRHandle *handle, int32_t *holdCount);

/* A new track is confirmed once its Continue counter exceeds twice the delay
 * count. Rejects a negative count. */
HWT_API int32_t HWTracker_SetDelayCount(HWTRHandle *handle, int32_t delayCount);
HWT_API int32_t HWTracker_GetDelayCount(HWTRHandle *handle,
                                        int32_t *delayCount);

/* Device orientation in degrees; -1 (the default) switches the strict
 * thresholds off. Any value is accepted. */
HWT_API int32_t HWTracker_SetDeviceOrientation(HWTRHandle *handle,
                                               int32_t orientation);
HWT_API int32_t HWTracker_GetDeviceOrientation(HWTRHandle *handle,
                                               int32_t *orientation);

/* The strict thresholds apply when the face's angle differs from the device
 * orientation by more than angleDiff and less than 360 - angleDiff. Rejects
 * a negative value. */
HWT_API int32_t HWTracker_SetAngleDiffForStrictThresholds(HWTRHandle *handle,
                                                          int32_t angleDiff);
HWT_API int32_t HWTracker_GetAngleDiffForStrictThresholds(HWTRHandle *handle,
                                                          int32_t *angleDiff);

/* Good-face, new-track and tracking thresholds (defaults 680, 640, 500).
 * Rejects the whole group when any value is negative. */
HWT_API int32_t HWTracker_SetSwThresholds(HWTRHandle *handle, int32_t good,
                                          int32_t sw, int32_t tracking);
HWT_API int32_t HWTracker_GetSwThresholds(HWTRHandle *handle, int32_t *good,
                                          int32_t *sw, int32_t *tracking);

/* Their strict counterparts (defaults 740, 700, 500). */
HWT_API int32_t HWTracker_SetStrictSwThresholds(HWTRHandle *handle,
                                                int32_t good, int32_t sw,
                                                int32_t tracking);
HWT_API int32_t HWTracker_GetStrictSwThresholds(HWTRHandle *handle,
                                                int32_t *good, int32_t *sw,
                                                int32_t *tracking);

/* Link tolerance: how far (in face sizes) a face may move, the size ratio
 * range and the angle change (degrees) for it to continue a track. Defaults
 * 1.1, 0.666666, 1.5, 60. Rejects the group when any value is below 0.0;
 * stored as doubles, returned rounded to float. */
HWT_API int32_t HWTracker_SetFaceLinkTolerance(HWTRHandle *handle,
                                               float moveDist,
                                               float sizeRatioMin,
                                               float sizeRatioMax, float angle);
HWT_API int32_t HWTracker_GetFaceLinkTolerance(HWTRHandle *handle,
                                               float *moveDist,
                                               float *sizeRatioMin,
                                               float *sizeRatioMax,
                                               float *angle);

/* Filter-exempt link tolerance: stored and returned only (default zero). */
HWT_API int32_t HWTracker_SetFilterExemptFaceLinkTolerance(HWTRHandle *handle,
                                                           float moveDist,
                                                           float sizeRatioMin,
                                                           float sizeRatioMax,
                                                           float angle);
HWT_API int32_t HWTracker_GetFilterExemptFaceLinkTolerance(HWTRHandle *handle,
                                                           float *moveDist,
                                                           float *sizeRatioMin,
                                                           float *sizeRatioMax,
                                                           float *angle);

/* ===== Logging globals =================================================== */

/* Read from "persist.camera.imglib.logs" and "persist.camera.imglib.logsMod"
 * whenever a handle is created; 0 before that. Bit 0 of the mask switches
 * the trace on (the logger's own switch must be on too). */
HWT_API extern int32_t g_imgloglevel;
HWT_API extern int32_t g_imgLogModuleMask;

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* HWTRACKER_H */
