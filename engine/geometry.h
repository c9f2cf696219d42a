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

// A reported square prepared for many overlap tests: its edges and the
// half of its side squared. overlaps(other) == (checkFaceOverlap(...) == 1) for
// the same two squares.
class TrackSquare {
public:
  TrackSquare() = default;
  TrackSquare(int32_t x, int32_t y, int32_t size)
      : left_(wrapSub(x, size / 2)), right_(wrapAdd(x, size / 2)),
        top_(wrapSub(y, size / 2)), bottom_(wrapAdd(y, size / 2)), size_(size),
        halfSizeSquared_(wrapMul(size, size) >> 1) {}

  int32_t left() const { return left_; }
  int32_t right() const { return right_; }
  int32_t top() const { return top_; }
  int32_t bottom() const { return bottom_; }

  bool overlaps(const TrackSquare &other) const {
    const int32_t left = left_ > other.left_ ? left_ : other.left_;
    const int32_t right = right_ < other.right_ ? right_ : other.right_;
    if (right <= left) {
      return false;
    }
    const int32_t top = top_ > other.top_ ? top_ : other.top_;
    const int32_t bottom = bottom_ < other.bottom_ ? bottom_ : other.bottom_;
    if (bottom <= top) {
      return false;
    }
    const int32_t area = wrapMul(wrapSub(right, left), wrapSub(bottom, top));
    // More than half of the smaller side squared s: for a whole number,
    // exceeding s / 2 is exceeding its whole part, s >> 1 (which rounds
    // down, negative s included).
    const int32_t smallerHalf =
        size_ < other.size_ ? halfSizeSquared_ : other.halfSizeSquared_;
    return area > smallerHalf;
  }

private:
  int32_t left_, right_, top_, bottom_;
  int32_t size_;
  int32_t halfSizeSquared_; // of the wrapping square, as the test forms it
};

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
  // With windows false, the size and angle tests stay in doubles (which
  // is cheaper for a face met by few reference faces).
  LinkReach(const HWTInputFace &a, const LinkTolerance &tol,
            bool windows = true) {
    prepare(a, tol, windows);
  }
  // The same in place.
  void prepare(const HWTInputFace &a, const LinkTolerance &tol,
               bool windows = true);

  // The same for a face of the size other was prepared for, under the same
  // tolerance and windows: everything but the centre and the angle
  // depends on the size and the tolerance alone, so it is copied.
  void prepareLike(const LinkReach &other, const HWTInputFace &a) {
    // Field by field: a whole copy becomes a library call on some targets.
    centerX_ = a.CenterX;
    centerY_ = a.CenterY;
    angle_ = a.Angle;
    size32_ = other.size32_;
    mostDist2_ = other.mostDist2_;
    sizeWindow_ = other.sizeWindow_;
    sizeLow_ = other.sizeLow_;
    sizeHigh_ = other.sizeHigh_;
    angleWindow_ = other.angleWindow_;
    angleLow_ = other.angleLow_;
    angleHigh_ = other.angleHigh_;
    size_ = other.size_;
    sizeRatioMin_ = other.sizeRatioMin_;
    sizeRatioMax_ = other.sizeRatioMax_;
    angleTol_ = other.angleTol_;
    angleWrap_ = other.angleWrap_;
  }
  int32_t size() const { return size32_; }

  // Whether the size and angle tests are integer windows: then b reaches
  // exactly when squaredDistance(b) <= mostDist2(), b.Size is within
  // sizeLow() .. sizeHigh() and the angle difference is at most
  // angleLow() or at least angleHigh(), for every b of positive size.
  bool hasWindows() const { return sizeWindow_ && angleWindow_; }
  int32_t mostDist2() const { return mostDist2_; }
  int32_t sizeLow() const { return sizeLow_; }
  int32_t sizeHigh() const { return sizeHigh_; }
  int32_t angleLow() const { return angleLow_; }
  int32_t angleHigh() const { return angleHigh_; }

  // The squared centre distance to b as the link test forms it, in
  // wrapping 32-bit arithmetic. (Face: a record with the face fields.)
  template <typename Face> int32_t squaredDistance(const Face &b) const {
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
    if (sizeWindow_ && b.Size > 0) {
      if (b.Size < sizeLow_ || b.Size > sizeHigh_) {
        return false;
      }
    } else if (!sizeRatioPasses(b.Size)) {
      return false;
    }
    const int32_t d = absDiff(angle_, b.Angle);
    if (angleWindow_) {
      return d <= angleLow_ || d >= angleHigh_;
    }
    return angleDiffPasses(d);
  }

  // The same with the size and angle tests in doubles, as the link test
  // writes them, windows or not.
  template <typename Face>
  bool reachesInDoubles(const Face &b, int32_t dist2) const {
    return dist2 <= mostDist2_ && sizeRatioPasses(b.Size) &&
           angleDiffPasses(absDiff(angle_, b.Angle));
  }

  // The size and angle tests as the link test writes them, in doubles.
  bool sizeRatioPasses(int32_t bSize) const {
    // As checkFaceLink: two rejections, so a NaN ratio passes.
    const double ratio = size_ / static_cast<double>(bSize);
    return !(sizeRatioMin_ > ratio) && !(ratio > sizeRatioMax_);
  }
  bool angleDiffPasses(int32_t d) const {
    const double angle = static_cast<double>(d);
    return angle <= angleTol_ || angle >= angleWrap_;
  }

private:
  // A whole size in 1 .. INT32_MAX near the estimate.
  static uint32_t nearestSize(double estimate);

  int32_t centerX_;
  int32_t centerY_;
  int32_t angle_;
  int32_t size32_;
  int32_t mostDist2_; // the largest squared distance that passes
  // For a positive newer size and a positive reference size, the size test
  // passes exactly for reference sizes sizeLow_ .. sizeHigh_ (set only with
  // sizeWindow_).
  bool sizeWindow_;
  int32_t sizeLow_;
  int32_t sizeHigh_;
  // For an angle tolerance within 0 .. 360, the angle test passes exactly
  // for differences up to angleLow_ and from angleHigh_ on (set only with
  // angleWindow_).
  bool angleWindow_;
  int32_t angleLow_;
  int32_t angleHigh_;
  double size_;
  double sizeRatioMin_;
  double sizeRatioMax_;
  double angleTol_;
  double angleWrap_; // 360 less the angle tolerance
};

} // namespace hwt

#endif
