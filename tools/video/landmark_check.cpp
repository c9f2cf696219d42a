#include "landmark_check.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv/cv_image.h>
#include <opencv2/imgproc.hpp>

#include "input_error.h"

namespace video {

class LandmarkModel {
public:
  dlib::shape_predictor predictor;
};

namespace {

// The box is scaled to this side for the check: the HOG detector's
// window is 80 pixels, and a detector's box is larger than the face.
constexpr double kJudgeSide = 120.0;

dlib::dpoint mean(const dlib::full_object_detection &shape, unsigned first,
                  unsigned last) {
  dlib::dpoint sum(0, 0);
  for (unsigned i = first; i <= last; ++i) {
    sum += dlib::dpoint(shape.part(i));
  }
  return sum / static_cast<double>(last - first + 1);
}

} // namespace

std::shared_ptr<const LandmarkModel>
loadLandmarkModel(const std::string &path) {
  auto model = std::make_shared<LandmarkModel>();
  try {
    dlib::deserialize(path) >> model->predictor;
  } catch (const std::exception &error) {
    throw cli::InputError(path + ": cannot load the landmark model (" +
                          error.what() + ")");
  }
  if (model->predictor.num_parts() != 68) {
    throw cli::InputError(path + ": not a 68-point landmark model");
  }
  return model;
}

struct LandmarkCheck::Detector {
  dlib::frontal_face_detector hog = dlib::get_frontal_face_detector();
};

LandmarkCheck::LandmarkCheck(std::shared_ptr<const LandmarkModel> model)
    : model_(std::move(model)), detector_(std::make_unique<Detector>()) {}

LandmarkCheck::~LandmarkCheck() = default;

FaceEvidence LandmarkCheck::judge(const cv::Mat &gray, const cv::Rect2d &box) {
  FaceEvidence evidence;
  if (!(box.width >= 8.0) || gray.empty()) {
    return evidence;
  }
  // Half a side around the box, so a face the box cuts off is still found
  // (and then judged misplaced).
  const double reach = box.width * 0.5;
  const cv::Rect wanted(static_cast<int>(std::floor(box.x - reach)),
                        static_cast<int>(std::floor(box.y - reach)),
                        static_cast<int>(std::ceil(box.width + 2 * reach)),
                        static_cast<int>(std::ceil(box.height + 2 * reach)));
  const cv::Rect crop = wanted & cv::Rect(0, 0, gray.cols, gray.rows);
  if (crop.width < box.width * 0.9 || crop.height < box.height * 0.9) {
    return evidence; // the box lies mostly outside the image
  }
  const double factor = kJudgeSide / box.width;
  cv::Mat patch;
  cv::resize(gray(crop), patch, cv::Size(), factor, factor,
             factor > 1.0 ? cv::INTER_LINEAR : cv::INTER_AREA);
  const dlib::cv_image<unsigned char> image(patch);

  std::vector<dlib::rect_detection> found;
  detector_->hog(image, found, 0.0);
  // The box in the patch's pixels.
  const double left = (box.x - crop.x) * factor;
  const double top = (box.y - crop.y) * factor;
  const double side = box.width * factor;
  for (const dlib::rect_detection &d : found) { // best first
    const dlib::full_object_detection shape = model_->predictor(image, d.rect);
    const dlib::dpoint rightEye = mean(shape, 36, 41); // the image's left
    const dlib::dpoint leftEye = mean(shape, 42, 47);
    const dlib::dpoint mouth = mean(shape, 48, 67);
    const dlib::dpoint eyes = (rightEye + leftEye) / 2.0;
    const double eyeGap = dlib::length(leftEye - rightEye);
    // Eyes in the upper part of the box, the mouth below them inside it,
    // both eyes inside, as far apart as a face of the box's size has them.
    auto across = [&](double x) { return (x - left) / side; };
    auto down = [&](double y) { return (y - top) / side; };
    const bool placed = down(eyes.y()) > 0.15 && down(eyes.y()) < 0.6 &&
                        down(mouth.y()) > 0.45 && down(mouth.y()) < 1.0 &&
                        across(rightEye.x()) > 0.05 &&
                        across(leftEye.x()) < 0.95 &&
                        across(mouth.x()) > 0.15 && across(mouth.x()) < 0.85 &&
                        eyeGap > 0.2 * side && eyeGap < 0.65 * side;
    if (!placed) {
      // A face, but not the one the box claims; remember the best one.
      if (!evidence.faceBeside) {
        evidence.faceBeside = true;
        const dlib::dpoint middle = (eyes + mouth) / 2.0;
        evidence.featureCentre = cv::Point2d(crop.x + middle.x() / factor,
                                             crop.y + middle.y() / factor);
      }
      continue;
    }
    evidence.face = true;
    evidence.faceBeside = false;
    evidence.confidence = d.detection_confidence;
    const dlib::dpoint line = leftEye - rightEye;
    evidence.rollDegrees = std::atan2(line.y(), line.x()) * 180.0 / M_PI;
    // Nose tip against the cheeks at its height (jaw points 2 and 14).
    const double cheekLeft = shape.part(2).x();
    const double cheekRight = shape.part(14).x();
    const double width = cheekRight - cheekLeft;
    if (width > 1.0) {
      const double nose = (shape.part(30).x() - cheekLeft) / width;
      evidence.yaw = std::clamp((nose - 0.5) * 2.0, -1.0, 1.0);
    }
    return evidence;
  }
  return evidence;
}

} // namespace video
