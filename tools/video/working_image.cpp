/*
 * Prepares a frame for face search and scene comparison, and converts faces between working and
 * frame pixels. makeWorkingImage derives all its pictures from one reduced copy and records the
 * scale. faceFromBox divides by that scale and workingSquare multiplies by it, so both need the
 * value belonging to the same image.
 */
#include "working_image.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace video {

WorkingImage makeWorkingImage(const cv::Mat &frame, int32_t width) {
  WorkingImage work;
  cv::Mat small;
  if (width > 0 && width < frame.cols) {
    work.scale = static_cast<double>(width) / frame.cols;
    // A 1920x1080 frame at width 640 gives scale 1/3 and height 360; the minimum of 1 keeps a very
    // flat frame from rounding to height 0.
    const int height =
        std::max(1, static_cast<int>(std::lround(frame.rows * work.scale)));
    cv::resize(frame, small, cv::Size(width, height), 0, 0, cv::INTER_AREA);
  } else {
    small = frame;
  }
  if (small.channels() == 1) {
    // Cloned because small may share the caller's pixels, which the in-place equalisation below
    // would overwrite.
    work.gray = small.clone();
    cv::cvtColor(small, small, cv::COLOR_GRAY2BGR);
  } else {
    cv::cvtColor(small, work.gray, cv::COLOR_BGR2GRAY);
  }
  cv::equalizeHist(work.gray, work.gray);

  cv::Mat hsv;
  cv::cvtColor(small, hsv, cv::COLOR_BGR2HSV);
  const int channels[] = {0, 1};
  const int bins[] = {30, 32};
  const float hue[] = {0, 180};
  const float saturation[] = {0, 256};
  const float *ranges[] = {hue, saturation};
  cv::calcHist(&hsv, 1, channels, cv::Mat(), work.histogram, 2, bins, ranges);
  cv::normalize(work.histogram, work.histogram, 1.0, 0.0, cv::NORM_L1);

  cv::Mat grey;
  // Converted afresh, since work.gray is already equalised.
  cv::cvtColor(small, grey, cv::COLOR_BGR2GRAY);
  cv::resize(grey, work.thumbnail, cv::Size(32, 24), 0, 0, cv::INTER_AREA);
  work.thumbnail.convertTo(work.thumbnail, CV_32F);
  cv::Scalar mean, deviation;
  cv::meanStdDev(work.thumbnail, mean, deviation);
  work.thumbnail -= mean[0];
  // A nearly uniform picture stays near zero rather than being divided by almost nothing.
  if (deviation[0] > 1e-3) {
    work.thumbnail /= deviation[0];
  }
  return work;
}

HWTInputFace faceFromBox(const cv::Rect &box, double scale) {
  // The geometric mean keeps the box's area: 40x90 gives 60, so Size is 120 at scale 0.5.
  const double side = std::sqrt(static_cast<double>(box.width) * box.height);
  HWTInputFace face = {};
  face.Size = static_cast<int32_t>(std::lround(side / scale));
  face.CenterX =
      static_cast<int32_t>(std::lround((box.x + box.width / 2.0) / scale));
  face.CenterY =
      static_cast<int32_t>(std::lround((box.y + box.height / 2.0) / scale));
  return face;
}

cv::Rect2d workingSquare(const HWTInputFace &face, double scale) {
  const double side = face.Size * scale;
  return {face.CenterX * scale - side / 2.0, face.CenterY * scale - side / 2.0,
          side, side};
}

cv::Rect2d frameSquare(int32_t size, int32_t centerX, int32_t centerY) {
  return {centerX - size / 2.0, centerY - size / 2.0, static_cast<double>(size),
          static_cast<double>(size)};
}

} // namespace video
