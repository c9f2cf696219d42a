#include "geometry.h"

#include "wrap_math.h"

namespace hwt {

int32_t checkFaceLink(const HWTInputFace &a, const HWTInputFace &b,
                      const LinkTolerance &tol) {
  const double moveDist = tol.MoveDist;
  const double sizeRatioMin = tol.SizeRatioMin;
  const double sizeRatioMax = tol.SizeRatioMax;
  const double angleTol = tol.Angle;

  // Written as two rejections, so a NaN ratio (both sizes 0) passes.
  const double ratio =
      static_cast<double>(a.Size) / static_cast<double>(b.Size);
  if (sizeRatioMin > ratio) {
    return 0;
  }
  if (ratio > sizeRatioMax) {
    return 0;
  }

  const int32_t dx = wrapSub(b.CenterX, a.CenterX);
  const int32_t dy = wrapSub(b.CenterY, a.CenterY);
  const double dist2 =
      static_cast<double>(wrapAdd(wrapMul(dx, dx), wrapMul(dy, dy)));
  const double limit = static_cast<double>(a.Size) * moveDist;
  if (dist2 > limit * limit) {
    return 0;
  }

  // The angle wraps around the full circle.
  const double d = static_cast<double>(absDiff(a.Angle, b.Angle));
  if (d <= angleTol) {
    return 1;
  }
  if (d >= 360.0 - angleTol) {
    return 1;
  }
  return 0;
}

LinkReach::LinkReach(const HWTInputFace &a, const LinkTolerance &tol)
    : centerX_(a.CenterX), centerY_(a.CenterY), angle_(a.Angle),
      mostDist2_(INT32_MAX), size_(static_cast<double>(a.Size)),
      sizeRatioMin_(tol.SizeRatioMin), sizeRatioMax_(tol.SizeRatioMax),
      angleTol_(tol.Angle), angleWrap_(360.0 - tol.Angle) {
  // The squared distance is an int32, exactly a double: it exceeds the
  // limit exactly when it exceeds the limit's whole part. A limit that is
  // NaN or beyond the int32 range rejects none.
  const double limit = size_ * tol.MoveDist;
  const double most = limit * limit;
  if (most < 2147483647.0) {
    mostDist2_ = static_cast<int32_t>(most); // at or above 0: truncation
  }                                          // is the whole part
}

} // namespace hwt
