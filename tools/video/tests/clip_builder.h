// Short clips built from still photographs, so that where each face is in
// every frame is known exactly: each shot places one photograph's face at a
// chosen centre and side, moving and zooming frame by frame, optionally
// covered for a few frames; shots follow one another with hard cuts.
#ifndef HWTRACKER_TOOLS_VIDEO_TESTS_CLIP_BUILDER_H
#define HWTRACKER_TOOLS_VIDEO_TESTS_CLIP_BUILDER_H

#include <stdint.h>

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "stability.h"

namespace clips {

// A photograph and its face, found by looking: the square around the face
// in the photograph's pixels.
struct Still {
  std::string path;
  cv::Rect2d face;
};

Still astronaut();  // one face, the astronaut in her suit
Still footballer(); // one face, the player kicking the ball

struct Shot {
  Still still;
  int32_t frames = 20;
  cv::Point2d centre{160, 120}; // the face's centre in the first frame
  double side = 60.0;           // the face's side in the first frame
  cv::Point2d move{0, 0};       // per frame
  double zoom = 1.0;            // side multiplied by this per frame
  int32_t coverFrom = 0;        // frames of the shot (from 1) in which a
  int32_t coverTo = -1;         // grey card covers the face
  int32_t truthId = 1;
};

constexpr int kWidth = 320;
constexpr int kHeight = 240;

struct Clip {
  std::vector<cv::Mat> frames;
  std::vector<video::Box> truth; // a covered face is not in the truth
  std::vector<int32_t>
      cutBefore; // frame numbers that start a shot, after the first
};

Clip buildClip(const std::vector<Shot> &shots);

// Writes the frames as frame-0001.png ... into folder.
void writeFrames(const Clip &clip, const std::string &folder);

} // namespace clips

#endif
