// 32-bit arithmetic at the limits of int32, through the exported interface:
// exact results wherever no value overflows, the documented two's-complement
// wrap where one does, and never undefined behaviour (the sanitized build
// runs these with every UBSan report fatal).
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <vector>

#include "hwtracker.h"
#include "records.h"

namespace {

constexpr int32_t kMin = INT32_MIN;
constexpr int32_t kMax = INT32_MAX;

// Detector confidence 10 becomes 710 with the default threshold 640: enough
// to start a track without a filter and to continue it.
constexpr int32_t kStrongConf = 10;

class Tracker {
public:
  explicit Tracker(int32_t capacity = HWT_MAX_FACES)
      : handle_(HWTracker_CreateHandle(capacity)),
        results_(HWTracker_CreateResultHandle()) {}
  ~Tracker() {
    HWTracker_DeleteResultHandle(results_);
    HWTracker_DeleteHandle(handle_);
  }
  Tracker(const Tracker &) = delete;
  Tracker &operator=(const Tracker &) = delete;

  HWTRHandle *handle() { return handle_; }

  std::vector<HWTTrackResult> frame(const std::vector<HWTInputFace> &faces,
                                    const HWTCallbacks *callbacks = nullptr) {
    EXPECT_EQ(HWTracker_SetAllDetectResult(
                  handle_, static_cast<int32_t>(faces.size()), faces.data()),
              HWT_OK);
    EXPECT_EQ(HWTracker_Execute(handle_, results_, 0, 0, 0, 0, callbacks),
              HWT_OK);
    int32_t count = 0;
    HWTracker_GetConsistentCount(results_, &count);
    std::vector<HWTTrackResult> records(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      HWTracker_GetConsistentResult(results_, i, &records[i]);
    }
    return records;
  }

private:
  HWTRHandle *handle_;
  HWTRResultHandle *results_;
};

HWTInputFace faceAt(int32_t x, int32_t y, int32_t size, int32_t angle = 0,
                    int32_t id = 0, int32_t conf = kStrongConf) {
  return {id, conf, 0, angle, size, x, y};
}

TEST(Int32Extremes, ConfidenceConversionIsExactInRangeAndClampsBeyond) {
  struct Case {
    int32_t swThreshold, conf, stored;
  } const cases[] = {
      {640, 9, 639},
      {640, 1, 71},
      {640, -1, -70},
      {500, 4, 222},
      {kMax, 9, 2147483646},
      {kMax, 1, 238609294},
      {0, 9, 0}, // factor -1: -0.5 truncates to 0
      {0, kMin, 238609294},
      {0, kMax, -238609293},
      {1, 12345, 0}, // factor 0
      {640, kMax, kMax},
      {640, kMin, kMin},
      {kMax, kMax, kMax},
      {kMax, kMin, kMin},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "nSwThreshold " << c.swThreshold << ", Conf " << c.conf);
    Tracker tracker;
    ASSERT_EQ(
        HWTracker_SetSwThresholds(tracker.handle(), 680, c.swThreshold, 500),
        HWT_OK);
    // Accepted or not, the face founds a track that reports what was stored.
    const auto results = tracker.frame({faceAt(500, 500, 100, 0, 3, c.conf)});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].nDtConf, c.stored);
  }
}

TEST(Int32Extremes, HoldCountTripleWrapsAndReadsBackTruncated) {
  struct Case {
    int32_t holdCount, readBack;
  } const cases[] = {
      {0, 0},
      {5, 5},
      {715827882, 715827882},  // 2147483646, the largest triple that fits
      {715827883, -715827882}, // 2147483649 wraps to -2147483647
      {kMax, 715827881},       // wraps to 2147483645
      {1431655765, 0},         // wraps to -1
      {1431655766, 0},         // wraps to 2
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.holdCount);
    Tracker tracker;
    ASSERT_EQ(HWTracker_SetHoldCount(tracker.handle(), c.holdCount), HWT_OK);
    int32_t readBack = -7;
    ASSERT_EQ(HWTracker_GetHoldCount(tracker.handle(), &readBack), HWT_OK);
    EXPECT_EQ(readBack, c.readBack);
  }
}

TEST(Int32Extremes, AWrappedNegativeHoldLimitRemovesEveryTrackAtTheFrameEnd) {
  Tracker tracker;
  ASSERT_EQ(HWTracker_SetHoldCount(tracker.handle(), 715827883), HWT_OK);
  // Each frame the same face founds a new track, which is reported once and
  // removed, since a Hold of 0 already reaches the limit.
  for (int32_t frame = 0; frame < 3; ++frame) {
    const auto results = tracker.frame({faceAt(500, 500, 100)});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].TrackID, frame + 1);
    EXPECT_EQ(results[0].Status, HWT_STATUS_DELAY);
  }
}

