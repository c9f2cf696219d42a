// Eight squares at a time: the tracks' reported squares as 16-bit lanes,
// and whether one square may meet the squares of eight others along both
// axes. SSE2 on x86-64, NEON on ARM, plain code elsewhere; all three give
// the same lanes.
//
// Two squares whose intervals are not empty overlap only if, along each
// axis, each high edge lies above the other's low edge. The lanes hold the
// edges clamped to -32767 .. 32767, which keeps the order of two edges or
// makes them equal; so the lanes test each high edge for lying at or above
// the other's low edge, which every overlapping pair passes. The full test
// decides the few pairs that pass.
#ifndef HWTRACKER_ENGINE_SQUARE_LANES_H
#define HWTRACKER_ENGINE_SQUARE_LANES_H

#include <stdint.h>

#if defined(__SSE2__) && !defined(HWTRACKER_NO_LANES)
#include <emmintrin.h>
#define HWTRACKER_SQUARE_LANES_SSE2 1
#elif defined(__ARM_NEON) && !defined(HWTRACKER_NO_LANES)
#include <arm_neon.h>
#define HWTRACKER_SQUARE_LANES_NEON 1
#endif

#include "geometry.h"
#include "hwtracker_types.h"

namespace hwt {

constexpr int32_t kSquareLanes = 8;
// Room for every track and a whole group behind the last: a test may start
// at any track.
constexpr int32_t kSquareRoom = HWT_MAX_FACES + kSquareLanes;

// What the lanes are made from, track by track: the reported face's centre
// and size, and -1 for a track that takes part (0 for one that does not).
struct SquareSources {
  int32_t x[kSquareRoom];
  int32_t y[kSquareRoom];
  int32_t size[kSquareRoom];
  int32_t taking[kSquareRoom];

  // Entries count .. count + 7 made 0, for the last group to read.
  void endAt(int32_t count);
};

// The squares' clamped edges side by side. A lane that must meet nothing
// (a track that does not take part, a square with no room along an axis,
// or a lane behind the last track) holds low edges of INT16_MAX and high
// edges of INT16_MIN: no clamped high edge lies at or above the one, and
// the other (below the clamp) lies at or above no clamped low edge.
struct SquareLanes {
  int16_t left[kSquareRoom];
  int16_t right[kSquareRoom];
  int16_t top[kSquareRoom];
  int16_t bottom[kSquareRoom];

  // From the first count sources, ended at count.
  void prepare(const SquareSources &sources, int32_t count);
};

// The lanes a group's test finds, as a word whose form suits the target;
// nextLane takes the lowest lane out of a word that has one.
#if HWTRACKER_SQUARE_LANES_SSE2

// Two bits per lane, as the byte mask gives them.
using SquareWord = uint32_t;

inline int32_t nextLane(SquareWord &word) {
  const int32_t lane = __builtin_ctz(word) / 2;
  word &= ~(3u << (2 * lane));
  return lane;
}

inline void SquareSources::endAt(int32_t count) {
  const __m128i zero = _mm_setzero_si128();
  int32_t *const columns[] = {x, y, size, taking};
  for (int32_t *entries : columns) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(entries + count), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(entries + count + 4), zero);
  }
}

inline void SquareLanes::prepare(const SquareSources &sources, int32_t count) {
  const auto load = [](const int32_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  };
  const auto store = [](int16_t *p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
  };
  // Four tracks' edges, and the lanes that take part.
  struct Four {
    __m128i left, right, top, bottom, taking;
  };
  const auto four = [&](int32_t k) {
    const __m128i x = load(sources.x + k);
    const __m128i y = load(sources.y + k);
    const __m128i size = load(sources.size + k);
    const __m128i half =
        _mm_srai_epi32(_mm_add_epi32(size, _mm_srli_epi32(size, 31)), 1);
    Four f;
    f.left = _mm_sub_epi32(x, half);
    f.right = _mm_add_epi32(x, half);
    f.top = _mm_sub_epi32(y, half);
    f.bottom = _mm_add_epi32(y, half);
    f.taking = _mm_and_si128(load(sources.taking + k),
                             _mm_and_si128(_mm_cmpgt_epi32(f.right, f.left),
                                           _mm_cmpgt_epi32(f.bottom, f.top)));
    return f;
  };
  const __m128i least = _mm_set1_epi16(-INT16_MAX);
  const __m128i noneLow = _mm_set1_epi16(INT16_MAX);
  const __m128i noneHigh = _mm_set1_epi16(INT16_MIN);
  const auto pick = [](__m128i taking, __m128i edge, __m128i none) {
    return _mm_or_si128(_mm_and_si128(taking, edge),
                        _mm_andnot_si128(taking, none));
  };
  for (int32_t k = 0; k < count; k += kSquareLanes) {
    const Four a = four(k);
    const Four b = four(k + 4);
    const __m128i taking = _mm_packs_epi32(a.taking, b.taking);
    const auto edges = [&](__m128i lower, __m128i upper, __m128i none) {
      return pick(taking, _mm_max_epi16(_mm_packs_epi32(lower, upper), least),
                  none);
    };
    store(left + k, edges(a.left, b.left, noneLow));
    store(right + k, edges(a.right, b.right, noneHigh));
    store(top + k, edges(a.top, b.top, noneLow));
    store(bottom + k, edges(a.bottom, b.bottom, noneHigh));
  }
  store(left + count, noneLow);
  store(right + count, noneHigh);
  store(top + count, noneLow);
  store(bottom + count, noneHigh);
}

