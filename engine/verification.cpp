#include "frame.h"
#include "hwtracker_types.h"
#include "records.h"
#include "trace.h"
#include "track_store.h"
#include "wrap_math.h"

namespace hwt {

bool strictRuleApplies(int32_t orientation, int32_t angle, int32_t angleDiff) {
  if (orientation == -1) {
    return false;
  }
  const int32_t diff = absDiff(orientation, angle);
  return diff > angleDiff && diff < wrapSub(360, angleDiff);
}

void verifyDtResult(HWTDtResult face, HWTDtResult *out,
                    const HWTCallbacks *callbacks, int32_t threshold,
                    int32_t strictThreshold, int32_t deviceOrientation,
                    int32_t angleDiff, int32_t bRecheckHeld) {
  bool verdict = true;
  bool mustReject = false;
  if (face.IsHWResult != 0 && callbacks != nullptr &&
      callbacks->pfnFPFilter != nullptr) {
    verdict =
        callbacks->pfnFPFilter(face.FaceID, face.Conf, face.Pose, face.Angle,
                               face.Size, face.CenterX, face.CenterY, out,
                               callbacks->userData, bRecheckHeld) != 0;
    // The filter decides the face and its confidence; where it came from
    // stays that of the face under test.
    out->nDstID_HW = face.nDstID_HW;
    out->nDstID_IM = face.nDstID_IM;
    out->nConf_SW_IM = face.nConf_SW_IM;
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
  HWT_TRACE("verifyDtResult",
            "Device=%d, face=%d, diff=%d conf=%d, min_thresh_to_accept=%d",
            deviceOrientation, out->Angle, diff, out->Conf, acceptThreshold);

  if (mustReject || out->Conf < acceptThreshold) {
    invalidateFace(*out);
    out->nConf_SW_FP = -1;
    verdict = false;
  }
  HWT_TRACE("verifyDtResult", "<FPFILTER_RESULT>%s</FPFILTER_RESULT>\n",
            verdict ? "TRUE" : "FALSE");
}

} // namespace hwt
