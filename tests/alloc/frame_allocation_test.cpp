// A frame asks the heap for the association's candidate buffer and for
// nothing else, whatever the scene, the callbacks and the trace switch.
#include <gtest/gtest.h>

#include <stdint.h>

#include <memory>
#include <string>
#include <tuple>

#include "allocation_probe.h"
#include "hwtracker.h"
#include "records.h"
#include "scenes.h"

namespace {

using scenes::Kind;

// The scene, whether a supplementary detector runs, whether trace is on.
using FrameCase = std::tuple<Kind, bool, bool>;

class FrameAllocations : public testing::TestWithParam<FrameCase> {};

constexpr int32_t kFrames = 120;

// Arming the probe restarts its figures, so the limit is checked for each frame separately and an
// extra request in one frame cannot be balanced by a frame without any.
TEST_P(FrameAllocations,
       OneRequestPerFrameWithFacesAndTracksAtMostOneOtherwise) {
  const Kind kind = std::get<0>(GetParam());
  const bool detector = std::get<1>(GetParam());
  const bool traceOn = std::get<2>(GetParam());
  std::unique_ptr<scenes::LineCounter> trace;
  // Made on the heap before the probe is first armed, so its own request is not counted. Its
  // destructor switches trace off again on every exit, a failed ASSERT included.
  if (traceOn) {
    trace = std::make_unique<scenes::LineCounter>();
  }
  HWTRHandle *tracker = HWTracker_CreateHandle(HWT_MAX_FACES);
  HWTRResultHandle *results = HWTracker_CreateResultHandle();
  ASSERT_NE(tracker, nullptr);
  ASSERT_NE(results, nullptr);
  HWTInputFace faces[HWT_MAX_FACES];
  // The detector receives this same array as userData and copies the first face from it.
  const HWTCallbacks callbacks = {faces, scenes::acceptingFilter,
                                  detector ? scenes::appendingDetector
                                           : nullptr};

  int32_t framesWithBoth = 0;
  int32_t mostTracks = 0;
  for (int32_t frame = 0; frame < kFrames; ++frame) {
    SCOPED_TRACE(frame);
    // Read before the run, which may start or drop tracks: the association works with the tracks
    // left by the previous frame.
    const int32_t tracksBefore = tracker->nTrackCount;
    const int32_t n = scenes::facesOf(kind, frame, faces);
    // The whole per-frame use of the interface: store, run, read.
    allocation_probe_arm(0);
    // Statuses are only kept here and asserted after disarming, because a failing assertion builds
    // its message on the heap and would add to the count.
    const int32_t stored = HWTracker_SetAllDetectResult(tracker, n, faces);
    const int32_t status =
        HWTracker_Execute(tracker, results, 0, 0, 0, 0, &callbacks);
    int32_t count = 0;
    HWTracker_GetConsistentCount(results, &count);
    for (int32_t i = 0; i < count; ++i) {
      HWTTrackResult record;
      HWTracker_GetConsistentResult(results, i, &record);
    }
    allocation_probe_disarm();
    ASSERT_EQ(stored, HWT_OK);
    ASSERT_EQ(status, HWT_OK);

    const int32_t frameFaces = tracker->nDetectCount; // appended ones too
    if (frameFaces > 0 && tracksBefore > 0) {
      ++framesWithBoth;
      EXPECT_EQ(allocation_probe_requests(), 1);
    } else {
      EXPECT_LE(allocation_probe_requests(), 1);
    }
    EXPECT_EQ(allocation_probe_outstanding(), 0);
    mostTracks = tracksBefore > mostTracks ? tracksBefore : mostTracks;
  }

  // The scenes do what they are named for.
  if (kind == Kind::kIdle && !detector) {
    // Without a detector the idle scene has no faces. With one, two faces are appended per frame,
    // so tracks can meet faces from the second frame on.
    EXPECT_EQ(framesWithBoth, 0);
  } else {
    EXPECT_GT(framesWithBoth, kFrames / 2);
  }
  if (kind == Kind::kCrowded) {
    EXPECT_EQ(mostTracks, HWT_MAX_FACES);
  }
  if (traceOn) {
    // Shows that lines really reached the sink; otherwise the trace-on cases would only repeat the
    // trace-off ones.
    EXPECT_GT(trace->lines, kFrames);
  }
  HWTracker_DeleteResultHandle(results);
  HWTracker_DeleteHandle(tracker);
}

std::string caseName(const testing::TestParamInfo<FrameCase> &info) {
  return std::string(scenes::nameOf(std::get<0>(info.param))) +
         (std::get<1>(info.param) ? "WithDetector" : "HardwareOnly") +
         (std::get<2>(info.param) ? "TraceOn" : "TraceOff");
}

// Four scenes with both values of each switch give 16 cases, with names such as
// idleWithDetectorTraceOn.
INSTANTIATE_TEST_SUITE_P(
    Scenes, FrameAllocations,
    testing::Combine(testing::Values(Kind::kIdle, Kind::kTypical, Kind::kChurn,
                                     Kind::kCrowded),
                     testing::Bool(), testing::Bool()),
    caseName);

} // namespace
