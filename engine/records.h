// The engine's records: the track slot with its history ring, and the
// layouts of the two opaque handles.
#ifndef HWTRACKER_ENGINE_RECORDS_H
#define HWTRACKER_ENGINE_RECORDS_H

#include <stdint.h>
#include <string.h>

#include "hwtracker_types.h"

// What a track recorded for one frame.
struct HoldHistoryEntry {
  HWTDtResult dtResult;       // the frame's face that continued the track
  HWTDtResult verifiedResult; // that face as verification returned it
  HWTDtResult outputResult;   // the face the track reports for the frame
};

// One slot of the track table. A free slot holds 0 in every field but
// pHistory; the ring travels with the slot record when slots move.
struct HoldInfo {
  HoldHistoryEntry *pHistory;
  int32_t TrackID;
  int32_t Status;
  int32_t Hold;
  int32_t Continue;
  int32_t History; // entries written since creation; also the ring position
};

// How far a face may move and change to continue a track.
struct LinkTolerance {
  double MoveDist;
  double SizeRatioMin;
  double SizeRatioMax;
  double Angle;
};

struct HWTRHandle {
  int32_t nCapacity; // fixed at creation; every table has this many records
  int32_t nDetectCount;
  HWTInputFace *pDetectTable;
  int32_t nTrackCount; // live tracks are slots 0 .. nTrackCount - 1
  HoldInfo *pHoldTable;
  int32_t nNextTrackID;
  int32_t nHoldLimit; // three times the hold count the caller set
  int32_t nDelayCount;
  int32_t nGoodFaceThreshold;
  int32_t nSwThreshold;
  int32_t nSwTrackingThreshold;
  int32_t nGoodFaceThresholdStrict;
  int32_t nSwThresholdStrict;
  int32_t nSwTrackingThresholdStrict;
  int32_t nAngleDiffForStrict;
  int32_t nDeviceOrientation; // -1: not set, strict thresholds never apply
  LinkTolerance faceLinkTol;
  LinkTolerance filterExemptLinkTol; // stored for callers, never consulted
  int32_t bResetRequest;
  int32_t bFrameRunning; // 1 while a frame call of this handle runs
  // Detection records from this one on are zero: clearing the table clears
  // no further.
  int32_t nDetectWritten;
};

struct HWTRResultHandle {
  int32_t nResultCount;
  HWTTrackResult *pResults; // always HWT_MAX_FACES records
  // The frame calls running with this handle (a callback may pass it to a
  // frame of another tracker): while any does, it cannot be deleted.
  int32_t nFramesWriting;
};

namespace hwt {

enum TrackStatus : int32_t {
  kStatusNone = 0,
  kStatusDelay = HWT_STATUS_DELAY,
  kStatusConsist = HWT_STATUS_CONSIST,
  kStatusLostHw = HWT_STATUS_LOST_HW,
  kStatusLostSw = HWT_STATUS_LOST_SW,
  kStatusInvalid = HWT_STATUS_INVALID,
};

// Fixed constants of the track update, printed at creation for reference.
constexpr int32_t kGoodFaceWeight = 2;      // FaceWieght for a good face
constexpr int32_t kOtherFaceWeight = 1;     // FaceWieght for any other face
constexpr int32_t kFpFilterCycle = 2;       // FPFILTER_CYCLE
constexpr int32_t kLostPenaltyNoFace = 3;   // LOST_PENALTY, no detection
constexpr int32_t kLostPenaltyRejected = 2; // LOST_PENALTY, rejected at most

// Built-in defaults of the tunable parameters.
constexpr int32_t kDefaultHoldLimit = 15; // hold count 5
constexpr int32_t kDefaultDelayCount = 2;
constexpr int32_t kDefaultGoodFaceThreshold = 680;
constexpr int32_t kDefaultSwThreshold = 640;
constexpr int32_t kDefaultSwTrackingThreshold = 500;
constexpr int32_t kDefaultGoodFaceThresholdStrict = 740;
constexpr int32_t kDefaultSwThresholdStrict = 700;
constexpr int32_t kDefaultSwTrackingThresholdStrict = 500;
constexpr int32_t kDefaultAngleDiffForStrict = 50;
constexpr LinkTolerance kDefaultLinkTolerance = {1.1, 0.666666, 1.5, 60.0};

// Zeroes every detection record; only the records ever written since the
// last clear can be non-zero.
inline void clearDetectTable(HWTRHandle &handle) {
  if (handle.nDetectWritten > 0) { // mostly the frame has cleared it already
    memset(handle.pDetectTable, 0,
           sizeof(HWTInputFace) * static_cast<size_t>(handle.nDetectWritten));
    handle.nDetectWritten = 0;
  }
}

// The entry a track wrote last: the one just before the slot that History
// designates.
inline HoldHistoryEntry &latestEntry(const HoldInfo &track) {
  return track.pHistory[(static_cast<uint32_t>(track.History) + 15u) &
                        (HOLD_HISTORY_LEN - 1)];
}

// The entry the current frame writes.
inline HoldHistoryEntry &nextEntry(const HoldInfo &track) {
  return track
      .pHistory[static_cast<uint32_t>(track.History) & (HOLD_HISTORY_LEN - 1)];
}

// The seven fields a face record shares with HWTInputFace.
inline HWTInputFace faceFields(const HWTDtResult &face) {
  return {face.FaceID, face.Conf,    face.Pose,   face.Angle,
          face.Size,   face.CenterX, face.CenterY};
}

// Copies the seven face fields of input into face; the rest stays.
inline void setFaceFields(HWTDtResult &face, const HWTInputFace &input) {
  face.FaceID = input.FaceID;
  face.Conf = input.Conf;
  face.Pose = input.Pose;
  face.Angle = input.Angle;
  face.Size = input.Size;
  face.CenterX = input.CenterX;
  face.CenterY = input.CenterY;
}

} // namespace hwt

#endif
