// The false-positive filter the tracker calls: either the cascade re-check
// of CropFilter, or the landmark check, a second opinion from another
// detector family that also measures the face's roll and yaw. Each worker
// has its own; all share one landmark model.
#ifndef HWTRACKER_TOOLS_VIDEO_FACE_FILTER_H
#define HWTRACKER_TOOLS_VIDEO_FACE_FILTER_H

#include <stdint.h>

#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "crop_filter.h"
#include "hwtracker.h"
#include "working_image.h"

namespace video {

// Whether this build has the landmark check (dlib was found).
bool landmarksBuiltIn();

// Where the landmark model is found: $HWTRACKER_LANDMARK_MODEL, then
// Debian's libdlib-data file; "" when neither exists.
std::string findLandmarkModel();

// The filter's scores mapped onto the agreeing answers 520..999 (see
// filterConf): the re-check cascade's last-stage sums, some 54 to 57 on
// faces; the HOG detector's confidence, 0 at its own threshold, mapped to
// 760: a face the HOG detector finds and whose landmarks lie where the box
// says has passed two checks of another kind than the hardware detector's,
// and may start a track (above 640) even where a dark frame keeps its
// confidence low.
constexpr WeightRange kCascadeScoreRange = {54.0, 56.5};
constexpr WeightRange kLandmarkScoreRange = {-0.5, 0.5};

// The tracker's delay count with the landmark filter, unless given.
constexpr int32_t kLandmarkDelayCount = 0;

class LandmarkModel;
class LandmarkCheck;

// What the tracker's filter is judged on: the working image (cascades) and
// the upright frame in grey at full size (landmarks), the device's turn.
struct FilterImages {
  const WorkingImage *work = nullptr;
  const cv::Mat *uprightGray = nullptr;
  int32_t orientation = 0;
  cv::Size frameSize;
};

struct FilterVerdict {
  int32_t answer = kFilterReject;
  bool measured = false; // angle and pose come from the face itself
  int32_t angle = 0;     // roll in the frame, 0..359
  int32_t pose = 0;
  // Rejected, with a face right beside the box: the box moved onto it
  // (frame pixels, same size), for the caller to judge again.
  bool faceBeside = false;
  HWTInputFace movedOnto{};
};

// Loads the model of a landmark filter once, for all workers; null for the
// cascade filter. Throws InputError when the model cannot be loaded (or
// the build has no landmark check).
std::shared_ptr<const LandmarkModel> loadFilterModel(const FilterSettings &);

class FaceFilter {
public:
  FaceFilter(const FilterSettings &settings,
             std::shared_ptr<const LandmarkModel> model);
  ~FaceFilter();
  FaceFilter(const FaceFilter &) = delete;
  FaceFilter &operator=(const FaceFilter &) = delete;

  // The face in frame pixels.
  FilterVerdict judge(const FilterImages &images, const HWTInputFace &face);

private:
  FilterSettings settings_;
  std::unique_ptr<CropFilter> cascade_;
  std::unique_ptr<LandmarkCheck> landmarks_;
};

// The library's pose from a yaw of -1..1: frontal within half a turn
// to a side, else the profile turned that way.
int32_t poseFromYaw(double yaw);

// Degrees 0..359 from any angle.
int32_t wrapDegrees(double degrees);

} // namespace video

#endif
