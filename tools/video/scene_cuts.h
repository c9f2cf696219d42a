// Scene cuts, told from the frames themselves: the distance between the
// colour histograms of consecutive frames. Within a shot it stays small as
// people move; at a cut the whole palette changes at once.
#ifndef HWTRACKER_TOOLS_VIDEO_SCENE_CUTS_H
#define HWTRACKER_TOOLS_VIDEO_SCENE_CUTS_H

#include <opencv2/core.hpp>

namespace video {

// Bhattacharyya distance of two normalised histograms: 0 for the same
// colours, 1 for none in common.
double histogramDistance(const cv::Mat &a, const cv::Mat &b);

class CutDetector {
public:
  explicit CutDetector(double threshold) : threshold_(threshold) {}
  // True when this frame starts a new shot; the first frame does not.
  bool isCut(const cv::Mat &histogram);
  double lastDistance() const { return lastDistance_; }

private:
  double threshold_;
  cv::Mat previous_;
  double lastDistance_ = 0.0;
};

} // namespace video

#endif
