/*
 * Tells whether a frame starts a new shot by comparing its colours and layout with the last
 * accepted frame, kept in previous_, so frames must be passed in order.
 */
#include "scene_cuts.h"

#include <opencv2/imgproc.hpp>

namespace video {

double histogramDistance(const cv::Mat &a, const cv::Mat &b) {
  if (a.empty() || b.empty()) {
    return 0.0;
  }
  return cv::compareHist(a, b, cv::HISTCMP_BHATTACHARYYA);
}

double layoutCorrelation(const cv::Mat &a, const cv::Mat &b) {
  // Missing or unequal thumbnails count as the same layout, so the first frame is never a cut.
  if (a.empty() || b.empty() || a.size() != b.size()) {
    return 1.0;
  }
  return a.dot(b) / static_cast<double>(a.total());
}

bool CutDetector::differs(const FrameLook &a, const FrameLook &b) {
  return histogramDistance(a.histogram, b.histogram) > threshold_ &&
         layoutCorrelation(a.thumbnail, b.thumbnail) < kSameLayout;
}

bool CutDetector::isCut(const FrameLook &current, const FrameLook &next) {
  // Set even when the change is then dismissed as damage.
  lastDistance_ = histogramDistance(previous_.histogram, current.histogram);
  bool cut = differs(previous_, current);
  if (cut && !next.histogram.empty() && !differs(previous_, next)) {
    // One damaged frame: the frames around it are compared, not it.
    return false;
  }
  previous_ = current;
  return cut;
}

} // namespace video
