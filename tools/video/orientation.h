// Faces are searched in the upright picture: with the device turned by
// 90, 180 or 270 degrees (clockwise), the frame is turned back before the
// detectors see it, and the faces they find are turned into the frame's
// pixels again, so the tracker sees them where the frame has them.
#ifndef HWTRACKER_TOOLS_VIDEO_ORIENTATION_H
#define HWTRACKER_TOOLS_VIDEO_ORIENTATION_H

#include <stdint.h>

#include <opencv2/core.hpp>

#include "hwtracker.h"

namespace video {

// Degrees 0, 90, 180 or 270; anything else counts as 0.
int32_t quarterTurns(int32_t degrees);

// The frame turned upright (a copy only when it must turn).
cv::Mat uprightFrame(const cv::Mat &frame, int32_t degrees);

// A face's centre between the upright picture and the frame; frame is the
// frame's size. Sizes and everything else stay as they are.
HWTInputFace uprightToFrame(HWTInputFace face, int32_t degrees, cv::Size frame);
HWTInputFace frameToUpright(HWTInputFace face, int32_t degrees, cv::Size frame);

} // namespace video

#endif
