// Whether two faces are the same face. Both tests return 1 or 0.
#ifndef HWTRACKER_ENGINE_GEOMETRY_H
#define HWTRACKER_ENGINE_GEOMETRY_H

#include <stdint.h>

#include "hwtracker_types.h"
#include "records.h"
#include "wrap_math.h"

namespace hwt {

// 1 when the intersection of the two squares covers more than half of the
// area of the smaller face's full side. Symmetric; touching edges do not
// overlap.
// Inline: suppression tests every pair of tracks, and most pairs are settled
// by the integer interval test along x alone.
inline int32_t checkFaceOverlap(int32_t x1, int32_t y1, int32_t size1,
                                int32_t x2, int32_t y2, int32_t size2) {
  const int32_t h1 = size1 / 2; // truncates toward zero: 101 gives 50
  const int32_t h2 = size2 / 2;
  const int32_t left1 = wrapSub(x1, h1);
  const int32_t left2 = wrapSub(x2, h2);
  const int32_t right1 = wrapAdd(x1, h1);
  const int32_t right2 = wrapAdd(x2, h2);
  const int32_t left = left1 > left2 ? left1 : left2;
  const int32_t right = right1 < right2 ? right1 : right2;
  if (right <= left) {
    return 0;
  }
  const int32_t top1 = wrapSub(y1, h1);
  const int32_t top2 = wrapSub(y2, h2);
  const int32_t bottom1 = wrapAdd(y1, h1);
  const int32_t bottom2 = wrapAdd(y2, h2);
  const int32_t top = top1 > top2 ? top1 : top2;
  const int32_t bottom = bottom1 < bottom2 ? bottom1 : bottom2;
  if (bottom <= top) {
    return 0;
  }
  const int32_t area = wrapMul(wrapSub(right, left), wrapSub(bottom, top));
  const int32_t smaller = size1 < size2 ? size1 : size2;
  const double halfSmallerArea =
      static_cast<double>(wrapMul(smaller, smaller)) * 0.5;
  return static_cast<double>(area) > halfSmallerArea ? 1 : 0;
}

// 1 when the newer face a may continue the reference face b under tol.
// Not symmetric: a's size is the numerator of the size ratio and scales the
// distance bound.
int32_t checkFaceLink(const HWTInputFace &a, const HWTInputFace &b,
                      const LinkTolerance &tol);

// checkFaceLink with the newer face fixed: what depends on it and on the
// tolerance alone is worked out once, and the distance bound is an integer,
// so that testing many reference faces against one newer face costs one
// integer comparison for most of them. reaches(b) == (checkFaceLink(a, b,
// tol) == 1) for every b.
class LinkReach {
public:
  LinkReach() = default;
  LinkReach(const HWTInputFace &a, const LinkTolerance &tol);

  // The squared centre distance to b as the link test forms it, in
  // wrapping 32-bit arithmetic.
  int32_t squaredDistance(const HWTInputFace &b) const {
    const int32_t dx = wrapSub(b.CenterX, centerX_);
    const int32_t dy = wrapSub(b.CenterY, centerY_);
    return wrapAdd(wrapMul(dx, dx), wrapMul(dy, dy));
  }

  bool reaches(const HWTInputFace &b) const {
    return reachesAt(b, squaredDistance(b));
  }

  // The same, with squaredDistance(b) already at hand.
  bool reachesAt(const HWTInputFace &b, int32_t dist2) const {
    if (dist2 > mostDist2_) {
      return false;
    }
    // As checkFaceLink: two rejections, so a NaN ratio passes.
    const double ratio = size_ / static_cast<double>(b.Size);
    if (sizeRatioMin_ > ratio || ratio > sizeRatioMax_) {
      return false;
    }
    const double d = static_cast<double>(absDiff(angle_, b.Angle));
    return d <= angleTol_ || d >= angleWrap_;
  }

private:
  int32_t centerX_;
  int32_t centerY_;
  int32_t angle_;
  int32_t mostDist2_; // the largest squared distance that passes
  double size_;
  double sizeRatioMin_;
  double sizeRatioMax_;
  double angleTol_;
  double angleWrap_; // 360 less the angle tolerance
};

} // namespace hwt

#endif
