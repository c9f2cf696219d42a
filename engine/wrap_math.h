// 32-bit integer arithmetic that wraps as two's complement, as the target's
// instructions do, instead of being undefined on overflow. Face data from a
// camera never comes near the limits; these keep hostile values harmless.
#ifndef HWTRACKER_ENGINE_WRAP_MATH_H
#define HWTRACKER_ENGINE_WRAP_MATH_H

#include <stdint.h>

namespace hwt {

constexpr int32_t wrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) +
                              static_cast<uint32_t>(b));
}

constexpr int32_t wrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) -
                              static_cast<uint32_t>(b));
}

constexpr int32_t wrapMul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) *
                              static_cast<uint32_t>(b));
}

// |a|; the absolute value of INT32_MIN wraps to itself.
constexpr int32_t wrapAbs(int32_t a) { return a < 0 ? wrapSub(0, a) : a; }

// |a - b|, the difference taken in wrapping arithmetic first.
constexpr int32_t absDiff(int32_t a, int32_t b) {
  return wrapAbs(wrapSub(a, b));
}

// Truncates toward zero, clamping values beyond the int32 range (and NaN,
// which cannot arise from the tracker's inputs, to 0).
inline int32_t saturatingTruncate(double value) {
  if (!(value == value)) {
    return 0;
  }
  if (value >= 2147483648.0) {
    return INT32_MAX;
  }
  if (value <= -2147483649.0) {
    return INT32_MIN;
  }
  return static_cast<int32_t>(value);
}

} // namespace hwt

#endif
