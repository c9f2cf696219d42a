// Four values at a time: the link test of one track against four faces,
// and the comparison of four keys with a bound. SSE2 on x86-64, NEON on
// ARM, plain code elsewhere; all three give the same bits.
//
// The link test's lanes hold what makes them exact: every coordinate and
// angle involved lies within -kLaneCoordLimit .. kLaneCoordLimit (the
// association checks this and takes the scalar test otherwise). Then a
// coordinate difference fits 16 bits, a squared distance is at most
// 2 * 32766^2 < 2^31 and an angle difference is far from any limit, so no
// lane wraps and each lane computes what the scalar test computes.
#ifndef HWTRACKER_ENGINE_FOUR_LANES_H
#define HWTRACKER_ENGINE_FOUR_LANES_H

#include <stdint.h>

#if defined(__SSE2__) && !defined(HWTRACKER_NO_LANES)
#include <emmintrin.h>
#define HWTRACKER_LANES_SSE2 1
#elif defined(__ARM_NEON) && !defined(HWTRACKER_NO_LANES)
#include <arm_neon.h>
#define HWTRACKER_LANES_NEON 1
#endif

#include "hwtracker_types.h"

namespace hwt {

constexpr int32_t kLanes = 4;
constexpr int32_t kLaneCoordLimit = 16383;
// Room for every face and three lanes behind the last, in whole groups of
// four.
constexpr int32_t kLaneRoom =
    (HWT_MAX_FACES + kLanes - 1 + kLanes - 1) / kLanes * kLanes;

inline bool withinLaneLimit(int32_t value) {
  return value >= -kLaneCoordLimit && value <= kLaneCoordLimit;
}

// The faces of a frame prepared for the link test, group by group. A lane
// past the last face has a squared distance bound of -1, which every
// distance exceeds.
struct FaceLanes {
  alignas(16) int16_t xy[2 * kLaneRoom]; // x and y of each face, side by side
  alignas(16) int32_t mostDist2[kLaneRoom];
  alignas(16) int32_t sizeLow[kLaneRoom]; // reference sizes that pass
  alignas(16) int32_t sizeHigh[kLaneRoom];
  alignas(16) int32_t angle[kLaneRoom];
  alignas(
      16) uint16_t pair[kLaneRoom]; // the face's index; the track adds its own
};

// A reference face (a track's last face) against which faces are tested,
// and the angle differences that fail: above angleLow and below angleHigh.
struct LaneReference {
  int32_t x, y, size, angle;
  int32_t angleLow, angleHigh;
};

// What the link test of a group finds: the word of the lanes whose face
// fails, and the word of the lanes whose squared distance exceeds a given
// key.
struct LaneWords {
  uint32_t rejected;
  uint32_t above;
};

#if HWTRACKER_LANES_SSE2

using LaneValues = __m128i;

inline LaneValues laneSplat(int32_t value) { return _mm_set1_epi32(value); }

// A lane mask as one word, which is whatever the target forms cheapest
// (here bit i for lane i); laneWord(bits) turns lane bits into that form
// and laneBits back.
inline uint32_t maskWord(__m128i mask) {
  return static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(mask)));
}
constexpr uint32_t laneWord(uint32_t bits) { return bits; }
inline uint32_t laneBits(uint32_t word) { return word; }

// The word of the lanes where values[i] > bound.
inline uint32_t lanesAbove(const int32_t *values, LaneValues bound) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(values));
  return maskWord(_mm_cmpgt_epi32(v, bound));
}

class LaneTest {
public:
  explicit LaneTest(const LaneReference &r)
      : xy_(_mm_set1_epi32(
            static_cast<int32_t>((static_cast<uint32_t>(r.x) & 0xffffu) |
                                 static_cast<uint32_t>(r.y) << 16))),
        size_(_mm_set1_epi32(r.size)), angle_(_mm_set1_epi32(r.angle)),
        angleLow_(_mm_set1_epi32(r.angleLow)),
        angleHigh_(_mm_set1_epi32(r.angleHigh)) {}