class SquareTest {
public:
  // The square of lane i against others.
  SquareTest(const SquareLanes &s, int32_t i)
      : left_(_mm_set1_epi16(s.left[i])), right_(_mm_set1_epi16(s.right[i])),
        top_(_mm_set1_epi16(s.top[i])), bottom_(_mm_set1_epi16(s.bottom[i])) {}

  // The lanes j .. j + 7 whose squares may meet this one.
  SquareWord meeting(const SquareLanes &s, int32_t j) const {
    // Apart along an axis: one's low edge above the other's high edge.
    const __m128i apartX =
        _mm_or_si128(_mm_cmpgt_epi16(left_, load(s.right + j)),
                     _mm_cmpgt_epi16(load(s.left + j), right_));
    const __m128i apartY =
        _mm_or_si128(_mm_cmpgt_epi16(top_, load(s.bottom + j)),
                     _mm_cmpgt_epi16(load(s.top + j), bottom_));
    return static_cast<uint32_t>(
               _mm_movemask_epi8(_mm_or_si128(apartX, apartY))) ^
           0xffffu;
  }

private:
  static __m128i load(const int16_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  }

  __m128i left_, right_, top_, bottom_;
};

#elif HWTRACKER_SQUARE_LANES_NEON

// A byte per lane, 0xff where the lane is set, as one narrowing gives it.
using SquareWord = uint64_t;

inline int32_t nextLane(SquareWord &word) {
  // From the halves: a 32-bit target has no instruction for the whole.
  const uint32_t low = static_cast<uint32_t>(word);
  const int32_t lane =
      low != 0 ? __builtin_ctz(low) / 8
               : 4 + __builtin_ctz(static_cast<uint32_t>(word >> 32)) / 8;
  word &= ~(uint64_t{0xff} << (8 * lane));
  return lane;
}

inline void SquareSources::endAt(int32_t count) {
  const int32x4_t zero = vdupq_n_s32(0);
  int32_t *const columns[] = {x, y, size, taking};
  for (int32_t *entries : columns) {
    vst1q_s32(entries + count, zero);
    vst1q_s32(entries + count + 4, zero);
  }
}

inline void SquareLanes::prepare(const SquareSources &sources, int32_t count) {
  struct Four {
    int32x4_t left, right, top, bottom;
    uint32x4_t taking;
  };
  const auto four = [&](int32_t k) {
    const int32x4_t x = vld1q_s32(sources.x + k);
    const int32x4_t y = vld1q_s32(sources.y + k);
    const int32x4_t size = vld1q_s32(sources.size + k);
    const int32x4_t half = vshrq_n_s32(
        vreinterpretq_s32_u32(vsraq_n_u32(vreinterpretq_u32_s32(size),
                                          vreinterpretq_u32_s32(size), 31)),
        1);
    Four f;
    f.left = vsubq_s32(x, half);
    f.right = vaddq_s32(x, half);
    f.top = vsubq_s32(y, half);
    f.bottom = vaddq_s32(y, half);
    f.taking = vandq_u32(
        vreinterpretq_u32_s32(vld1q_s32(sources.taking + k)),
        vandq_u32(vcgtq_s32(f.right, f.left), vcgtq_s32(f.bottom, f.top)));
    return f;
  };
  const auto narrow = [](int32x4_t a, int32x4_t b) {
    return vcombine_s16(vqmovn_s32(a), vqmovn_s32(b));
  };
  const int16x8_t least = vdupq_n_s16(-INT16_MAX);
  const int16x8_t noneLow = vdupq_n_s16(INT16_MAX);
  const int16x8_t noneHigh = vdupq_n_s16(INT16_MIN);
  for (int32_t k = 0; k < count; k += kSquareLanes) {
    const Four a = four(k);
    const Four b = four(k + 4);
    const uint16x8_t taking =
        vcombine_u16(vmovn_u32(a.taking), vmovn_u32(b.taking));
    const auto edges = [&](int32x4_t lower, int32x4_t upper, int16x8_t none) {
      return vbslq_s16(taking, vmaxq_s16(narrow(lower, upper), least), none);
    };
    vst1q_s16(left + k, edges(a.left, b.left, noneLow));
    vst1q_s16(right + k, edges(a.right, b.right, noneHigh));
    vst1q_s16(top + k, edges(a.top, b.top, noneLow));
    vst1q_s16(bottom + k, edges(a.bottom, b.bottom, noneHigh));
  }
  vst1q_s16(left + count, noneLow);
  vst1q_s16(right + count, noneHigh);
  vst1q_s16(top + count, noneLow);
  vst1q_s16(bottom + count, noneHigh);
}

