// Drawing what was detected and what was tracked onto a frame: raw
// detections thin and grey (supplementary ones dotted), each track in its
// own colour with its identifier and status, held boxes dashed.
#ifndef HWTRACKER_TOOLS_VIDEO_FRAME_DRAWING_H
#define HWTRACKER_TOOLS_VIDEO_FRAME_DRAWING_H

#include <stdint.h>

#include <opencv2/core.hpp>

#include "pipeline.h"

namespace video {

// A colour of its own for every track identifier.
cv::Scalar trackColour(int32_t trackId);

const char *statusName(int32_t status);

// What a track reports that a viewer sees: confirmed and held tracks.
bool isShownTrack(const HWTTrackResult &result);

void drawDetections(cv::Mat &image, const TrackedFrame &frame);
void drawTracks(cv::Mat &image, const TrackedFrame &frame, double thickness);
// Frame number, and "cut" where a scene cut was detected.
void drawFrameLabel(cv::Mat &image, const TrackedFrame &frame,
                    const char *caption);

// The frame with detections and tracks, as the annotated video shows it.
cv::Mat annotatedFrame(const TrackedFrame &frame);

} // namespace video

#endif