TEST(Int32Extremes, DelayCountAtTheLimitKeepsATrackInDelayForever) {
  Tracker tracker;
  ASSERT_EQ(HWTracker_SetDelayCount(tracker.handle(), kMax), HWT_OK);
  std::vector<HWTTrackResult> results;
  for (int32_t frame = 0; frame < 8; ++frame) {
    results = tracker.frame({faceAt(500, 500, 100)});
  }
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].Status, HWT_STATUS_DELAY);
  EXPECT_EQ(results[0].Continue, 1 + 7 * 2); // every face a good face
}

// A scene of three drifting faces, one of them missing every third frame,
// placed at offset (dx, dy).
std::vector<HWTInputFace> sceneFrame(int32_t frame, int32_t dx, int32_t dy) {
  std::vector<HWTInputFace> faces;
  for (int32_t i = 0; i < 3; ++i) {
    if (i == 2 && frame % 3 == 2) {
      continue;
    }
    faces.push_back(
        faceAt(dx + 500 * i + 7 * frame, dy + 3 * frame, 100, 0, i));
  }
  return faces;
}

TEST(Int32Extremes, ASceneAtTheEdgesOfTheRangeTracksExactlyAsAtTheOrigin) {
  // Far enough inside that no square's edge passes either limit.
  const int32_t dx = kMax - 1500;
  const int32_t dy = kMin + 1500;
  Tracker origin, edge;
  for (int32_t frame = 0; frame < 12; ++frame) {
    SCOPED_TRACE(frame);
    const auto expected = origin.frame(sceneFrame(frame, 0, 0));
    const auto actual = edge.frame(sceneFrame(frame, dx, dy));
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      HWTTrackResult shifted = expected[i];
      shifted.CenterX += dx;
      shifted.CenterY += dy;
      EXPECT_EQ(memcmp(&actual[i], &shifted, sizeof shifted), 0) << i;
    }
  }
}

// The largest move whose square still fits in 32 bits, 46340 (2147395600),
// and a size whose tolerance just covers it (42128 x 1.1 = 46340.8) or just
// falls short (42127 x 1.1 = 46339.7).
TEST(Int32Extremes, SquaredDistanceJustBelowTheLimitIsComparedExactly) {
  struct Case {
    int32_t size;
    bool continues;
  } const cases[] = {{42128, true}, {42127, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    Tracker tracker;
    const auto first = tracker.frame({faceAt(0, 0, c.size)});
    ASSERT_EQ(first.size(), 1u);
    const auto second = tracker.frame({faceAt(46340, 0, c.size, 0, 1)});
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second[0].TrackID, first[0].TrackID);
    EXPECT_EQ(second[0].CenterX, c.continues ? 46340 : 0);
    EXPECT_EQ(second.size(), c.continues ? 1u : 2u);
  }
}

TEST(Int32Extremes, TheNearerOfTwoTracksWinsWhenBothKeysNearlyFillInt32) {
  Tracker tracker;
  // Tracks 46340 and 46339 away from the face: keys 2147395600, 2147302921.
  const auto first =
      tracker.frame({faceAt(0, 0, 42128, 0, 0), faceAt(92679, 0, 42128, 0, 1)});
  ASSERT_EQ(first.size(), 2u);
  const auto second = tracker.frame({faceAt(46340, 0, 42128, 0, 5)});
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].TrackID, first[0].TrackID);
  EXPECT_EQ(second[0].CenterX, 0); // held where it was
  EXPECT_EQ(second[1].TrackID, first[1].TrackID);
  EXPECT_EQ(second[1].CenterX, 46340);
  EXPECT_EQ(second[1].nDtFaceID, 5);
}

TEST(Int32Extremes, OverlapOfTheLargestSquareWhoseAreaFitsIsExact) {
  // Two new faces on one centre, side 46340 (area 2147395600): the second
  // duplicates the first and is suppressed.
  Tracker tracker;
  const auto results =
      tracker.frame({faceAt(0, 0, 46340, 0, 0), faceAt(0, 0, 46340, 0, 1)});
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].Status, HWT_STATUS_DELAY);
  EXPECT_EQ(results[1].Status, HWT_STATUS_INVALID);
}

// Whether a face at faceAngle continues a track founded at trackAngle under
// the default angle tolerance of 60.
TEST(Int32Extremes, AngleDifferencesAreExactInRangeAndWrapBeyond) {
  struct Case {
    int32_t trackAngle, faceAngle;
    bool continues;
  } const cases[] = {
      {0, 60, true},
      {0, 61, false},
      {0, 300, true},
      {0, 299, false},
      {1000000000, 1000000060, true},
      {1000000000, 1000000061, false},
      {-1000000000, 1000000000, true}, // 2000000000 is at least 300
      {kMax, kMax - 61, false},
      {kMin, kMin + 60, true},
      {kMax, kMin, true}, // the difference wraps to -1, whose size is 1
      {kMin, 0, true},    // |INT32_MIN| wraps to itself, below the tolerance
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.trackAngle << " -> " << c.faceAngle);
    Tracker tracker;
    const auto first = tracker.frame({faceAt(500, 500, 100, c.trackAngle, 1)});
    ASSERT_EQ(first.size(), 1u);
    const auto second = tracker.frame({faceAt(500, 500, 100, c.faceAngle, 2)});
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second[0].TrackID, first[0].TrackID);
    EXPECT_EQ(second[0].nDtFaceID, c.continues ? 2 : HWT_INVALID_VALUE);
    EXPECT_EQ(second[0].Angle, c.continues ? c.faceAngle : c.trackAngle);
  }
}

