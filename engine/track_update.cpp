#include "frame.h"
#include "hwtracker_types.h"
#include "records.h"
#include "trace.h"
#include "track_store.h"
#include "verification.h"
#include "wrap_math.h"

namespace hwt {

namespace {

// The record of no face: the face fields invalid, no source.
constexpr HWTDtResult kNoFace = {HWT_INVALID_VALUE,
                                 HWT_INVALID_VALUE,
                                 HWT_INVALID_VALUE,
                                 HWT_INVALID_VALUE,
                                 HWT_INVALID_VALUE,
                                 HWT_INVALID_VALUE,
                                 HWT_INVALID_VALUE,
                                 -1,
                                 -1,
                                 -1,
                                 -1,
                                 -1};

// The track's face for this frame: the linked face, or the record of none.
const HWTDtResult &frameFaceOf(const FrameState &frame, int32_t link) {
  return link == -1 ? kNoFace : frame.curFaces[link];
}

// Verification by the track's situation, into verified; returns the trace
// gate as it stands after any filter.
bool verifyTrackFace(const HWTRHandle &handle, const HWTCallbacks *callbacks,
                     HoldInfo &track, int32_t link, int32_t status,
                     const HWTDtResult &frameFace, HWTDtResult &verified,
                     bool tracing) {
  if (link == -1) {
    // No detection continued the track: its last reported face goes
    // through the filter again, marked as a hardware face for that.
    HWTDtResult &held = latestEntry(track).outputResult;
    held.IsHWResult = 1;
    return verifyDtResult(
        held, &verified, callbacks, handle.nSwTrackingThreshold,
        handle.nSwTrackingThresholdStrict, handle.nDeviceOrientation,
        handle.nAngleDiffForStrict, 1);
  }
  if (status == kStatusDelay) {
    return verifyDtResult(frameFace, &verified, callbacks, handle.nSwThreshold,
                          handle.nSwThresholdStrict, handle.nDeviceOrientation,
                          handle.nAngleDiffForStrict, 0);
  }
  if (status == kStatusConsist && (track.History & (kFpFilterCycle - 1)) != 0) {
    // A consistent track has its detection filtered every second frame.
    verified = frameFace;
    HWT_TRACE_IF(tracing, "updateHoldInfo",
                 "<FPFILTER_CONFIG>FALSE</FPFILTER_CONFIG>\n");
    return tracing;
  }
  return verifyDtResult(
      frameFace, &verified, callbacks, handle.nSwTrackingThreshold,
      handle.nSwTrackingThresholdStrict, handle.nDeviceOrientation,
      handle.nAngleDiffForStrict, 0);
}

// Acceptance uses the plain threshold of the status, strictly exceeded.
bool isAccepted(const HWTRHandle &handle, int32_t status,
                const HWTDtResult &verified) {
  if (status == kStatusDelay) {
    return verified.Conf > handle.nSwThreshold;
  }
  if (status == kStatusConsist || status == kStatusLostHw ||
      status == kStatusLostSw) {
    return verified.Conf > handle.nSwTrackingThreshold;
  }
  return false;
}

// The verification record, reported with the detector's geometry.
void acceptFace(const HWTRHandle &handle, HoldInfo &track, int32_t status,
                const HWTDtResult &frameFace, const HWTDtResult &verified,
                bool hasDetection, HWTDtResult &reported, bool tracing) {
  reported = verified;
  reported.IsHWResult = frameFace.IsHWResult;
  if (hasDetection) {
    reported.FaceID = frameFace.FaceID;
    reported.Angle = frameFace.Angle;
    reported.Size = frameFace.Size;
    reported.CenterX = frameFace.CenterX;
    reported.CenterY = frameFace.CenterY;
  } else {
    reported.FaceID = -1;
  }
  track.Hold = 0;

  const int32_t goodFaceThreshold =
      strictRuleApplies(handle.nDeviceOrientation, verified.Angle,
                        handle.nAngleDiffForStrict)
          ? handle.nGoodFaceThresholdStrict
          : handle.nGoodFaceThreshold;
  HWT_TRACE_IF(tracing, "UpdateHold",
               "Device=%d, face_angle=%d, fce_conf=%d, goodFaceThreshold=%d",
               handle.nDeviceOrientation, verified.Angle, verified.Conf,
               goodFaceThreshold);
  track.Continue = wrapAdd(track.Continue, verified.Conf > goodFaceThreshold
                                               ? kGoodFaceWeight
                                               : kOtherFaceWeight);
  // Only a delayed track waits for its confirmation.
  const int64_t confirmAfter = 2 * static_cast<int64_t>(handle.nDelayCount);
  if (status != kStatusDelay || track.Continue > confirmAfter) {
    track.Status = kStatusConsist;
  }
}

// The track reports the detection it could not confirm.
void rejectDetection(const HWTRHandle &handle, HoldInfo &track, int32_t status,
                     const HWTDtResult &frameFace, HWTDtResult &reported) {
  reported = frameFace;
  int32_t penalty = kLostPenaltyRejected; // the weaker the face, the more
  if (frameFace.Conf > handle.nSwThreshold) {
    penalty = 0;
  } else if (frameFace.Conf > handle.nSwTrackingThreshold) {
    penalty = 1;
  }
  track.Hold = wrapAdd(track.Hold, penalty);
  track.Continue = 0;
  track.Status = status == kStatusDelay ? kStatusDelay : kStatusLostSw;
}

// The track reports where it was last seen.
void holdPosition(HoldInfo &track, int32_t status, const HWTDtResult &held,
                  HWTDtResult &reported) {
  reported = held;
  reported.FaceID = -1;
  reported.Conf = 0;
  track.Hold = wrapAdd(track.Hold, kLostPenaltyNoFace);
  track.Continue = 0;
  track.Status = status == kStatusDelay ? kStatusDelay : kStatusLostHw;
}

void updateTrack(HWTRHandle &handle, const HWTCallbacks *callbacks,
                 const FrameState &frame, int32_t slot, HWTDtResult &verified) {
  HoldInfo &track = handle.pHoldTable[slot];
  const int32_t link = frame.trackLink[slot];
  const int32_t status = track.Status;

  // The gate is read before the filter, and again once it has run.
  const bool tracingBefore = traceGateOpen();
  HWT_TRACE_IF(tracingBefore, "updateHoldInfo",
               "<RESULTINFO UpdateNo=\"%d\">\n", slot);
  HWT_TRACE_IF(tracingBefore, "updateHoldInfo", "<FPFILTER>\n");
  // The frame's faces and the record of none change under no callback.
  const HWTDtResult &frameFace = frameFaceOf(frame, link);
  const bool tracing = verifyTrackFace(handle, callbacks, track, link, status,
                                       frameFace, verified, tracingBefore);
  HWT_TRACE_IF(tracing, "updateHoldInfo", "</FPFILTER>\n");

  const bool accepted = isAccepted(handle, status, verified);
  // The ring's latest entry and the one written now are never the same.
  const HWTDtResult &held = latestEntry(track).outputResult;
  HoldHistoryEntry &entry = nextEntry(track);
  entry.dtResult = frameFace;
  entry.verifiedResult = verified;
  const bool hasDetection = frameFace.Conf >= 1;
  if (accepted) {
    acceptFace(handle, track, status, frameFace, verified, hasDetection,
               entry.outputResult, tracing);
  } else if (hasDetection) {
    rejectDetection(handle, track, status, frameFace, entry.outputResult);
  } else {
    holdPosition(track, status, held, entry.outputResult);
  }
  track.History = wrapAdd(track.History, 1);

  if (tracing) {
    log_printf_HoldInfo(&track);
  }
  HWT_TRACE_IF(tracing, "updateHoldInfo", "</RESULTINFO>\n");
  HWT_TRACE_IF(tracing, "updateHoldInfo", "UPD No%3d->No%3d \n", track.TrackID,
               link);
}

} // namespace

void updateHoldInfo(HWTRHandle &handle, const HWTCallbacks *callbacks,
                    const FrameState &frame) {
  // Shared by all tracks of the frame, like the filter's output record: a
  // filter that leaves a field unwritten leaves the previous track's value.
  HWTDtResult verified = {};
  const int32_t trackCount = handle.nTrackCount; // new tracks come later
  for (int32_t slot = 0; slot < trackCount; ++slot) {
    updateTrack(handle, callbacks, frame, slot, verified);
  }
}

} // namespace hwt
