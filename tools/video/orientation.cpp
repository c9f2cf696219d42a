/*
 * Turns pictures, and the centres of faces found in them, between the frame as delivered and its
 * upright view. The two face functions undo each other for the same angle and frame size, where
 * the size is that of the unturned frame.
 */
#include "orientation.h"

#include <opencv2/core.hpp>

namespace video {

int32_t quarterTurns(int32_t degrees) {
  switch (degrees) {
  case 90:
    return 1;
  case 180:
    return 2;
  case 270:
    return 3;
  default:
    return 0;
  }
}

cv::Mat uprightFrame(const cv::Mat &frame, int32_t degrees) {
  cv::Mat upright;
  switch (quarterTurns(degrees)) {
  case 1:
    cv::rotate(frame, upright, cv::ROTATE_90_COUNTERCLOCKWISE);
    return upright;
  case 2:
    cv::rotate(frame, upright, cv::ROTATE_180);
    return upright;
  case 3:
    cv::rotate(frame, upright, cv::ROTATE_90_CLOCKWISE);
    return upright;
  default:
    // The result shares its pixels with the frame here, so writing to one changes the other.
    return frame;
  }
}

HWTInputFace uprightToFrame(HWTInputFace face, int32_t degrees,
                            cv::Size frame) {
  // Both values are copied first, since CenterX is overwritten before CenterY is worked out.
  const int32_t x = face.CenterX;
  const int32_t y = face.CenterY;
  switch (quarterTurns(degrees)) {
  case 1:
    // In a 640x480 frame the upright picture is 480x640, and its point (100, 200) comes from (640
    // - 200, 100) = (440, 100).
    face.CenterX = frame.width - y;
    face.CenterY = x;
    break;
  case 2:
    face.CenterX = frame.width - x;
    face.CenterY = frame.height - y;
    break;
  case 3:
    face.CenterX = y;
    face.CenterY = frame.height - x;
    break;
  default:
    break;
  }
  return face;
}

HWTInputFace frameToUpright(HWTInputFace face, int32_t degrees,
                            cv::Size frame) {
  const int32_t x = face.CenterX;
  const int32_t y = face.CenterY;
  switch (quarterTurns(degrees)) {
  case 1:
    face.CenterX = y;
    face.CenterY = frame.width - x;
    break;
  case 2:
    face.CenterX = frame.width - x;
    face.CenterY = frame.height - y;
    break;
  case 3:
    face.CenterX = frame.height - y;
    face.CenterY = x;
    break;
  default:
    break;
  }
  return face;
}

} // namespace video
