/*
 * Setters and getters for the tuning fields of the tracker handle. Most of the exported functions
 * only name the fields, as pointers to members of HWTRHandle, and leave checking and copying to
 * the shared helpers above them. Setters test their arguments before the first store and getters
 * test every output pointer before the first write, so a refused call has no partial effect. Apart
 * from the filter-exempt tolerance, the values set here last until HWTRHandle_InitializeParameter
 * restores the defaults.
 */
#include "hwtracker.h"
#include "records.h"
#include "wrap_math.h"

namespace {

// All four must be at or above 0.0 (negative zero and NaN are not below).
bool toleranceAccepted(float a, float b, float c, float d) {
  // Writing this as a >= 0.0f would not be equivalent: comparisons with NaN are false, so that
  // form would refuse a NaN that this one lets through.
  return !(a < 0.0f) && !(b < 0.0f) && !(c < 0.0f) && !(d < 0.0f);
}

// Checks nothing itself; callers run toleranceAccepted first.
void storeTolerance(LinkTolerance &tol, float moveDist, float sizeRatioMin,
                    float sizeRatioMax, float angle) {
  // The values must stay in the member order of LinkTolerance. Widening float to double is exact,
  // so the getter's cast returns the very float that was set, yet 1.1f is kept as about
  // 1.10000002, not as the double 1.1.
  tol = {moveDist, sizeRatioMin, sizeRatioMax, angle};
}

// The member pointer selects which of the handle's two tolerances is read, so both getters share
// one set of null checks.
int32_t readTolerance(const HWTRHandle *handle,
                      LinkTolerance HWTRHandle::*which, float *moveDist,
                      float *sizeRatioMin, float *sizeRatioMax, float *angle) {
  if (handle == nullptr || moveDist == nullptr || sizeRatioMin == nullptr ||
      sizeRatioMax == nullptr || angle == nullptr) {
    return HWT_ERR_PARAM;
  }
  // Must follow the null check, since applying the member pointer dereferences handle.
  const LinkTolerance &tol = handle->*which;
  *moveDist = static_cast<float>(tol.MoveDist);
  *sizeRatioMin = static_cast<float>(tol.SizeRatioMin);
  *sizeRatioMax = static_cast<float>(tol.SizeRatioMax);
  *angle = static_cast<float>(tol.Angle);
  return HWT_OK;
}

// Stores one non-negative int32 field.
int32_t setNonNegative(HWTRHandle *handle, int32_t HWTRHandle::*field,
                       int32_t value) {
  // Zero is accepted. As a delay count it means a new track is confirmed as soon as its Continue
  // counter exceeds 0.
  if (handle == nullptr || value < 0) {
    return HWT_ERR_PARAM;
  }
  handle->*field = value;
  return HWT_OK;
}

// Applies no range check to what it reads, so a device orientation of -1 comes back as a normal
// value with HWT_OK.
int32_t getField(const HWTRHandle *handle, int32_t HWTRHandle::*field,
                 int32_t *value) {
  if (handle == nullptr || value == nullptr) {
    return HWT_ERR_PARAM;
  }
  *value = handle->*field;
  return HWT_OK;
}

// A threshold group: either all three are stored or none is.
int32_t setThresholds(HWTRHandle *handle, int32_t HWTRHandle::*good,
                      int32_t HWTRHandle::*sw, int32_t HWTRHandle::*tracking,
                      int32_t goodValue, int32_t swValue,
                      int32_t trackingValue) {
  // The three values are tested before any is stored, so (680, 640, -1) leaves the old group
  // whole. Their order relative to each other is not checked.
  if (handle == nullptr || goodValue < 0 || swValue < 0 || trackingValue < 0) {
    return HWT_ERR_PARAM;
  }
  handle->*good = goodValue;
  handle->*sw = swValue;
  handle->*tracking = trackingValue;
  return HWT_OK;
}

int32_t getThresholds(const HWTRHandle *handle, int32_t HWTRHandle::*good,
                      int32_t HWTRHandle::*sw, int32_t HWTRHandle::*tracking,
                      int32_t *goodValue, int32_t *swValue,
                      int32_t *trackingValue) {
  if (handle == nullptr || goodValue == nullptr || swValue == nullptr ||
      trackingValue == nullptr) {
    return HWT_ERR_PARAM;
  }
  *goodValue = handle->*good;
  *swValue = handle->*sw;
  *trackingValue = handle->*tracking;
  return HWT_OK;
}

} // namespace

