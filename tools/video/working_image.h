// The image the detectors search: the frame scaled to the working width,
// in grey with its histogram equalised, and the colour histogram that scene
// cuts are judged by. Faces stay in the frame's own pixels throughout; only
// the search runs small.
#ifndef HWTRACKER_TOOLS_VIDEO_WORKING_IMAGE_H
#define HWTRACKER_TOOLS_VIDEO_WORKING_IMAGE_H

#include <stdint.h>

#include <opencv2/core.hpp>

#include "hwtracker.h"

namespace video {

struct WorkingImage {
  cv::Mat gray;
  cv::Mat histogram;  // hue and saturation, normalised to sum 1
  cv::Mat thumbnail;  // 32x24 grey, zero mean and unit variance: the
                      // picture's layout, whatever the light
  double scale = 1.0; // working pixels per frame pixel
};

// A width of 0, or one at least the frame's, keeps the frame's size.
WorkingImage makeWorkingImage(const cv::Mat &frame, int32_t width);

// A box found in the working image as a face in frame pixels: the centred
// square of the box's side, rounded.
HWTInputFace faceFromBox(const cv::Rect &box, double scale);

// The square a face stands for, in working pixels.
cv::Rect2d workingSquare(const HWTInputFace &face, double scale);

// The square a face stands for, in frame pixels.
cv::Rect2d frameSquare(int32_t size, int32_t centerX, int32_t centerY);

} // namespace video

#endif
