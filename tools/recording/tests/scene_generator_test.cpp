// The scene generator: the same seed gives the same recording, and the
// scene holds what it is for (crossings, occlusions, false detections, a
// supplementary detector that confirms and finds faces, events).
#include <stdint.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "csv_recording.h"
#include "replay_test_support.h"
#include "scene_generator.h"

namespace {

using recording::Scene;

// Renders the recording as text, so that scenes are compared by what would be in their files.
std::string csvOf(const recording::Recording &recording) {
  char *buffer = nullptr;
  size_t size = 0;
  std::FILE *memory = open_memstream(&buffer, &size);
  recording::writeCsvRecording(recording, memory);
  // The stream sets buffer and size for good only when it is closed, so this comes before they are
  // read. The buffer is then the caller's to free.
  std::fclose(memory);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

std::string groundTruthOf(const Scene &scene) {
  char *buffer = nullptr;
  size_t size = 0;
  std::FILE *memory = open_memstream(&buffer, &size);
  recording::writeMotGroundTruth(scene.truth, memory);
  std::fclose(memory);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

Scene sceneOf(uint64_t seed, int32_t frames) {
  recording::SceneSettings settings;
  settings.seed = seed;
  settings.frames = frames;
  return recording::generateScene(settings);
}

TEST(SceneGenerator, GivesTheSameRecordingForTheSameSeedOnly) {
  EXPECT_EQ(csvOf(sceneOf(4, 200).recording), csvOf(sceneOf(4, 200).recording));
  EXPECT_NE(csvOf(sceneOf(4, 200).recording), csvOf(sceneOf(5, 200).recording));
}

// Compares byte for byte, so a change to the generator or to either writer's format fails here
// until the two example files are made again.
TEST(SceneGenerator, ShippedExampleIsTheSceneOfSeedOne) {
  const Scene scene = sceneOf(1, 300);
  EXPECT_EQ(replay_test::readText(EXAMPLE_RECORDING), csvOf(scene.recording));
  EXPECT_EQ(replay_test::readText(EXAMPLE_GROUND_TRUTH), groundTruthOf(scene));
}

// Measures by the size of a alone, so the order of arguments matters. With a.Size 100, centres 49
// apart on both axes overlap and 50 apart on either do not.
bool overlaps(const HWTInputFace &a, const HWTInputFace &b) {
  return std::abs(a.CenterX - b.CenterX) < a.Size / 2 &&
         std::abs(a.CenterY - b.CenterY) < a.Size / 2;
}

TEST(SceneGenerator, SceneHoldsEverySituationTheTrackerMustHandle) {
  for (uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const Scene scene = sceneOf(seed, 300);
    // The counters start at zero for each seed, so every scene has to reach the minimums below by
    // itself.
    int confirmedBySupplementary = 0;
    int foundOnlyBySupplementary = 0;
    int lowScoredDetections = 0;
    int orientationChanges = 0;
    int resets = 0;
    for (const recording::RecordedFrame &frame : scene.recording.frames) {
      orientationChanges += frame.hasOrientation ? 1 : 0;
      resets += frame.resetRequested ? 1 : 0;
      for (const recording::RecordedFace &sw : frame.supplementary) {
        bool confirms = false;
        for (const recording::RecordedFace &hw : frame.hardware) {
          confirms = confirms || overlaps(sw.face, hw.face);
        }
        // Each supplementary face counts once, however many hardware faces it overlaps.
        ++(confirms ? confirmedBySupplementary : foundOnlyBySupplementary);
      }
      for (const recording::RecordedFace &hw : frame.hardware) {
        ASSERT_TRUE(hw.hasFilterConf);
        lowScoredDetections += hw.filterConf < 600 ? 1 : 0;
      }
    }
    EXPECT_GT(confirmedBySupplementary, 100);
    EXPECT_GT(foundOnlyBySupplementary, 10);
    EXPECT_GT(lowScoredDetections, 20);
    EXPECT_EQ(orientationChanges, 2);
    EXPECT_EQ(resets, 1);

    // Per face: the frames it can be seen in, and its x per frame.
    std::map<int32_t, std::map<int32_t, int32_t>> xOf;
    for (const recording::TruthBox &box : scene.truth) {
      xOf[box.id][box.frame] = box.centerX;
    }
    EXPECT_EQ(xOf.size(), 5u);
    // Faces 1 and 2 swap their left-right order.
    bool oneLeftOfTwo = false;
    bool twoLeftOfOne = false;
    for (const auto &[frame, x1] : xOf[1]) {
      const auto x2 = xOf[2].find(frame);
      // Only frames that show both faces can tell their order.
      if (x2 != xOf[2].end()) {
        (x1 < x2->second ? oneLeftOfTwo : twoLeftOfOne) = true;
      }
    }
    EXPECT_TRUE(oneLeftOfTwo && twoLeftOfOne);
    // Some face vanishes for at least ten frames and comes back.
    int32_t longestGap = 0;
    for (const auto &face : xOf) {
      int32_t previous = -1;
      for (const auto &entry : face.second) {
        if (previous >= 0) {
          // Counts the hidden frames between two sightings: seen in 100 and next in 111 gives 10.
          // The map yields frames in ascending order, and time before the first or after the last
          // sighting does not count.
          longestGap = std::max(longestGap, entry.first - previous - 1);
        }
        previous = entry.first;
      }
    }
    EXPECT_GE(longestGap, 10);
  }
}

TEST(SceneGenerator, ScenesOfAnyLengthHaveEveryFrame) {
  // The frame range must match the setting even for a scene of a single frame.
  for (int32_t frames : {1, 2, 21, 1000}) {
    const Scene scene = sceneOf(9, frames);
    EXPECT_EQ(scene.recording.firstFrame, 1);
    EXPECT_EQ(scene.recording.lastFrame, frames);
  }
}

} // namespace
