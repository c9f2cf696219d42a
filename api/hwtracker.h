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
 * Nothing here creates threads or takes locks: a handle must not be used by
 * two threads at once, and both callbacks run inside the frame call.
 */
#ifndef HWTRACKER_H
#define HWTRACKER_H

#include <stdint.h>

#if defined(_WIN32)
#define HWT_API
#else
#define HWT_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ===== Constants and return codes ======================================= */

#define HWT_VERSION "3.0.2"

#define HWT_OK 0
#define HWT_ERR_PARAM                                                          \
  (-3) /* null handle or pointer, or argument out of range */
#define HWT_ERR_NOMEM (-4) /* a frame could not obtain its working memory */

#define HWT_MAX_FACES 35    /* largest capacity; size of every per-frame list */
#define HOLD_HISTORY_LEN 16 /* entries in each track's history ring */

/* The value of an empty face field (the smallest int32). */
#define HWT_INVALID_VALUE ((int32_t)(-2147483647 - 1))

/* Track status codes, as they appear in HWTTrackResult.Status. */
#define HWT_STATUS_DELAY 1
#define HWT_STATUS_CONSIST 2
#define HWT_STATUS_LOST_HW 3
#define HWT_STATUS_LOST_SW 4
#define HWT_STATUS_INVALID 5

/* Which detectors contributed to a reported face (HWTTrackResult.DetType). */
#define DET_TYPE_NONE 0
#define DET_TYPE_HWNG_SWOK 1
#define DET_TYPE_HWOK_SWNG 2
#define DET_TYPE_HWOK_SWOK 3

/* ===== Records =========================================================== */

/* A face as the caller hands it in, and as the supplementary detector
 * reports it: seven int32, 28 bytes. Size is the side of a square centred on
 * (CenterX, CenterY); Angle is the roll angle in degrees. */
typedef struct HWTInputFace {
  int32_t FaceID;
  int32_t Conf;
  int32_t Pose;
  int32_t Angle;
  int32_t Size;
  int32_t CenterX;
  int32_t CenterY;
} HWTInputFace;

/* The engine's face record, twelve int32, 48 bytes. The false-positive
 * filter fills one. Fields 1 to 7 hold HWT_INVALID_VALUE when the record
 * stands for no face. */
typedef struct HWTDtResult {
  int32_t FaceID;
  int32_t Conf;
  int32_t Pose;
  int32_t Angle;
  int32_t Size;
  int32_t CenterX;
  int32_t CenterY;
  int32_t IsHWResult; /* 1 for a hardware face, 0 for a supplementary one */
  int32_t nDstID_HW;  /* FaceID of the contributing hardware face, or -1 */
  int32_t nDstID_IM;  /* FaceID of the contributing supplementary face, or -1 */
  int32_t nConf_SW_FP; /* confidence the false-positive filter gave, or -1 */
  int32_t nConf_SW_IM; /* confidence of the supplementary face, or -1 */
} HWTDtResult;

/* One tracked face of a frame, nineteen int32, 76 bytes. */
typedef struct HWTTrackResult {
  int32_t nDtFaceID; /* FaceID of the detection that continued the track */
  int32_t nDstID_HW; /* hardware face that contributed, negative if none */
  int32_t nDstID_IM; /* supplementary face that contributed, negative if none */
  int32_t TrackID;   /* persistent identifier; -1 for a rejected new face */
  int32_t nDtConf;   /* confidence of the detection */
  int32_t nVerifiedConf; /* confidence after verification */
  int32_t nConf_SW_FP;
  int32_t nConf_SW_IM;
  int32_t Conf; /* confidence of the reported face */
  int32_t Status;
  int32_t Hold;
  int32_t Continue;
  int32_t History;
  int32_t Pose;
  int32_t Angle;
  int32_t Size;
  int32_t CenterX;
  int32_t CenterY;
  int32_t DetType;
} HWTTrackResult;

/* ===== Callbacks ========================================================= */

/* False-positive filter: re-scores one face. Writes the filtered face (the
 * seven face fields and IsHWResult, Conf on the tracker's scale) into *out;
 * the tracker does not preset *out. bRecheckHeld is 1 when the face is the
 * one a track reported last, re-checked because no detection continued it.
 * The result only feeds the trace; acceptance rests on out->Conf. */
typedef int32_t (*HWTFPFilterFn)(int32_t FaceID, int32_t Conf, int32_t Pose,
                                 int32_t Angle, int32_t Size, int32_t CenterX,
                                 int32_t CenterY, HWTDtResult *out,
                                 void *userData, int32_t bRecheckHeld);

/* Supplementary detector: stores in *count how many faces it wrote into
 * faces (0 to freeSlots), on every call. Conf is on the tracker's scale. */
typedef void (*HWTSwDetectFn)(int32_t *count, HWTInputFace *faces,
                              int32_t freeSlots, void *userData);

/* The caller's callback record, read and never written by the tracker. A
 * null record, like a null field, means no such callback. */
typedef struct HWTCallbacks {
  void *userData; /* handed back unchanged to both callbacks */
  HWTFPFilterFn pfnFPFilter;
  HWTSwDetectFn pfnSwDetect;
} HWTCallbacks;

/* ===== Tracker handle ==================================================== */

/* Opaque. Owns its detection table, track table and one history ring per
 * track slot, all allocated at creation for the capacity given. */
typedef struct HWTRHandle HWTRHandle;

/* Creates a tracker for up to capacity (1..35) faces and tracks, and reads
 * the logging switches from the system properties. Returns null when
 * capacity is out of range or memory runs out. The caller owns the handle
 * and releases it with HWTracker_DeleteHandle. */
HWT_API HWTRHandle *HWTracker_CreateHandle(int32_t capacity);

/* Releases the handle and everything it owns.
 * Returns HWT_OK, or HWT_ERR_PARAM for a null handle. */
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

/* Opaque. Room for HWT_MAX_FACES results, whatever the tracker's capacity. */
typedef struct HWTRResultHandle HWTRResultHandle;

/* Creates an empty result handle, or returns null when memory runs out. The
 * caller owns it and releases it with HWTracker_DeleteResultHandle. */
HWT_API HWTRResultHandle *HWTracker_CreateResultHandle(void);

/* Returns HWT_OK, or HWT_ERR_PARAM for a null handle. */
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
 * (tracks and results are then left as the previous frame left them). */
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

/* ===== Layout checks ===================================================== */

#if defined(__cplusplus)
#define HWT_STATIC_ASSERT(cond, name) static_assert(cond, #name)
#else /* C99 has no _Static_assert: a negative array size fails instead */
#define HWT_STATIC_ASSERT(cond, name) typedef char name[(cond) ? 1 : -1]
#endif

HWT_STATIC_ASSERT(sizeof(HWTInputFace) == 28, hwt_input_face_is_28_bytes);
HWT_STATIC_ASSERT(sizeof(HWTDtResult) == 48, hwt_dt_result_is_48_bytes);
HWT_STATIC_ASSERT(sizeof(HWTTrackResult) == 76, hwt_track_result_is_76_bytes);
HWT_STATIC_ASSERT(sizeof(HWTCallbacks) == 3 * sizeof(void *),
                  hwt_callbacks_are_three_pointers);
HWT_STATIC_ASSERT(sizeof(HWTFPFilterFn) == sizeof(void *) &&
                      sizeof(HWTSwDetectFn) == sizeof(void *),
                  hwt_callbacks_are_pointer_sized);

#endif /* HWTRACKER_H */
