/*
 * hwtracker: the interface's constants, records and callbacks. Included by
 * hwtracker.h, which declares the exported functions; the library's own
 * engine includes only this header.
 */
#ifndef HWTRACKER_TYPES_H
#define HWTRACKER_TYPES_H

#include <stdint.h>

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

/* ===== Handles ========================================================= */

/* Opaque. Owns its detection table, track table and one history ring per
 * track slot, all allocated at creation for the capacity given. */
typedef struct HWTRHandle HWTRHandle;

/* Opaque. Room for HWT_MAX_FACES results, whatever the tracker's capacity. */
typedef struct HWTRResultHandle HWTRResultHandle;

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

#endif /* HWTRACKER_TYPES_H */