extern "C" {

int32_t HWTracker_SetHoldCount(HWTRHandle *handle, int32_t holdCount) {
  // The sign test covers the count, not the product: 5 is stored as 15, but 715827883 passes and
  // its triple, 2147483649, is stored as -2147483647.
  if (handle == nullptr || holdCount < 0) {
    return HWT_ERR_PARAM;
  }
  // A count whose triple does not fit wraps, as 32-bit arithmetic does.
  handle->nHoldLimit = hwt::wrapMul(holdCount, 3);
  return HWT_OK;
}

// Dividing by 3 gives back exactly what was set for counts up to 715827882. After a wrap it does
// not: 715827883 reads back as -715827882.
int32_t HWTracker_GetHoldCount(HWTRHandle *handle, int32_t *holdCount) {
  if (handle == nullptr || holdCount == nullptr) {
    return HWT_ERR_PARAM;
  }
  *holdCount = handle->nHoldLimit / 3;
  return HWT_OK;
}

// Stored as given, unlike the hold count, which is tripled.
int32_t HWTracker_SetDelayCount(HWTRHandle *handle, int32_t delayCount) {
  return setNonNegative(handle, &HWTRHandle::nDelayCount, delayCount);
}

int32_t HWTracker_GetDelayCount(HWTRHandle *handle, int32_t *delayCount) {
  return getField(handle, &HWTRHandle::nDelayCount, delayCount);
}

int32_t HWTracker_SetDeviceOrientation(HWTRHandle *handle,
                                       int32_t orientation) {
  // setNonNegative cannot serve here, because it would refuse the -1 that switches the strict
  // thresholds off.
  if (handle == nullptr) {
    return HWT_ERR_PARAM;
  }
  handle->nDeviceOrientation = orientation;
  return HWT_OK;
}

int32_t HWTracker_GetDeviceOrientation(HWTRHandle *handle,
                                       int32_t *orientation) {
  return getField(handle, &HWTRHandle::nDeviceOrientation, orientation);
}

// With 30, the strict thresholds apply to angle differences from 31 to 329 degrees. From 180
// upwards the range is empty, so they never apply.
int32_t HWTracker_SetAngleDiffForStrictThresholds(HWTRHandle *handle,
                                                  int32_t angleDiff) {
  return setNonNegative(handle, &HWTRHandle::nAngleDiffForStrict, angleDiff);
}

int32_t HWTracker_GetAngleDiffForStrictThresholds(HWTRHandle *handle,
                                                  int32_t *angleDiff) {
  return getField(handle, &HWTRHandle::nAngleDiffForStrict, angleDiff);
}

int32_t HWTracker_SetSwThresholds(HWTRHandle *handle, int32_t good, int32_t sw,
                                  int32_t tracking) {
  // The new sw value also rescales detector confidences, but only for faces stored afterwards:
  // with 640 a detector confidence of 9 becomes 639, with 700 it becomes 699. Set it before the
  // frame's detections are stored, or they keep the old scale.
  return setThresholds(handle, &HWTRHandle::nGoodFaceThreshold,
                       &HWTRHandle::nSwThreshold,
                       &HWTRHandle::nSwTrackingThreshold, good, sw, tracking);
}

int32_t HWTracker_GetSwThresholds(HWTRHandle *handle, int32_t *good,
                                  int32_t *sw, int32_t *tracking) {
  return getThresholds(handle, &HWTRHandle::nGoodFaceThreshold,
                       &HWTRHandle::nSwThreshold,
                       &HWTRHandle::nSwTrackingThreshold, good, sw, tracking);
}

int32_t HWTracker_SetStrictSwThresholds(HWTRHandle *handle, int32_t good,
                                        int32_t sw, int32_t tracking) {
  // Writes only the strict fields, so the conversion of detector confidences, which reads
  // nSwThreshold, is unaffected.
  return setThresholds(handle, &HWTRHandle::nGoodFaceThresholdStrict,
                       &HWTRHandle::nSwThresholdStrict,
                       &HWTRHandle::nSwTrackingThresholdStrict, good, sw,
                       tracking);
}

int32_t HWTracker_GetStrictSwThresholds(HWTRHandle *handle, int32_t *good,
                                        int32_t *sw, int32_t *tracking) {
  return getThresholds(handle, &HWTRHandle::nGoodFaceThresholdStrict,
                       &HWTRHandle::nSwThresholdStrict,
                       &HWTRHandle::nSwTrackingThresholdStrict, good, sw,
                       tracking);
}

int32_t HWTracker_SetFaceLinkTolerance(HWTRHandle *handle, float moveDist,
                                       float sizeRatioMin, float sizeRatioMax,
                                       float angle) {
  // The null test comes first and short-circuits, so handle is dereferenced only once it is known
  // to be non-null.
  if (handle == nullptr ||
      !toleranceAccepted(moveDist, sizeRatioMin, sizeRatioMax, angle)) {
    return HWT_ERR_PARAM;
  }
  storeTolerance(handle->faceLinkTol, moveDist, sizeRatioMin, sizeRatioMax,
                 angle);
  return HWT_OK;
}

int32_t HWTracker_GetFaceLinkTolerance(HWTRHandle *handle, float *moveDist,
                                       float *sizeRatioMin, float *sizeRatioMax,
                                       float *angle) {
  return readTolerance(handle, &HWTRHandle::faceLinkTol, moveDist, sizeRatioMin,
                       sizeRatioMax, angle);
}

int32_t HWTracker_SetFilterExemptFaceLinkTolerance(HWTRHandle *handle,
                                                   float moveDist,
                                                   float sizeRatioMin,
                                                   float sizeRatioMax,
                                                   float angle) {
  if (handle == nullptr ||
      !toleranceAccepted(moveDist, sizeRatioMin, sizeRatioMax, angle)) {
    return HWT_ERR_PARAM;
  }
  // This field is left alone by HWTRHandle_InitializeParameter, so a tolerance set here survives a
  // return to the defaults.
  storeTolerance(handle->filterExemptLinkTol, moveDist, sizeRatioMin,
                 sizeRatioMax, angle);
  return HWT_OK;
}

int32_t HWTracker_GetFilterExemptFaceLinkTolerance(HWTRHandle *handle,
                                                   float *moveDist,
                                                   float *sizeRatioMin,
                                                   float *sizeRatioMax,
                                                   float *angle) {
  // Until the setter has succeeded once, this yields four zeros, because the handle's memory is
  // zero-filled at creation.
  return readTolerance(handle, &HWTRHandle::filterExemptLinkTol, moveDist,
                       sizeRatioMin, sizeRatioMax, angle);
}

} // extern "C"
