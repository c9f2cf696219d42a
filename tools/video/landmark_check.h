// A second opinion on a face box from a detector family that fails
// differently from the cascades: a HOG face detector finds the face near
// the box, 68 landmarks are fitted to it, and the box is judged by where
// the eyes and the mouth fall in it, as a person would judge it. A box on
// hair and forehead has the eyes in its lower part and the mouth outside:
// it is not a face, however face-like its texture. The landmarks also give
// the face's roll (from the eyes) and a coarse yaw (the nose between the
// cheeks). Built only where dlib is found; dlib stays out of this header.
#ifndef HWTRACKER_TOOLS_VIDEO_LANDMARK_CHECK_H
#define HWTRACKER_TOOLS_VIDEO_LANDMARK_CHECK_H

#include <memory>
#include <string>

#include <opencv2/core.hpp>

namespace video {

// The 68-point model, loaded once and shared by every thread (fitting
// only reads it).
class LandmarkModel;
std::shared_ptr<const LandmarkModel> loadLandmarkModel(const std::string &path);

struct FaceEvidence {
  bool face = false;        // the eyes and mouth lie where the box says
  double confidence = 0.0;  // the HOG detector's score, about -0.5..3
  double rollDegrees = 0.0; // eye line against the image's x axis,
                            // clockwise on screen, -180..180
  double yaw = 0.0; // nose between the cheeks: -1 (turned to the image's
                    // left) .. 0 (frontal) .. 1
  // No face in the box, but one beside it: the point midway between its
  // eyes and its mouth, in the image's pixels.
  bool faceBeside = false;
  cv::Point2d featureCentre;
};

// Where a frontal detector's box puts the point midway between the eyes
// and the mouth: in the middle across, a little below the middle down.
constexpr double kFeatureCentreDown = 0.55;

class LandmarkCheck {
public:
  explicit LandmarkCheck(std::shared_ptr<const LandmarkModel> model);
  ~LandmarkCheck();
  LandmarkCheck(const LandmarkCheck &) = delete;
  LandmarkCheck &operator=(const LandmarkCheck &) = delete;

  // Judges the square box (frame pixels) in the grey frame, which is
  // upright (faces the right way up, within a quarter turn).
  FaceEvidence judge(const cv::Mat &gray, const cv::Rect2d &box);

private:
  struct Detector;
  std::shared_ptr<const LandmarkModel> model_;
  std::unique_ptr<Detector> detector_;
};

} // namespace video

#endif