class SquareTest {
public:
  SquareTest(const SquareLanes &s, int32_t i)
      : left_(vld1q_dup_s16(s.left + i)), right_(vld1q_dup_s16(s.right + i)),
        top_(vld1q_dup_s16(s.top + i)), bottom_(vld1q_dup_s16(s.bottom + i)) {}

  SquareWord meeting(const SquareLanes &s, int32_t j) const {
    const uint16x8_t alongX =
        vandq_u16(vcgeq_s16(vld1q_s16(s.right + j), left_),
                  vcgeq_s16(right_, vld1q_s16(s.left + j)));
    const uint16x8_t alongY =
        vandq_u16(vcgeq_s16(vld1q_s16(s.bottom + j), top_),
                  vcgeq_s16(bottom_, vld1q_s16(s.top + j)));
    return vget_lane_u64(
        vreinterpret_u64_u8(vmovn_u16(vandq_u16(alongX, alongY))), 0);
  }

private:
  int16x8_t left_, right_, top_, bottom_;
};

#else

// The same lane by lane: bit i for lane i.
using SquareWord = uint32_t;

inline int32_t nextLane(SquareWord &word) {
  const int32_t lane = __builtin_ctz(word);
  word &= word - 1;
  return lane;
}

inline void SquareSources::endAt(int32_t count) {
  for (int32_t k = count; k < count + kSquareLanes; ++k) {
    x[k] = 0;
    y[k] = 0;
    size[k] = 0;
    taking[k] = 0;
  }
}

inline void SquareLanes::prepare(const SquareSources &sources, int32_t count) {
  const auto clamp = [](int32_t edge) {
    return static_cast<int16_t>(edge < -INT16_MAX  ? -INT16_MAX
                                : edge > INT16_MAX ? INT16_MAX
                                                   : edge);
  };
  const auto setNone = [this](int32_t k) {
    left[k] = INT16_MAX;
    right[k] = INT16_MIN;
    top[k] = INT16_MAX;
    bottom[k] = INT16_MIN;
  };
  for (int32_t k = 0; k < count; ++k) {
    const TrackSquare square(sources.x[k], sources.y[k], sources.size[k]);
    if (sources.taking[k] == 0 || square.right() <= square.left() ||
        square.bottom() <= square.top()) {
      setNone(k);
      continue;
    }
    left[k] = clamp(square.left());
    right[k] = clamp(square.right());
    top[k] = clamp(square.top());
    bottom[k] = clamp(square.bottom());
  }
  for (int32_t k = count; k < count + kSquareLanes; ++k) {
    setNone(k);
  }
}

class SquareTest {
public:
  SquareTest(const SquareLanes &s, int32_t i)
      : left_(s.left[i]), right_(s.right[i]), top_(s.top[i]),
        bottom_(s.bottom[i]) {}

  SquareWord meeting(const SquareLanes &s, int32_t j) const {
    SquareWord bits = 0;
    for (int32_t k = j; k < j + kSquareLanes; ++k) {
      const bool meets = s.right[k] >= left_ && right_ >= s.left[k] &&
                         s.bottom[k] >= top_ && bottom_ >= s.top[k];
      bits |= (meets ? 1u : 0u) << (k - j);
    }
    return bits;
  }

private:
  int16_t left_, right_, top_, bottom_;
};

#endif

} // namespace hwt

#endif
