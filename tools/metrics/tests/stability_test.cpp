// The stability figures: runs, dropouts, identities, jitter, latency and
// the figures against a truth, on boxes placed by hand.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "stability_figures.h"

namespace {

using metrics::FrameBox;

FrameBox at(int32_t frame, int32_t id, double x, double side) {
  return FrameBox{frame, id, {x, 50, side, side}};
}

TEST(Stability, CountsDropoutsIdentitiesAndJitterOfEachStream) {
  // Raw boxes: one face in frames 1-4 and 7-8 (a gap of 2), moving 2 px a
  // frame; one box elsewhere in frame 3 only; and the face again from
  // frame 20, beyond the longest gap: a new run.
  const std::vector<FrameBox> raw = {at(1, 0, 100, 40), at(2, 0, 102, 40),
                                     at(3, 0, 104, 40), at(3, 0, 300, 20),
                                     at(4, 0, 106, 44), at(7, 0, 112, 40),
                                     at(8, 0, 114, 40), at(20, 0, 140, 40)};
  const metrics::StreamStability r =
      metrics::streamStability(metrics::runsByOverlap(raw));
  EXPECT_EQ(r.boxes, 8);
  EXPECT_EQ(r.dropouts, 2);
  EXPECT_EQ(r.identities, 3);
  EXPECT_EQ(r.longIdentities, 0);
  // Moves of 2 px on a side of 40 and one of 44 (after the 4 px growth),
  // over the four steps between consecutive frames.
  EXPECT_NEAR(r.centreJitter,
              (2.0 / 40 + std::hypot(4.0, 2.0) / 40 + 2.0 / 40 + 2.0 / 40) / 4,
              1e-12);
  EXPECT_NEAR(r.sizeJitter, (4.0 / 40) / 4, 1e-12);

  // Tracks are runs by identifier, however far they move.
  const std::vector<FrameBox> tracked = {at(1, 5, 100, 40), at(2, 5, 200, 40),
                                         at(4, 5, 100, 40), at(2, 6, 10, 40)};
  const metrics::StreamStability t =
      metrics::streamStability(metrics::runsById(tracked));
  EXPECT_EQ(t.identities, 2);
  EXPECT_EQ(t.dropouts, 1);

  // The shortcut for tracks gives the same, in frame order or not.
  const std::vector<FrameBox> byFrame = {at(1, 9, 10, 40),  at(1, 3, 300, 40),
                                         at(2, 3, 303, 41), at(3, 9, 14, 40),
                                         at(4, 9, 15, 42),  at(4, 3, 301, 40)};
  for (const std::vector<FrameBox> *boxes : {&tracked, &byFrame}) {
    const metrics::StreamStability general =
        metrics::streamStability(metrics::runsById(*boxes));
    const metrics::StreamStability shortcut = metrics::trackStability(*boxes);
    EXPECT_EQ(shortcut.boxes, general.boxes);
    EXPECT_EQ(shortcut.dropouts, general.dropouts);
    EXPECT_EQ(shortcut.identities, general.identities);
    EXPECT_EQ(shortcut.steps, general.steps);
    EXPECT_EQ(shortcut.centreJitter, general.centreJitter);
    EXPECT_EQ(shortcut.sizeJitter, general.sizeJitter);
  }
  EXPECT_EQ(metrics::trackStability(byFrame).dropouts, 2);
}

TEST(Stability, OverlapOfTouchingEmptyAndEqualBoxes) {
  const metrics::Box box{10, 10, 20, 20};
  EXPECT_EQ(metrics::boxOverlap(box, box), 1.0);
  EXPECT_EQ(metrics::boxOverlap(box, {30, 10, 20, 20}), 0.0); // edges touch
  EXPECT_EQ(metrics::boxOverlap(box, {10, 10, 0, 20}), 0.0);
  EXPECT_EQ(metrics::boxOverlap(box, {-40, -40, 20, 20}), 0.0);
  EXPECT_DOUBLE_EQ(metrics::boxOverlap(box, {20, 10, 20, 20}), 1.0 / 3.0);
}

TEST(Stability, LatencyIsFromARawFaceToItsFirstTrack) {
  // A face detected in frames 1-12, tracked from frame 3; another detected
  // in frames 1-10 far away, never tracked; a short one of 3 frames is no
  // face for the latency.
  std::vector<FrameBox> raw, tracked;
  for (int32_t f = 1; f <= 12; ++f) {
    raw.push_back(at(f, 0, 100, 40));
    if (f <= 10) {
      raw.push_back(at(f, 0, 400, 40));
    }
    if (f <= 3) {
      raw.push_back(at(f, 0, 800, 40));
    }
    if (f >= 3) {
      tracked.push_back(at(f, 7, 101, 40));
    }
  }
  const metrics::StabilityFigures s = metrics::measureStability(raw, tracked);
  EXPECT_EQ(s.latency.faces, 2);
  EXPECT_EQ(s.latency.neverReported, 1);
  EXPECT_EQ(s.latency.mean, 2.0);
  EXPECT_EQ(s.latency.longest, 2);
  EXPECT_EQ(s.tracked.boxes, 10);
  EXPECT_EQ(s.tracked.identities, 1);
  EXPECT_EQ(s.raw.longIdentities, 2);
}

TEST(Stability, RunsCombineAsOneWithTheirSums) {
  // Jitter and latency of two runs summed are the means over all their
  // steps and faces, not the mean of the two means.
  std::vector<FrameBox> a = {at(1, 1, 100, 40), at(2, 1, 104, 40)};
  std::vector<FrameBox> b = {at(1, 2, 100, 40), at(2, 2, 100, 40),
                             at(3, 2, 100, 40), at(5, 2, 100, 40)};
  metrics::StabilityFigures sum = metrics::measureStability({}, a);
  sum += metrics::measureStability({}, b);
  EXPECT_EQ(sum.tracked.boxes, 6);
  EXPECT_EQ(sum.tracked.identities, 2);
  EXPECT_EQ(sum.tracked.dropouts, 1);
  EXPECT_EQ(sum.tracked.steps, 3);
  EXPECT_DOUBLE_EQ(sum.tracked.centreJitter, (4.0 / 40) / 3);

  metrics::LatencyFigures l1, l2;
  l1.faces = 2;
  l1.sum = 6;
  l1.longest = 6;
  l1.neverReported = 1;
  l2.faces = 3;
  l2.sum = 3;
  l2.longest = 2;
  l1 += l2;
  EXPECT_EQ(l1.mean, 9.0 / 4.0);
  EXPECT_EQ(l1.longest, 6);
}

TEST(Stability, AgainstTheTruthCountsMissesSwitchesAndWrongBoxes) {
  // One true face in frames 1-4: the raw detector misses frame 2; the
  // tracks miss frame 1 and change identifier in frame 4; a tracked box
  // over nothing in frame 3, and one in frame 9, where there is no truth.
  const std::vector<FrameBox> truth = {at(1, 1, 100, 40), at(2, 1, 100, 40),
                                       at(3, 1, 100, 40), at(4, 1, 100, 40)};
  const std::vector<FrameBox> raw = {at(1, 0, 100, 40), at(3, 0, 100, 40),
                                     at(4, 0, 100, 40)};
  const std::vector<FrameBox> tracked = {at(2, 5, 100, 40), at(3, 5, 100, 40),
                                         at(3, 6, 400, 40), at(4, 7, 100, 40),
                                         at(9, 8, 100, 40)};
  const metrics::TruthFigures t = metrics::againstTruth(raw, tracked, truth);
  EXPECT_EQ(t.faces, 1);
  EXPECT_EQ(t.truthBoxes, 4);
  EXPECT_EQ(t.rawMissed, 1);
  EXPECT_EQ(t.trackedMissed, 1);
  EXPECT_EQ(t.trackedWrong, 1);
  EXPECT_EQ(t.identitySwitches, 1);
  EXPECT_EQ(t.identitiesPerFace, 2);
  EXPECT_EQ(t.latency.mean, 1.0);
}

} // namespace
