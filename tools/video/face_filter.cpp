/*
 * Puts the cascade re-check and the landmark check behind one judge call. The constructor creates
 * the check that the settings name, and judge follows whichever exists. The cascade path yields
 * just an answer, while the landmark path turns the face upright, measures it there and converts
 * the roll or a moved box back to frame terms. In a build without the landmark check, asking for
 * it throws.
 */
#include "face_filter.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>

#include "face_detectors.h"
#include "input_error.h"
#include "orientation.h"
#include "score_mapping.h"
#ifdef HWTRACKER_VIDEO_LANDMARKS
#include "landmark_check.h"
#endif

namespace video {

#ifdef HWTRACKER_VIDEO_LANDMARKS
bool landmarksBuiltIn() { return true; }
#else
bool landmarksBuiltIn() { return false; }
// Only its pointer is used: a build without dlib never makes one.
class LandmarkCheck {};
#endif

std::string findLandmarkModel() {
  // Accepts null because getenv returns it for an unset variable. stat follows symbolic links, so
  // a link to a regular file counts.
  auto isFile = [](const char *path) {
    struct stat info {};
    return path != nullptr && *path != '\0' && stat(path, &info) == 0 &&
           S_ISREG(info.st_mode);
  };
  const char *own = std::getenv("HWTRACKER_LANDMARK_MODEL");
  // A variable naming something other than a regular file is passed over silently, and the Debian
  // path is tried next.
  if (isFile(own)) {
    return own;
  }
  const char *debian = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";
  return isFile(debian) ? debian : "";
}

std::shared_ptr<const LandmarkModel>
loadFilterModel(const FilterSettings &settings) {
  if (settings.kind != FilterKind::Landmarks) {
    return nullptr;
  }
#ifdef HWTRACKER_VIDEO_LANDMARKS
  return loadLandmarkModel(settings.landmarkModelPath);
#else
  throw cli::InputError(
      "this build has no landmark filter (dlib was not found)");
#endif
}

FaceFilter::FaceFilter(const FilterSettings &settings,
                       std::shared_ptr<const LandmarkModel> model)
    : settings_(settings) {
  if (settings.kind == FilterKind::Cascade) {
    cascade_ = std::make_unique<CropFilter>(settings);
    return;
  }
#ifdef HWTRACKER_VIDEO_LANDMARKS
  landmarks_ = std::make_unique<LandmarkCheck>(std::move(model));
#else
  (void)model;
  throw cli::InputError(
      "this build has no landmark filter (dlib was not found)");
#endif
}

// Defined here because unique_ptr needs the complete LandmarkCheck to delete it, and the header
// only declares that class.
FaceFilter::~FaceFilter() = default;

FilterVerdict FaceFilter::judge(const FilterImages &images,
                                const HWTInputFace &face) {
  FilterVerdict verdict;
  // The constructor either sets one of the two checks or throws, so a null cascade_ means the
  // landmark check is present.
  if (cascade_) {
    verdict.answer = cascade_->answer(*images.work, face);
    return verdict;
  }
#ifdef HWTRACKER_VIDEO_LANDMARKS
  const HWTInputFace upright =
      frameToUpright(face, images.orientation, images.frameSize);
  const cv::Rect2d box =
      frameSquare(upright.Size, upright.CenterX, upright.CenterY);
  const FaceEvidence evidence = landmarks_->judge(*images.uprightGray, box);
  if (evidence.face) {
    verdict.answer = filterConf(evidence.confidence, settings_.weights);
    verdict.measured = true;
    // The roll is measured in the upright image, so the device's turn is added to get the roll in
    // the frame: 270 plus 100 wraps to 10.
    verdict.angle = wrapDegrees(images.orientation + evidence.rollDegrees);
    verdict.pose = poseFromYaw(evidence.yaw);
  } else if (evidence.faceBeside) {
    // The answer stays kFilterReject on this branch; the box is only offered for another
    // judgement.
    HWTInputFace moved = upright;
    moved.CenterX = static_cast<int32_t>(std::lround(evidence.featureCentre.x));
    // Puts the features' centre at kFeatureCentreDown of the box's height from its top. If that
    // were 0.6, a 100-pixel box would be centred 10 pixels above the features.
    moved.CenterY = static_cast<int32_t>(std::lround(
        evidence.featureCentre.y -
        (kFeatureCentreDown - 0.5) * static_cast<double>(upright.Size)));
    verdict.faceBeside = true;
    verdict.movedOnto =
        uprightToFrame(moved, images.orientation, images.frameSize);
  }
#endif
  return verdict;
}

int32_t poseFromYaw(double yaw) {
  // Exactly 0.5 to either side is still frontal, and so is NaN, which fails the comparison.
  if (!(std::abs(yaw) > 0.5)) {
    return kPoseFrontal;
  }
  return yaw < 0 ? kPoseProfile : kPoseProfileMirrored;
}

int32_t wrapDegrees(double degrees) {
  if (!std::isfinite(degrees)) {
    return 0;
  }
  // fmod keeps the sign, hence the added turn and second fmod: -30 becomes 330, while 390 becomes
  // 30, then 390, then 30 again.
  const double wrapped = std::fmod(std::fmod(degrees, 360.0) + 360.0, 360.0);
  const int32_t whole = static_cast<int32_t>(std::lround(wrapped));
  // Rounding can reach a full turn again: 359.7 rounds to 360 and is returned as 0.
  return whole >= 360 ? whole - 360 : whole;
}

} // namespace video