  // The squared distances of faces f .. f + 3 into dist2; returns the word
  // of the lanes whose face fails (with windows false, fails on distance)
  // and the word of those whose distance exceeds held.
  template <bool windows>
  LaneWords check(const FaceLanes &faces, int32_t f, LaneValues held,
                  int32_t *dist2) const {
    const __m128i fxy =
        _mm_load_si128(reinterpret_cast<const __m128i *>(faces.xy + 2 * f));
    const __m128i d = _mm_sub_epi16(fxy, xy_);
    const __m128i d2 = _mm_madd_epi16(d, d);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dist2), d2);
    __m128i reject = _mm_cmpgt_epi32(d2, load(faces.mostDist2 + f));
    if (windows) {
      reject =
          _mm_or_si128(reject, _mm_cmpgt_epi32(load(faces.sizeLow + f), size_));
      reject = _mm_or_si128(reject,
                            _mm_cmpgt_epi32(size_, load(faces.sizeHigh + f)));
      __m128i a = _mm_sub_epi32(load(faces.angle + f), angle_);
      const __m128i sign = _mm_srai_epi32(a, 31);
      a = _mm_sub_epi32(_mm_xor_si128(a, sign), sign);
      reject =
          _mm_or_si128(reject, _mm_and_si128(_mm_cmpgt_epi32(a, angleLow_),
                                             _mm_cmpgt_epi32(angleHigh_, a)));
    }
    return {maskWord(reject), maskWord(_mm_cmpgt_epi32(d2, held))};
  }

  // The four faces' pairs with the track: pair[f .. f + 3] plus trackPart.
  static void writePairs(const FaceLanes &faces, int32_t f, uint16_t trackPart,
                         uint16_t *out) {
    const __m128i p =
        _mm_loadl_epi64(reinterpret_cast<const __m128i *>(faces.pair + f));
    _mm_storel_epi64(
        reinterpret_cast<__m128i *>(out),
        _mm_add_epi16(p, _mm_set1_epi16(static_cast<int16_t>(trackPart))));
  }

private:
  static __m128i load(const int32_t *p) {
    return _mm_load_si128(reinterpret_cast<const __m128i *>(p));
  }

  __m128i xy_, size_, angle_, angleLow_, angleHigh_;
};

#elif HWTRACKER_LANES_NEON

using LaneValues = int32x4_t;

inline LaneValues laneSplat(int32_t value) { return vdupq_n_s32(value); }

// Here a byte per lane, 0xff where the lane is set: two narrowings and one
// move, no reduction.
inline uint32_t maskWord(uint32x4_t mask) {
  const uint16x4_t halves = vmovn_u32(mask);
  const uint8x8_t bytes = vmovn_u16(vcombine_u16(halves, halves));
  return vget_lane_u32(vreinterpret_u32_u8(bytes), 0);
}
constexpr uint32_t laneWord(uint32_t bits) {
  return ((bits & 1u) != 0 ? 0xffu : 0u) | ((bits & 2u) != 0 ? 0xff00u : 0u) |
         ((bits & 4u) != 0 ? 0xff0000u : 0u) |
         ((bits & 8u) != 0 ? 0xff000000u : 0u);
}
// One bit from each byte, gathered into the top byte by one product (the
// four partial sums meet in distinct bits, so nothing carries).
inline uint32_t laneBits(uint32_t word) {
  return ((word & 0x01010101u) * 0x01020408u) >> 24;
}

inline uint32_t lanesAbove(const int32_t *values, LaneValues bound) {
  return maskWord(vcgtq_s32(vld1q_s32(values), bound));
}

class LaneTest {
public:
  explicit LaneTest(const LaneReference &r)
      : x_(vdup_n_s16(static_cast<int16_t>(r.x))),
        y_(vdup_n_s16(static_cast<int16_t>(r.y))), size_(vdupq_n_s32(r.size)),
        angle_(vdupq_n_s32(r.angle)), angleLow_(vdupq_n_s32(r.angleLow)),
        angleHigh_(vdupq_n_s32(r.angleHigh)) {}