// Whether the strict threshold (720 here, above the face's 710) rejects a
// new face at angle for a device at orientation.
TEST(Int32Extremes, OrientationDifferencesAreExactInRangeAndWrapBeyond) {
  struct Case {
    int32_t orientation, angle, angleDiff;
    bool strict;
  } const cases[] = {
      {0, 51, 50, true},
      {0, 50, 50, false},
      {0, 309, 50, true},
      {0, 310, 50, false},
      {1000000000, 1000000100, 50, true},
      {-1000000000, 1000000000, 50, false}, // 2000000000 is not below 310
      {-1, 180, 50, false},                 // orientation not set
      {0, 100, 0, true},
      {0, 100, kMax, false},        // 360 - INT32_MAX fits: -2147483287
      {kMin, 0, 50, false},         // |INT32_MIN| wraps to itself
      {kMax, -1, 50, false},        // the difference wraps to INT32_MIN
      {kMin + 100, kMax, 50, true}, // the difference wraps to 101
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "orientation " << c.orientation << ", angle " << c.angle
                 << ", diff " << c.angleDiff);
    Tracker tracker;
    ASSERT_EQ(HWTracker_SetStrictSwThresholds(tracker.handle(), 740, 720, 500),
              HWT_OK);
    ASSERT_EQ(HWTracker_SetDeviceOrientation(tracker.handle(), c.orientation),
              HWT_OK);
    ASSERT_EQ(HWTracker_SetAngleDiffForStrictThresholds(tracker.handle(),
                                                        c.angleDiff),
              HWT_OK);
    const auto results = tracker.frame({faceAt(500, 500, 100, c.angle)});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Status,
              c.strict ? HWT_STATUS_INVALID : HWT_STATUS_DELAY);
    EXPECT_EQ(results[0].TrackID, c.strict ? -1 : 1);
  }
}

TEST(Int32Extremes, TrackIdentifiersWrapFromTheLargestToTheSmallest) {
  Tracker tracker;
  tracker.handle()->nNextTrackID = kMax; // two billion tracks skipped
  const auto results = tracker.frame(
      {faceAt(500, 500, 100, 0, 0), faceAt(2000, 500, 100, 0, 1)});
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].TrackID, kMax);
  EXPECT_EQ(results[1].TrackID, kMin);
}

// Faces with every extreme size, centre and angle, frame after frame, with
// a filter that accepts them: two trackers fed alike agree to the bit, and
// every result stays a valid record.
int32_t echoingFilter(int32_t faceId, int32_t, int32_t pose, int32_t angle,
                      int32_t size, int32_t centerX, int32_t centerY,
                      HWTDtResult *out, void *, int32_t) {
  *out = {faceId, 800, pose, angle, size, centerX, centerY, 1, -1, -1, -1, -1};
  return 1;
}

TEST(Int32Extremes, ExtremeGeometryIsDeterministicAndKeepsResultsValid) {
  const int32_t values[] = {kMin, kMin + 1, -46341, -1,       0,
                            1,    46340,    46341,  kMax - 1, kMax};
  std::vector<HWTInputFace> all;
  int32_t id = 0;
  for (int32_t size : values) {
    for (int32_t x : values) {
      for (int32_t y : {kMin, 0, kMax}) {
        all.push_back(faceAt(x, y, size, values[id % 10], id, 800));
        ++id;
      }
    }
  }
  const HWTCallbacks callbacks = {nullptr, echoingFilter, nullptr};
  Tracker a, b;
  for (size_t start = 0; start < all.size(); start += 7) {
    // Overlapping windows, so that faces meet the tracks of earlier ones.
    std::vector<HWTInputFace> faces;
    for (size_t i = start; i < start + HWT_MAX_FACES && i < all.size(); ++i) {
      faces.push_back(all[i]);
    }
    const auto ra = a.frame(faces, &callbacks);
    const auto rb = b.frame(faces, &callbacks);
    ASSERT_EQ(ra.size(), rb.size());
    for (size_t i = 0; i < ra.size(); ++i) {
      EXPECT_EQ(memcmp(&ra[i], &rb[i], sizeof ra[i]), 0);
      EXPECT_GE(ra[i].Status, HWT_STATUS_DELAY);
      EXPECT_LE(ra[i].Status, HWT_STATUS_INVALID);
    }
  }
}

} // namespace
