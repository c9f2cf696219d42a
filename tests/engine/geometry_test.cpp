/*
 * Checks the geometric tests that decide whether two faces overlap and whether a newer face can
 * continue an older one. Hand-worked borderline pairs first pin down the two plain functions.
 * These then act as the reference for LinkReach and TrackSquare, which are built once from a face
 * or square and then asked about others, and must give the same answer. Inputs come from
 * exhaustive small ranges, the edges of each bound and seeded random values over the int32 range,
 * where arithmetic wraps.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "geometry.h"
#include "hwtracker.h"
#include "records.h"

namespace {

using hwt::checkFaceLink;
using hwt::checkFaceOverlap;

TEST(CheckFaceOverlap, DecidesBorderlinePairsExactly) {
  struct Case {
    int32_t x1, y1, s1, x2, y2, s2;
    int32_t expected;
    const char *why;
  };
  // Each square reaches half its size, rounded down, to either side of its centre, and the shared
  // area must exceed half the smaller size squared. With size 100 and centres 49 apart, the
  // squares share 51 x 100 = 5100, above 5000; at 50 apart they share exactly 5000, which is not
  // enough.
  const Case cases[] = {
      {0, 0, 100, 50, 0, 100, 0, "5000 is not above half of 100 x 100"},
      {0, 0, 100, 49, 0, 100, 1, "5100 is above 5000"},
      {0, 0, 100, 0, 0, 50, 1, "2500 above half of 50 x 50"},
      {0, 0, 5, 0, 0, 5, 1, "halves of 2: 4 x 4 = 16 above 12.5"},
      {0, 0, 100, 100, 0, 100, 0, "touching edges"},
      {0, 0, 100, 300, 300, 100, 0, "disjoint"},
      {0, 0, 101, 50, 0, 101, 0,
       "101 halves to 50: 50 x 100 is not above 5100.5"},
      {0, 0, 0, 0, 0, 0, 0, "empty squares"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.expected, checkFaceOverlap(c.x1, c.y1, c.s1, c.x2, c.y2, c.s2))
        << c.why;
    EXPECT_EQ(c.expected, checkFaceOverlap(c.x2, c.y2, c.s2, c.x1, c.y1, c.s1))
        << c.why << " (swapped)";
  }
}

TEST(CheckFaceOverlap, WrapsInsteadOfOverflowingAtTheInt32Limits) {
  // Deterministic answers, no undefined behaviour, whatever the values.
  const int32_t extremes[] = {INT_MIN, INT_MIN + 1, -1,     0,
                              1,       INT_MAX - 1, INT_MAX};
  for (int32_t a : extremes) {
    for (int32_t b : extremes) {
      // The values are crossed over, so each serves as a coordinate and as a size, for both
      // squares.
      const int32_t first = checkFaceOverlap(a, b, a, b, a, b);
      EXPECT_EQ(first, checkFaceOverlap(a, b, a, b, a, b));
      EXPECT_TRUE(first == 0 || first == 1);
    }
  }
}

// The parameters are ordered for readable tables, with the angle last and optional; the
// initialiser follows the struct's field order, where the angle precedes size and centre.
HWTInputFace face(int32_t size, int32_t x, int32_t y, int32_t angle = 0) {
  return {0, 0, 0, angle, size, x, y};
}

TEST(CheckFaceLink, DecidesBorderlinePairsWithTheDefaultTolerance) {
  const LinkTolerance tol = hwt::kDefaultLinkTolerance;
  struct Case {
    HWTInputFace a, b;
    int32_t expected;
    const char *why;
  };
  // The ratio is the first size divided by the second, and the first size also scales the distance
  // limit. 1.1 as a double lies slightly above 1.1, so a move of exactly 110 still passes at size
  // 100. With both sizes 0 the ratio is NaN, which fails neither comparison, so distance and angle
  // decide.
  const Case cases[] = {
      {face(100, 110, 0), face(100, 0, 0), 1, "12100 is below (100 x 1.1)^2"},
      {face(100, 110, 1), face(100, 0, 0), 0, "12101 is above"},
      {face(100, 0, 0), face(150, 0, 0), 1, "100/150 is above 0.666666"},
      {face(151, 0, 0), face(100, 0, 0), 0, "ratio 1.51 is above 1.5"},
      {face(150, 0, 0), face(100, 0, 0), 1, "ratio 1.5 is inclusive"},
      {face(100, 0, 0, 60), face(100, 0, 0, 0), 1, "angle 60 is inclusive"},
      {face(100, 0, 0, 61), face(100, 0, 0, 0), 0, "angle 61"},
      {face(100, 0, 0, 300), face(100, 0, 0, 0), 1, "300 wraps to 60"},
      {face(100, 0, 0, 299), face(100, 0, 0, 0), 0, "299 wraps to 61"},
      {face(100, 0, 0, -30), face(100, 0, 0, 30), 1, "-30 and 30 differ by 60"},
      {face(100, 0, 0), face(0, 0, 0), 0, "infinite ratio"},
      {face(0, 0, 0), face(0, 0, 0), 1, "NaN ratio passes, no move"},
      {face(0, 1, 0), face(0, 0, 0), 0, "NaN ratio passes, limit 0"},
      {face(0, 0, 0, 90), face(0, 0, 0), 0, "NaN ratio passes, angle fails"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.expected, checkFaceLink(c.a, c.b, tol)) << c.why;
  }
}

TEST(CheckFaceLink, TheNewerFaceScalesTheBoundSoArgumentOrderMatters) {
  const LinkTolerance tol = hwt::kDefaultLinkTolerance;
  // Moved 120: within 1.1 x 110 for the larger newer face, not 1.1 x 100.
  EXPECT_EQ(1, checkFaceLink(face(110, 120, 0), face(100, 0, 0), tol));
  // The size ratios pass in both orders, 1.1 above and about 0.909 here, so only the limit
  // differs: 121 above, 110 here, for the same move of 120.
  EXPECT_EQ(0, checkFaceLink(face(100, 0, 0), face(110, 120, 0), tol));
  // The ratio 0.666666 passes; its inverse 1.5000015 does not.
  EXPECT_EQ(1, checkFaceLink(face(666666, 0, 0), face(1000000, 0, 0), tol));
  EXPECT_EQ(0, checkFaceLink(face(1000000, 0, 0), face(666666, 0, 0), tol));
}

TEST(CheckFaceLink, TheSixSixesDefaultDiffersFromItsFloat) {
  // 0.66666598 lies between float(0.666666) and the double 0.666666.
  const HWTInputFace a = face(66666598, 0, 0);
  const HWTInputFace b = face(100000000, 0, 0);
  const LinkTolerance builtIn = hwt::kDefaultLinkTolerance;
  EXPECT_EQ(0, checkFaceLink(a, b, builtIn));

  HWTRHandle *handle = HWTracker_CreateHandle(1);
  ASSERT_NE(nullptr, handle);
  float tol[4];
  HWTracker_GetFaceLinkTolerance(handle, &tol[0], &tol[1], &tol[2], &tol[3]);
  // Writing back exactly what the getter returned still changes the setting: the built-in double
  // goes out as a float and comes back as that slightly smaller float. The pair refused above is
  // therefore accepted below.
  HWTracker_SetFaceLinkTolerance(handle, tol[0], tol[1], tol[2], tol[3]);
  EXPECT_EQ(static_cast<double>(static_cast<float>(0.666666)),
            handle->faceLinkTol.SizeRatioMin);
  EXPECT_EQ(1, checkFaceLink(a, b, handle->faceLinkTol));
  HWTracker_DeleteHandle(handle);
}

TEST(CheckFaceLink, StaysDefinedAtTheInt32Limits) {
  const LinkTolerance tol = hwt::kDefaultLinkTolerance;
  // Coordinates INT_MAX apart wrap in the squared distance, as they do in
  // the target's 32-bit arithmetic, and give a fixed answer.
  const int32_t first =
      checkFaceLink(face(INT_MAX, INT_MAX, INT_MIN, INT_MIN),
                    face(INT_MAX, INT_MIN, INT_MAX, INT_MAX), tol);
  EXPECT_EQ(first,
            checkFaceLink(face(INT_MAX, INT_MAX, INT_MIN, INT_MIN),
                          face(INT_MAX, INT_MIN, INT_MAX, INT_MAX), tol));
  // INT_MIN - INT_MAX wraps to 1 degree.
  EXPECT_EQ(1, checkFaceLink(face(100, 0, 0, INT_MIN), face(100, 0, 0, INT_MAX),
                             tol));
  // |INT_MIN - 0| wraps to INT_MIN, which lies below the tolerance.
  EXPECT_EQ(1,
            checkFaceLink(face(100, 0, 0, INT_MIN), face(100, 0, 0, 0), tol));
}

// Values that reach every corner of the int32 range, and the small values
// where borderline pairs lie.
int32_t anyCoordinate(std::mt19937 &random) {
  // Chooses evenly between the full 32-bit range, -2000 to 2000, the extreme values, and 0 to 399.
  switch (random() % 4) {
  case 0:
    return static_cast<int32_t>(random());
  case 1:
    return static_cast<int32_t>(random() % 4001) - 2000;
  case 2: {
    const int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, -1,       0,
                                1,         INT32_MAX - 1, INT32_MAX};
    return extremes[random() % 7];
  }
  default:
    return static_cast<int32_t>(random() % 400);
  }
}

HWTInputFace anyFace(std::mt19937 &random) {
  HWTInputFace face = {};
  face.Angle = anyCoordinate(random);
  face.Size = anyCoordinate(random);
  face.CenterX = anyCoordinate(random);
  face.CenterY = anyCoordinate(random);
  return face;
}

// A face near a: within a few pixels of the distance, size ratio and angle
// bounds of the tolerance, where the integer bound must agree exactly.
HWTInputFace nearFace(const HWTInputFace &a, const LinkTolerance &tol,
                      std::mt19937 &random) {
  // Sums are formed in 64 bits and only then cut to 32, so a face near the int32 limits wraps
  // without signed overflow.
  const auto wrapped = [](int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(value));
  };
  // Gives a whole number from -most to most; the conversion to a signed type comes before the
  // subtraction, which could otherwise not go below zero.
  const auto jitter = [&random](int32_t most) {
    return static_cast<int64_t>(random() % (2 * most + 1)) - most;
  };
  HWTInputFace b = a;
  const double reach = static_cast<double>(a.Size) * tol.MoveDist;
  // Converting NaN or an out-of-range double to an integer is undefined, so such a reach becomes
  // 1000000. The negated comparison is what catches NaN.
  const int64_t step =
      reach > 1e6 || !(reach >= -1e6) ? 1000000 : static_cast<int64_t>(reach);
  // The whole step is along x, so the distance ends up near the limit: for size 100 and factor 1.1
  // the step is 110, and the jitter makes it 108 to 112.
  b.CenterX = wrapped(a.CenterX + step + jitter(2));
  b.CenterY = wrapped(a.CenterY + jitter(2));
  const int64_t size = a.Size;
  // For size 100 these are 100, 66, 150, 67 and 149. With the default bounds 100/66 is just too
  // large a ratio, while 100/67 and 100/150 pass.
  const int64_t sizes[] = {size, size * 2 / 3, size * 3 / 2, size * 2 / 3 + 1,
                           size * 3 / 2 - 1};
  b.Size = wrapped(sizes[random() % 5]);
  // Offsets near 60 and near 300 both lie about 60 degrees away on the circle, so the default
  // bound is approached directly and through the wrap.
  b.Angle = wrapped(a.Angle + jitter(3) + (random() % 2 == 0 ? 60 : 300));
  return b;
}

TEST(LinkReach, AgreesWithTheLinkTestOverTheInt32Range) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Beside the defaults these include zero, huge, infinite and NaN bounds, and floats widened to
  // double as the setter stores them.
  const LinkTolerance tolerances[] = {
      hwt::kDefaultLinkTolerance,
      {20.0, 0.666666, 1.5, 60.0},
      {0.0, 0.0, 0.0, 0.0},
      {1e10, 1e-10, 1e10, 1e10},
      {inf, 0.5, inf, inf},
      {nan, nan, nan, nan},
      {static_cast<double>(1.1f), static_cast<double>(0.666666f), 1.5,
       static_cast<double>(400.5f)},
  };
  // The fixed seed makes each run draw the same faces, so a reported failure can be repeated.
  std::mt19937 random(42);
  for (const LinkTolerance &tol : tolerances) {
    for (int32_t round = 0; round < 40000; ++round) {
      HWTInputFace a = anyFace(random);
      // Odd rounds give the first face an ordinary size and position, since values from the whole
      // range seldom produce a pair that links.
      if (round % 2 == 1) {
        a.Size = static_cast<int32_t>(random() % 300);
        a.CenterX = static_cast<int32_t>(random() % 2000);
        a.CenterY = static_cast<int32_t>(random() % 2000);
      }
      const HWTInputFace b =
          round % 3 == 0 ? anyFace(random) : nearFace(a, tol, random);
      const hwt::LinkReach reach(a, tol);
      ASSERT_EQ(checkFaceLink(a, b, tol) == 1, reach.reaches(b))
          << "tolerance " << tol.MoveDist << " a (" << a.CenterX << ","
          << a.CenterY << ") size " << a.Size << " angle " << a.Angle << ", b ("
          << b.CenterX << "," << b.CenterY << ") size " << b.Size << " angle "
          << b.Angle;
    }
  }
}

// The reach's integer windows for the size and the angle against the link
// test's doubles: every size pair of small faces, the window's edges for
// faces up to the int32 limit, every angle difference near the bounds.
TEST(LinkReach, SizeWindowIsExactlyTheRatioTest) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double bounds[][2] = {
      {0.666666, 1.5},
      {static_cast<double>(0.666666f), static_cast<double>(1.5f)},
      {0.5, 2.0},
      {1.0, 1.0},
      {0.9, 1.1},
      {static_cast<double>(0.3333333f), static_cast<double>(3.0000001f)},
      {1.5, 0.666666},
      {0.0, inf},
      {-1.0, -0.5},
      {nan, 1.5},
      {0.666666, nan},
      {1e-300, 1e300},
      {4.9e-324, 4.9e-324},
  };
  std::mt19937 random(7);
  for (const auto &bound : bounds) {
    // Both faces share one centre and angle 0, so distance and angle pass and the size ratio alone
    // decides the result.
    const LinkTolerance tol = {1.0, bound[0], bound[1], 0.0};
    // Returns a bool instead of asserting, so callers can use it inside ASSERT_TRUE and add the
    // sizes to the message.
    const auto agree = [&tol](int32_t aSize, int32_t bSize) {
      const HWTInputFace a = face(aSize, 0, 0);
      const HWTInputFace b = face(bSize, 0, 0);
      return (checkFaceLink(a, b, tol) == 1) ==
             hwt::LinkReach(a, tol).reaches(b);
    };
    // The second size runs to 1800, three times the largest first size, because a lower bound near
    // a third admits sizes up to about that multiple. Each reach is built once and asked about the
    // whole run of second sizes.
    for (int32_t aSize = 1; aSize <= 600; ++aSize) {
      const HWTInputFace a = face(aSize, 0, 0);
      const hwt::LinkReach reach(a, tol);
      for (int32_t bSize = -2; bSize <= 1800; ++bSize) {
        const HWTInputFace b = face(bSize, 0, 0);
        ASSERT_EQ(checkFaceLink(a, b, tol) == 1, reach.reaches(b))
            << "bounds " << bound[0] << " " << bound[1] << " sizes " << aSize
            << " " << bSize;
      }
    }
    // Large sizes: around where a / b meets each bound, and anywhere.
    for (int32_t round = 0; round < 20000; ++round) {
      const int32_t aSize = round % 2 == 0
                                ? static_cast<int32_t>(random() >> 1)
                                : static_cast<int32_t>(random() % 1000000) + 1;
      for (const double ratio : bound) {
        // This is the second size at which the ratio meets the bound: for 300 and a bound of 1.5
        // it is 200, and sizes 197 to 203 are tried.
        const double edge = static_cast<double>(aSize) / ratio;
        // Zero, negative, NaN and infinite bounds can give an edge that is no valid size; the
        // comparisons then fail and the search centres on 1.
        const int64_t centre =
            edge >= 1.0 && edge < 2147483647.0 ? static_cast<int64_t>(edge) : 1;
        // The counter has 64 bits, so going three past an edge near INT32_MAX does not overflow.
        for (int64_t bSize = centre - 3; bSize <= centre + 3; ++bSize) {
          if (bSize >= 1 && bSize <= INT32_MAX) {
            ASSERT_TRUE(agree(aSize, static_cast<int32_t>(bSize)))
                << "bounds " << bound[0] << " " << bound[1] << " sizes "
                << aSize << " " << bSize;
          }
        }
      }
      const int32_t anySize = static_cast<int32_t>(random());
      ASSERT_TRUE(agree(aSize, anySize)) << aSize << " " << anySize;
      ASSERT_TRUE(agree(anySize, aSize)) << anySize << " " << aSize;
    }
    for (const int32_t aSize : {INT32_MIN, -1, 0, 1, INT32_MAX}) {
      for (const int32_t bSize :
           {INT32_MIN, -1, 0, 1, 2, INT32_MAX - 1, INT32_MAX}) {
        ASSERT_TRUE(agree(aSize, bSize)) << aSize << " " << bSize;
      }
    }
  }
}

TEST(LinkReach, AngleWindowIsExactlyTheAngleTest) {
  std::vector<double> tolerances;
  // Covers tolerances from -1 to 361 degrees in quarter steps, which are exact in binary.
  for (int32_t quarter = -4; quarter <= 4 * 361; ++quarter) {
    const double t = quarter / 4.0;
    // The neighbouring doubles just below and above show whether a whole-degree tolerance is
    // rounded the right way: just below 60, a difference of 60 must fail.
    tolerances.insert(tolerances.end(),
                      {t, std::nextafter(t, -1e9), std::nextafter(t, 1e9),
                       static_cast<double>(static_cast<float>(t + 0.1))});
  }
  tolerances.insert(tolerances.end(),
                    {std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity(), -1e300, 1e300});
  for (const double angle : tolerances) {
    // Equal sizes and centres satisfy the other two conditions, which leaves the angle to decide.
    const LinkTolerance tol = {1.0, 0.5, 2.0, angle};
    const HWTInputFace a = face(100, 0, 0, 0);
    const hwt::LinkReach reach(a, tol);
    const auto check = [&](int32_t bAngle) {
      const HWTInputFace b = face(100, 0, 0, bAngle);
      ASSERT_EQ(checkFaceLink(a, b, tol) == 1, reach.reaches(b))
          << "tolerance " << angle << " angle " << bAngle;
    };
    // More than two full turns either way, so differences beyond 360 degrees are compared too.
    for (int32_t bAngle = -800; bAngle <= 800; ++bAngle) {
      check(bAngle);
    }
    for (const int32_t bAngle : {INT32_MIN, INT32_MIN + 1, INT32_MAX}) {
      check(bAngle);
    }
  }
}

TEST(TrackSquare, OverlapsExactlyAsTheOverlapTest) {
  std::mt19937 random(11);
  const auto check = [](int32_t x1, int32_t y1, int32_t s1, int32_t x2,
                        int32_t y2, int32_t s2) {
    const hwt::TrackSquare first(x1, y1, s1);
    const hwt::TrackSquare second(x2, y2, s2);
    ASSERT_EQ(checkFaceOverlap(x1, y1, s1, x2, y2, s2) == 1,
              first.overlaps(second))
        << x1 << "," << y1 << " " << s1 << " / " << x2 << "," << y2 << " "
        << s2;
  };
  // Every pair of small squares on a small grid, odd and even sides.
  for (int32_t s1 = -1; s1 <= 9; ++s1) {
    for (int32_t s2 = -1; s2 <= 9; ++s2) {
      for (int32_t x = -10; x <= 10; ++x) {
        for (int32_t y = -10; y <= 10; ++y) {
          check(0, 0, s1, x, y, s2);
        }
      }
    }
  }
  for (int32_t round = 0; round < 200000; ++round) {
    const HWTInputFace a = anyFace(random);
    HWTInputFace b = anyFace(random);
    // Two independent random squares rarely meet, so even rounds place the second within 100 of
    // the first in each direction and give it a size below 300.
    if (round % 2 == 0) {
      // The first centre may lie at an int32 limit, where a plain addition would overflow.
      b.CenterX =
          hwt::wrapAdd(a.CenterX, static_cast<int32_t>(random() % 201) - 100);
      b.CenterY =
          hwt::wrapAdd(a.CenterY, static_cast<int32_t>(random() % 201) - 100);
      b.Size = static_cast<int32_t>(random() % 300);
    }
    check(a.CenterX, a.CenterY, a.Size, b.CenterX, b.CenterY, b.Size);
  }
}

} // namespace