  template <bool windows>
  LaneWords check(const FaceLanes &faces, int32_t f, LaneValues held,
                  int32_t *dist2) const {
    const int16x4x2_t fxy = vld2_s16(faces.xy + 2 * f);
    const int16x4_t dx = vsub_s16(fxy.val[0], x_);
    const int16x4_t dy = vsub_s16(fxy.val[1], y_);
    const int32x4_t d2 = vmlal_s16(vmull_s16(dx, dx), dy, dy);
    vst1q_s32(dist2, d2);
    uint32x4_t reject = vcgtq_s32(d2, vld1q_s32(faces.mostDist2 + f));
    if (windows) {
      reject =
          vorrq_u32(reject, vcgtq_s32(vld1q_s32(faces.sizeLow + f), size_));
      reject =
          vorrq_u32(reject, vcgtq_s32(size_, vld1q_s32(faces.sizeHigh + f)));
      const int32x4_t a = vabdq_s32(vld1q_s32(faces.angle + f), angle_);
      reject = vorrq_u32(
          reject, vandq_u32(vcgtq_s32(a, angleLow_), vcgtq_s32(angleHigh_, a)));
    }
    // Both words narrowed together and moved out in one.
    const uint16x4_t rejectHalves = vmovn_u32(reject);
    const uint16x4_t aboveHalves = vmovn_u32(vcgtq_s32(d2, held));
    const uint32x2_t words =
        vreinterpret_u32_u8(vmovn_u16(vcombine_u16(rejectHalves, aboveHalves)));
    return {vget_lane_u32(words, 0), vget_lane_u32(words, 1)};
  }

  static void writePairs(const FaceLanes &faces, int32_t f, uint16_t trackPart,
                         uint16_t *out) {
    vst1_u16(out, vadd_u16(vld1_u16(faces.pair + f), vdup_n_u16(trackPart)));
  }

private:
  int16x4_t x_, y_;
  int32x4_t size_, angle_, angleLow_, angleHigh_;
};

#else

// The same lane by lane.
struct LaneValues {
  int32_t value;
};

inline LaneValues laneSplat(int32_t value) { return {value}; }

constexpr uint32_t laneWord(uint32_t bits) { return bits; }
inline uint32_t laneBits(uint32_t word) { return word; }

inline uint32_t lanesAbove(const int32_t *values, LaneValues bound) {
  uint32_t bits = 0;
  for (int32_t i = 0; i < kLanes; ++i) {
    bits |= (values[i] > bound.value ? 1u : 0u) << i;
  }
  return bits;
}

class LaneTest {
public:
  explicit LaneTest(const LaneReference &r) : r_(r) {}

  template <bool windows>
  LaneWords check(const FaceLanes &faces, int32_t f, LaneValues held,
                  int32_t *dist2) const {
    uint32_t bits = 0;
    uint32_t above = 0;
    for (int32_t i = 0; i < kLanes; ++i) {
      const int32_t dx = faces.xy[2 * (f + i)] - r_.x;
      const int32_t dy = faces.xy[2 * (f + i) + 1] - r_.y;
      dist2[i] = dx * dx + dy * dy;
      bool reject = dist2[i] > faces.mostDist2[f + i];
      if (windows) {
        const int32_t a = faces.angle[f + i] - r_.angle;
        const int32_t d = a < 0 ? -a : a;
        reject = reject || faces.sizeLow[f + i] > r_.size ||
                 r_.size > faces.sizeHigh[f + i] ||
                 (d > r_.angleLow && d < r_.angleHigh);
      }
      bits |= (reject ? 1u : 0u) << i;
      above |= (dist2[i] > held.value ? 1u : 0u) << i;
    }
    return {bits, above};
  }

  static void writePairs(const FaceLanes &faces, int32_t f, uint16_t trackPart,
                         uint16_t *out) {
    for (int32_t i = 0; i < kLanes; ++i) {
      out[i] = static_cast<uint16_t>(faces.pair[f + i] + trackPart);
    }
  }

private:
  LaneReference r_;
};

#endif

} // namespace hwt

#endif
