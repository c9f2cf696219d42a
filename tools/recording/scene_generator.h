// A synthetic recording: several faces moving through a 1280 x 720 picture,
// two of them crossing, one passing behind an occluder, one turning into
// profile where only the supplementary detector finds it, false detections
// now and then, a device rotation and a reset request.
#ifndef HWTRACKER_TOOLS_RECORDING_SCENE_GENERATOR_H
#define HWTRACKER_TOOLS_RECORDING_SCENE_GENERATOR_H

#include <stdint.h>

#include <cstdio>
#include <vector>

#include "recording.h"

namespace recording {

struct SceneSettings {
  uint64_t seed = 1;
  int32_t frames = 300; // numbered from 1, as MOTChallenge numbers them
};

// Where a face really was in a frame in which it could be seen.
struct TruthBox {
  int32_t frame;
  int32_t id; // 1 for the first face of the scene
  int32_t centerX;
  int32_t centerY;
  int32_t size;
};

struct Scene {
  Recording recording;
  std::vector<TruthBox> truth;
};

// Receives a scene frame by frame as it is generated, every frame from 1 in
// order: the frame (empty where nothing happens) and the truth boxes in it.
class SceneSink {
public:
  virtual ~SceneSink() = default;
  virtual void onFrame(const RecordedFrame &frame,
                       const std::vector<TruthBox> &truth) = 0;
};

// The same settings give the same scene on every machine: the generator
// uses its own random numbers and no floating-point function whose result
// may differ between libraries. Holds one frame at a time.
void generateScene(const SceneSettings &settings, SceneSink &sink);
// The whole scene in memory.
Scene generateScene(const SceneSettings &settings);

// MOTChallenge ground truth: "frame,id,left,top,width,height,1,1,1".
void writeMotGroundTruth(const std::vector<TruthBox> &truth, std::FILE *out);

} // namespace recording

#endif
