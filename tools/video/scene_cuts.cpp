#include "scene_cuts.h"

#include <opencv2/imgproc.hpp>

namespace video {

double histogramDistance(const cv::Mat &a, const cv::Mat &b) {
  if (a.empty() || b.empty()) {
    return 0.0;
  }
  return cv::compareHist(a, b, cv::HISTCMP_BHATTACHARYYA);
}

bool CutDetector::isCut(const cv::Mat &histogram) {
  lastDistance_ = histogramDistance(previous_, histogram);
  previous_ = histogram;
  return lastDistance_ > threshold_;
}

} // namespace video
