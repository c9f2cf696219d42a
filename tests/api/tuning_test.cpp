/*
 * Checks the setters and getters that tune a tracker handle: which values are refused, what is
 * stored, and what a failed call leaves untouched. Setters with the same signature run through one
 * shared test body, driven by tables of function pointers. A rejected call is followed by a read
 * that must still give the earlier values, and a getter given a null output must leave its other
 * outputs alone.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "hwtracker.h"
#include "tracker_fixture.h"

namespace {

TEST(HoldCount, StoresThreeTimesTheCountWrappingIn32Bits) {
  Tracker t(1);
  // INT_MAX / 3 is 715827882, and three times that is 2147483646, the largest product that does
  // not wrap. INT_MAX times 3 is 6442450941, which wraps to 2147483645 and reads back as
  // 715827881.
  struct Case {
    int32_t set;
    int32_t got;
  };
  // 1e9 x 3 wraps to -1294967296, which reads back divided by 3 toward zero.
  const Case cases[] = {{0, 0},
                        {7, 7},
                        {INT_MAX / 3, INT_MAX / 3},
                        {1000000000, -431655765},
                        {INT_MAX, 715827881}};
  for (const Case &c : cases) {
    ASSERT_EQ(HWT_OK, HWTracker_SetHoldCount(t.handle, c.set));
    int32_t got = 0;
    ASSERT_EQ(HWT_OK, HWTracker_GetHoldCount(t.handle, &got));
    EXPECT_EQ(c.got, got) << c.set;
  }
  // A known valid count goes in first, so that the read at the end shows neither rejected call
  // replaced it.
  ASSERT_EQ(HWT_OK, HWTracker_SetHoldCount(t.handle, 4));
  EXPECT_EQ(HWT_ERR_PARAM, HWTracker_SetHoldCount(t.handle, -1));
  EXPECT_EQ(HWT_ERR_PARAM, HWTracker_SetHoldCount(t.handle, INT_MIN));
  int32_t got = 0;
  ASSERT_EQ(HWT_OK, HWTracker_GetHoldCount(t.handle, &got));
  EXPECT_EQ(4, got);
}

TEST(SingleValueSetters, RejectNegativesWhereTheyMustAndStoreAnyOtherValue) {
  using Setter = int32_t (*)(HWTRHandle *, int32_t);
  using Getter = int32_t (*)(HWTRHandle *, int32_t *);
  // The flag marks the setting for which a negative number is valid: the orientation, whose
  // default is -1.
  struct Case {
    const char *name;
    Setter set;
    Getter get;
    bool negativeAllowed;
  };
  const Case cases[] = {
      {"delay", HWTracker_SetDelayCount, HWTracker_GetDelayCount, false},
      {"angle diff", HWTracker_SetAngleDiffForStrictThresholds,
       HWTracker_GetAngleDiffForStrictThresholds, false},
      {"orientation", HWTracker_SetDeviceOrientation,
       HWTracker_GetDeviceOrientation, true},
  };
  for (const Case &c : cases) {
    Tracker t(1);
    for (int32_t value : {0, 720, INT_MAX}) {
      EXPECT_EQ(HWT_OK, c.set(t.handle, value)) << c.name;
      // The starting value is none of the values being set, so a getter that writes nothing is
      // noticed.
      int32_t got = -99;
      EXPECT_EQ(HWT_OK, c.get(t.handle, &got)) << c.name;
      EXPECT_EQ(value, got) << c.name;
    }
    for (int32_t value : {-1, INT_MIN}) {
      // Stored again before each negative value, so 33 must come back if the setter refuses, and
      // the negative value itself if it accepts.
      ASSERT_EQ(HWT_OK, c.set(t.handle, 33));
      EXPECT_EQ(c.negativeAllowed ? HWT_OK : HWT_ERR_PARAM,
                c.set(t.handle, value))
          << c.name;
      int32_t got = 0;
      EXPECT_EQ(HWT_OK, c.get(t.handle, &got));
      EXPECT_EQ(c.negativeAllowed ? value : 33, got) << c.name;
    }
    EXPECT_EQ(HWT_ERR_PARAM, c.set(nullptr, 1)) << c.name;
    EXPECT_EQ(HWT_ERR_PARAM, c.get(t.handle, nullptr)) << c.name;
    int32_t got = 0;
    EXPECT_EQ(HWT_ERR_PARAM, c.get(nullptr, &got)) << c.name;
  }
}

TEST(ThresholdSetters, RejectAnyNegativeAndStoreNone) {
  using Setter = int32_t (*)(HWTRHandle *, int32_t, int32_t, int32_t);
  using Getter = int32_t (*)(HWTRHandle *, int32_t *, int32_t *, int32_t *);
  struct Group {
    Setter set;
    Getter get;
    int32_t defaults[3];
  };
  const Group groups[] = {
      {HWTracker_SetSwThresholds, HWTracker_GetSwThresholds, {680, 640, 500}},
      {HWTracker_SetStrictSwThresholds,
       HWTracker_GetStrictSwThresholds,
       {740, 700, 500}},
  };
  // The negative value takes each position in turn. In the second row 700 and 400 are valid on
  // their own, so storing them before noticing the -1 would show up against the defaults.
  const int32_t rejected[][3] = {
      {-1, 0, 0}, {700, -1, 400}, {0, 0, -1}, {INT_MIN, INT_MIN, INT_MIN}};
  for (const Group &g : groups) {
    Tracker t(1);
    for (const auto &values : rejected) {
      EXPECT_EQ(HWT_ERR_PARAM,
                g.set(t.handle, values[0], values[1], values[2]));
    }
    int32_t a = 0, b = 0, c = 0;
    ASSERT_EQ(HWT_OK, g.get(t.handle, &a, &b, &c));
    EXPECT_EQ(g.defaults[0], a);
    EXPECT_EQ(g.defaults[1], b);
    EXPECT_EQ(g.defaults[2], c);

    // The three thresholds are not checked against each other either: the middle one may be 0
    // while the last is INT_MAX.
    ASSERT_EQ(HWT_OK, g.set(t.handle, 5000, 0, INT_MAX)); // no range check
    ASSERT_EQ(HWT_OK, g.get(t.handle, &a, &b, &c));
    EXPECT_EQ(5000, a);
    EXPECT_EQ(0, b);
    EXPECT_EQ(INT_MAX, c);

    // Every output pointer is checked before any is written.
    int32_t untouched[3] = {1, 2, 3};
    // The null comes last here and first in the next call, so a getter that writes as it checks
    // would change the values before it.
    EXPECT_EQ(HWT_ERR_PARAM,
              g.get(t.handle, &untouched[0], &untouched[1], nullptr));
    EXPECT_EQ(HWT_ERR_PARAM,
              g.get(t.handle, nullptr, &untouched[1], &untouched[2]));
    EXPECT_EQ(1, untouched[0]);
    EXPECT_EQ(2, untouched[1]);
    EXPECT_EQ(3, untouched[2]);
    EXPECT_EQ(HWT_ERR_PARAM, g.set(nullptr, 1, 1, 1));
  }
}

TEST(ToleranceSetters, RejectAnyValueBelowZeroAndKeepExactFloats) {
  using Setter = int32_t (*)(HWTRHandle *, float, float, float, float);
  using Getter = int32_t (*)(HWTRHandle *, float *, float *, float *, float *);
  // Both tolerance groups obey the same rules, so one body serves both; first is the setter and
  // second the getter.
  const std::pair<Setter, Getter> groups[] = {
      {HWTracker_SetFaceLinkTolerance, HWTracker_GetFaceLinkTolerance},
      {HWTracker_SetFilterExemptFaceLinkTolerance,
       HWTracker_GetFilterExemptFaceLinkTolerance}};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const auto &g : groups) {
    Tracker t(1);
    // These four numbers are exact in binary, so they can be compared for equality after the
    // rejected calls.
    ASSERT_EQ(HWT_OK, g.first(t.handle, 2.5f, 0.25f, 4.0f, 30.0f));
    // Each row has one negative value in a different position, including one just below zero and
    // negative infinity.
    const float rejected[][4] = {{-1.0f, 1, 1, 1},
                                 {1, -0.001f, 1, 1},
                                 {1, 1, -inf, 1},
                                 {1, 1, 1, -60.0f}};
    for (const auto &v : rejected) {
      EXPECT_EQ(HWT_ERR_PARAM, g.first(t.handle, v[0], v[1], v[2], v[3]));
    }
    float got[4] = {};
    ASSERT_EQ(HWT_OK, g.second(t.handle, &got[0], &got[1], &got[2], &got[3]));
    EXPECT_EQ(2.5f, got[0]);
    EXPECT_EQ(0.25f, got[1]);
    EXPECT_EQ(4.0f, got[2]);
    EXPECT_EQ(30.0f, got[3]);

    // Negative zero and NaN are not below zero.
    ASSERT_EQ(HWT_OK, g.first(t.handle, -0.0f, nan, inf, 0.0f));
    ASSERT_EQ(HWT_OK, g.second(t.handle, &got[0], &got[1], &got[2], &got[3]));
    // An equality check would not do here: -0.0 compares equal to 0.0, and NaN compares unequal
    // even to itself.
    EXPECT_TRUE(std::signbit(got[0]));
    EXPECT_TRUE(std::isnan(got[1]));
    EXPECT_EQ(inf, got[2]);

    // Only the last pointer is null, so writing any value before checking that pointer would
    // replace a 7.
    float untouched[4] = {7, 7, 7, 7};
    EXPECT_EQ(HWT_ERR_PARAM, g.second(t.handle, &untouched[0], &untouched[1],
                                      &untouched[2], nullptr));
    for (float v : untouched) {
      EXPECT_EQ(7.0f, v);
    }
    EXPECT_EQ(HWT_ERR_PARAM, g.first(nullptr, 1, 1, 1, 1));
  }
}

} // namespace
