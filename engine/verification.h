// Verification: whether a face is taken as a face, by the caller's
// false-positive filter and the thresholds of its orientation.
// Inline: the track update verifies every track of every frame.
#ifndef HWTRACKER_ENGINE_VERIFICATION_H
#define HWTRACKER_ENGINE_VERIFICATION_H

#include <stdint.h>
#include <string.h>

#include "hwtracker_types.h"
#include "trace.h"
#include "track_store.h"
#include "wrap_math.h"

namespace hwt {

// Whether the strict thresholds apply to a face at angle for a device at
// orientation: their difference lies strictly between angleDiff and
// 360 - angleDiff. Never when the orientation is -1 (not set).
inline bool strictRuleApplies(int32_t orientation, int32_t angle,
                              int32_t angleDiff) {
  if (orientation == -1) {
    return false;
  }
  const int32_t diff = absDiff(orientation, angle);
  return diff > angleDiff && diff < wrapSub(360, angleDiff);
}

// Judges one face: the false-positive filter re-scores hardware faces, and
// the confidence must reach threshold (strictThreshold when the face's
// angle disagrees with the device orientation). The outcome is *out: the
// verified face, or its invalidated form. Returns the trace gate as read
// after the filter, which holds for the caller's lines up to its next call
// out (see HWT_TRACE_IF).
inline bool verifyDtResult(const HWTDtResult &face, HWTDtResult *out,
                           const HWTCallbacks *callbacks, int32_t threshold,
                           int32_t strictThreshold, int32_t deviceOrientation,
                           int32_t angleDiff, int32_t bRecheckHeld) {
  bool verdict = true;
  bool mustReject = false;
  if (face.IsHWResult != 0 && callbacks != nullptr &&
      callbacks->pfnFPFilter != nullptr) {
    // Taken before the filter runs: what face refers to may change under a
    // filter that calls back into the tracker.
    int32_t sourceIds[2]; // nDstID_HW and nDstID_IM, side by side
    memcpy(sourceIds, &face.nDstID_HW, sizeof sourceIds);
    const int32_t sourceImConf = face.nConf_SW_IM;
    verdict =
        callbacks->pfnFPFilter(face.FaceID, face.Conf, face.Pose, face.Angle,
                               face.Size, face.CenterX, face.CenterY, out,
                               callbacks->userData, bRecheckHeld) != 0;
    // The filter decides the face and its confidence; where it came from
    // stays that of the face under test.
    memcpy(&out->nDstID_HW, sourceIds, sizeof sourceIds);
    out->nConf_SW_IM = sourceImConf;
    out->nConf_SW_FP = out->Conf;
  } else {
    *out = face;
    // Without a filter nothing can confirm a held face that no detector
    // sees any more; it must expire by its counters instead.
    mustReject = face.IsHWResult != 0 && bRecheckHeld != 0;
  }

  const int32_t diff = absDiff(deviceOrientation, out->Angle);
  const int32_t acceptThreshold =
      strictRuleApplies(deviceOrientation, out->Angle, angleDiff)
          ? strictThreshold
          : threshold;
  const bool tracing = traceGateOpen(); // after the filter
  HWT_TRACE_IF(tracing, "verifyDtResult",
               "Device=%d, face=%d, diff=%d conf=%d, min_thresh_to_accept=%d",
               deviceOrientation, out->Angle, diff, out->Conf, acceptThreshold);

  if (mustReject || out->Conf < acceptThreshold) {
    invalidateFace(*out);
    out->nConf_SW_FP = -1;
    verdict = false;
  }
  HWT_TRACE_IF(tracing, "verifyDtResult",
               "<FPFILTER_RESULT>%s</FPFILTER_RESULT>\n",
               verdict ? "TRUE" : "FALSE");
  return tracing;
}

} // namespace hwt

#endif
