// The two detectors of the pipeline. The hardware detector stands in for a
// camera's face detector: a frontal cascade whose windows become centred
// squares with a confidence on 0..9. The supplementary detector is a
// profile cascade run on the image and on its mirror, since the cascade
// knows faces turned one way only.
#ifndef HWTRACKER_TOOLS_VIDEO_FACE_DETECTORS_H
#define HWTRACKER_TOOLS_VIDEO_FACE_DETECTORS_H

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include <opencv2/objdetect.hpp>

#include "cascades.h"
#include "hwtracker.h"
#include "score_mapping.h"
#include "working_image.h"

namespace video {

struct DetectorSettings {
  std::string cascadePath;
  WeightRange weights;
  double minFaceFraction = 0.08; // smallest face side, of the image width
  double scaleFactor = 1.1;
  int minNeighbors = 3;
  std::optional<double> minScore; // windows of a lower weight are dropped
};

// Pose of the faces each detector reports.
constexpr int32_t kPoseFrontal = 0;
constexpr int32_t kPoseProfile = 1;         // turned the cascade's way
constexpr int32_t kPoseProfileMirrored = 2; // turned the other way

class HardwareDetector {
public:
  explicit HardwareDetector(const DetectorSettings &settings);
  // At most capacity faces, best first, FaceID their rank from 0.
  std::vector<HWTInputFace> detect(const WorkingImage &image, int32_t capacity);

private:
  DetectorSettings settings_;
  cv::CascadeClassifier cascade_;
};

class SupplementaryDetector {
public:
  explicit SupplementaryDetector(const DetectorSettings &settings);
  // Faces of the image and of its mirror, best first, a face found in both
  // once; Conf on the tracker's scale, FaceID their rank from 0.
  std::vector<HWTInputFace> detect(const WorkingImage &image);

private:
  DetectorSettings settings_;
  cv::CascadeClassifier cascade_;
};

} // namespace video

#endif
