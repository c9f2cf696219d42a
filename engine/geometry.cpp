#include "geometry.h"

#include "wrap_math.h"

namespace hwt {

namespace {
int32_t maxOf(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t minOf(int32_t a, int32_t b) { return a < b ? a : b; }
} // namespace

int32_t checkFaceOverlap(int32_t x1, int32_t y1, int32_t size1, int32_t x2,
                         int32_t y2, int32_t size2) {
  const int32_t h1 = size1 / 2; // truncates toward zero: 101 gives 50
  const int32_t h2 = size2 / 2;
  const int32_t left = maxOf(wrapSub(x1, h1), wrapSub(x2, h2));
  const int32_t right = minOf(wrapAdd(x1, h1), wrapAdd(x2, h2));
  const int32_t top = maxOf(wrapSub(y1, h1), wrapSub(y2, h2));
  const int32_t bottom = minOf(wrapAdd(y1, h1), wrapAdd(y2, h2));
  if (right <= left || bottom <= top) {
    return 0;
  }
  const int32_t area = wrapMul(wrapSub(right, left), wrapSub(bottom, top));
  const int32_t smaller = minOf(size1, size2);
  const double halfSmallerArea =
      static_cast<double>(wrapMul(smaller, smaller)) * 0.5;
  return static_cast<double>(area) > halfSmallerArea ? 1 : 0;
}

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
