/*
 * Turns cascade windows into the tracker's input faces, best first and numbered from 0. Both
 * detectors derive their search limits from the settings and the image width, then scale the boxes
 * by the working image's scale. The frontal one filters by weight and stops at a capacity; the
 * profile one searches the image and its mirror, merges the two lists by weight and drops
 * overlapping finds.
 */
#include "face_detectors.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>

namespace video {

namespace {

CascadeSearch searchFor(const DetectorSettings &settings, const cv::Mat &gray) {
  CascadeSearch search;
  search.scaleFactor = settings.scaleFactor;
  search.minNeighbors = settings.minNeighbors;
  // A 640-pixel-wide image at the default 0.08 gives 51 (51.2 rounded). The lower bound of 1 keeps
  // a very small fraction from rounding to 0.
  const int side = std::max(
      1, static_cast<int>(std::lround(settings.minFaceFraction * gray.cols)));
  search.minSize = cv::Size(side, side);
  return search;
}

} // namespace

HardwareDetector::HardwareDetector(const DetectorSettings &settings)
    : settings_(settings), cascade_(loadCascade(settings.cascadePath)) {}

std::vector<HWTInputFace> HardwareDetector::detect(const WorkingImage &image,
                                                   int32_t capacity) {
  const std::vector<ScoredBox> found =
      searchFaces(cascade_, image.gray, searchFor(settings_, image.gray));
  std::vector<HWTInputFace> faces;
  for (const ScoredBox &box : found) {
    if (static_cast<int32_t>(faces.size()) >= capacity) {
      break;
    }
    // Without minScore no window is dropped here; with it, the negated comparison drops a NaN
    // weight as well.
    if (settings_.minScore && !(box.weight >= *settings_.minScore)) {
      continue;
    }
    HWTInputFace face = faceFromBox(box.box, image.scale);
    // Numbered by the faces kept so far, so dropped windows leave no gaps.
    face.FaceID = static_cast<int32_t>(faces.size());
    face.Conf = detectorConf(box.weight, settings_.weights);
    face.Pose = kPoseFrontal;
    faces.push_back(face);
  }
  return faces;
}

SupplementaryDetector::SupplementaryDetector(const DetectorSettings &settings)
    : settings_(settings), cascade_(loadCascade(settings.cascadePath)) {}

std::vector<HWTInputFace>
SupplementaryDetector::detect(const WorkingImage &image) {
  const CascadeSearch search = searchFor(settings_, image.gray);
  struct Found {
    ScoredBox box;
    int32_t pose;
  };
  std::vector<Found> all;
  for (const ScoredBox &box : searchFaces(cascade_, image.gray, search)) {
    all.push_back({box, kPoseProfile});
  }
  cv::Mat mirror;
  cv::flip(image.gray, mirror, 1);
  for (ScoredBox box : searchFaces(cascade_, mirror, search)) {
    // Maps the window back to the unmirrored image: at width 320, a window at x 40 and 60 wide has
    // its left edge at 320 - 40 - 60 = 220.
    box.box.x = image.gray.cols - box.box.x - box.box.width;
    all.push_back({box, kPoseProfileMirrored});
  }
  // Each list is sorted, but the joined one is not. At equal weight the stable sort keeps the
  // unmirrored find first.
  std::stable_sort(all.begin(), all.end(), [](const Found &a, const Found &b) {
    return a.box.weight > b.box.weight;
  });
  // A face seen in both images (a face nearly frontal) is kept once.
  std::vector<Found> kept;
  // Going from best to worst, the stronger find survives and decides the pose. Two 100-pixel
  // squares shifted sideways by 50 overlap by 5000 / 15000 = 0.33 and merge; shifted by 60 they
  // reach 0.25 and both stay.
  for (const Found &candidate : all) {
    const bool seen =
        std::any_of(kept.begin(), kept.end(), [&](const Found &k) {
          return overlap(k.box.box, candidate.box.box) > 0.3;
        });
    if (!seen) {
      kept.push_back(candidate);
    }
  }
  std::vector<HWTInputFace> faces;
  for (const Found &k : kept) {
    HWTInputFace face = faceFromBox(k.box.box, image.scale);
    face.FaceID = static_cast<int32_t>(faces.size());
    face.Conf = supplementaryConf(k.box.weight, settings_.weights);
    face.Pose = k.pose;
    faces.push_back(face);
  }
  return faces;
}

} // namespace video
