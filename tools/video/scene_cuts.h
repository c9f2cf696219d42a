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

// Correlation of two normalised thumbnails: 1 for the same layout, about 0
// for unrelated pictures; 1 when either is missing.
double layoutCorrelation(const cv::Mat &a, const cv::Mat &b);

// What a frame is compared by: its colours and its layout.
struct FrameLook {
  cv::Mat histogram;
  cv::Mat thumbnail;
};

// A cut is a change of shot that lasts: the frame differs from the one
// before, and so does the frame after it. A single damaged frame differs
// from both neighbours while they agree with each other: no cut. Slow
// changes within a shot (a card sliding over a face, a head turning, a
// fade of the light) change little from one frame to the next; light
// that changes at once changes the colours but keeps the layout, so a cut
// must change both.
class CutDetector {
public:
  explicit CutDetector(double threshold) : threshold_(threshold) {}
  // True when this frame starts a new shot; the first frame does not.
  // next is the following frame's histogram, empty at the end of the
  // input (the change is then taken as it is).
  bool isCut(const FrameLook &current, const FrameLook &next);
  double lastDistance() const { return lastDistance_; }

  // A layout still correlated above this is the same shot.
  static constexpr double kSameLayout = 0.5;

private:
  bool differs(const FrameLook &a, const FrameLook &b);
  double threshold_;
  FrameLook previous_;
  double lastDistance_ = 0.0;
};

} // namespace video

#endif
