#include "geometry.h"

#include <stdint.h>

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

void LinkReach::prepare(const HWTInputFace &a, const LinkTolerance &tol,
                        bool windows) {
  centerX_ = a.CenterX;
  centerY_ = a.CenterY;
  angle_ = a.Angle;
  size32_ = a.Size;
  mostDist2_ = INT32_MAX;
  // The window edges are set, and read, only with their flags.
  sizeWindow_ = false;
  angleWindow_ = false;
  size_ = static_cast<double>(a.Size);
  sizeRatioMin_ = tol.SizeRatioMin;
  sizeRatioMax_ = tol.SizeRatioMax;
  angleTol_ = tol.Angle;
  angleWrap_ = 360.0 - tol.Angle;

  // The squared distance is an int32, exactly a double: it exceeds the
  // limit exactly when it exceeds the limit's whole part. A limit that is
  // NaN or beyond the int32 range rejects none.
  const double limit = size_ * tol.MoveDist;
  const double most = limit * limit;
  if (most < 2147483647.0) {
    mostDist2_ = static_cast<int32_t>(most); // at or above 0: truncation
  }                                          // is the whole part

  // The ratio a / b of a positive a rounds to a value that never grows as
  // the positive b grows, so each of the two rejections rejects a range of
  // b at one end: the sizes that pass are one window. Its edges are where
  // a / b meets the bounds, computed in doubles to within one size and
  // settled with the test itself.
  if (windows && a.Size > 0) {
    sizeWindow_ = true;
    const auto underMax = [this](uint32_t b) {
      return !(size_ / static_cast<double>(b) > sizeRatioMax_);
    };
    const auto overMin = [this](uint32_t b) {
      return !(sizeRatioMin_ > size_ / static_cast<double>(b));
    };
    // The smallest b that passes the upper bound (INT32_MAX + 1: none). A
    // NaN bound rejects nothing; one at or below 0 rejects every b.
    uint32_t low = 1;
    if (sizeRatioMax_ > 0.0) {
      low = nearestSize(size_ / sizeRatioMax_);
    } else if (!(sizeRatioMax_ != sizeRatioMax_)) {
      low = uint32_t{INT32_MAX} + 1u;
    }
    while (low > 1 && underMax(low - 1)) {
      --low;
    }
    while (low <= uint32_t{INT32_MAX} && !underMax(low)) {
      ++low;
    }
    // The largest b that passes the lower bound (0: none). A NaN bound or
    // one at or below 0 rejects nothing.
    uint32_t high = INT32_MAX;
    if (sizeRatioMin_ > 0.0) {
      high = nearestSize(size_ / sizeRatioMin_);
    }
    while (high < uint32_t{INT32_MAX} && overMin(high + 1)) {
      ++high;
    }
    while (high >= 1 && !overMin(high)) {
      --high;
    }
    sizeLow_ = 1; // an empty window
    sizeHigh_ = 0;
    if (low <= high) {
      sizeLow_ = static_cast<int32_t>(low);
      sizeHigh_ = static_cast<int32_t>(high);
    }
  }

  // A whole difference d is at most t exactly when it is at most t's whole
  // part, and at least w exactly when it is at least w rounded up.
  if (windows && angleTol_ >= 0.0 && angleTol_ <= 360.0) {
    angleWindow_ = true;
    angleLow_ = static_cast<int32_t>(angleTol_);
    angleHigh_ = static_cast<int32_t>(angleWrap_);
    if (static_cast<double>(angleHigh_) < angleWrap_) {
      ++angleHigh_;
    }
  }
}

uint32_t LinkReach::nearestSize(double estimate) {
  if (!(estimate >= 1.0)) {
    return 1;
  }
  if (estimate >= 2147483647.0) {
    return INT32_MAX;
  }
  return static_cast<uint32_t>(estimate);
}

} // namespace hwt
