/*
 * Renders synthetic test clips from still photographs and records the true face box of each frame
 * along with the pixels. buildClip runs through the shots in order, numbering frames from 1 across
 * the whole clip, and writeFrames saves them under the same numbers.
 */
#include "clip_builder.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace clips {

Still astronaut() { return {ASTRONAUT_IMAGE, cv::Rect2d(177, 67, 93, 93)}; }

Still footballer() { return {FOOTBALLER_IMAGE, cv::Rect2d(226, 94, 37, 37)}; }

Clip buildClip(const std::vector<Shot> &shots) {
  Clip clip;
  for (const Shot &shot : shots) {
    const cv::Mat photo = cv::imread(shot.still.path, cv::IMREAD_COLOR);
    if (photo.empty()) {
      throw std::runtime_error("cannot read " + shot.still.path);
    }
    if (!clip.frames.empty()) {
      // The number the shot's first frame will get: after a shot of 25 frames this is 26.
      clip.cutBefore.push_back(static_cast<int32_t>(clip.frames.size()) + 1);
    }
    const cv::Point2d faceCentre(shot.still.face.x + shot.still.face.width / 2,
                                 shot.still.face.y +
                                     shot.still.face.height / 2);
    double side = shot.side;
    cv::Point2d centre = shot.centre;
    for (int32_t k = 1; k <= shot.frames; ++k) {
      const double s = side / shot.still.face.width;
      // Scales by s and shifts so that faceCentre lands exactly on centre: s * faceCentre.x +
      // (centre.x - s * faceCentre.x) = centre.x.
      const cv::Mat transform =
          (cv::Mat_<double>(2, 3) << s, 0, centre.x - s * faceCentre.x, 0, s,
           centre.y - s * faceCentre.y);
      cv::Mat frame;
      cv::warpAffine(photo, frame, transform, cv::Size(kWidth, kHeight),
                     s < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR,
                     cv::BORDER_REFLECT);
      const int32_t number = static_cast<int32_t>(clip.frames.size()) + 1;
      const cv::Rect2d box(centre.x - side / 2, centre.y - side / 2, side,
                           side);
      // k starts at 1, so the default range 0 to -1 covers nothing.
      if (k >= shot.coverFrom && k <= shot.coverTo) {
        // Reaches 0.3 of a side beyond the face all round: a side of 60 gives a card of 96.
        const cv::Rect2d card(box.x - 0.3 * side, box.y - 0.3 * side,
                              1.6 * side, 1.6 * side);
        cv::rectangle(frame, card, cv::Scalar(128, 128, 128), cv::FILLED);
      } else {
        clip.truth.push_back({number, shot.truthId, box});
      }
      clip.frames.push_back(frame);
      // Moved after the frame is stored, so frame k is offset by k - 1 moves.
      centre += shot.move;
      side *= shot.zoom;
    }
  }
  return clip;
}

void writeFrames(const Clip &clip, const std::string &folder) {
  for (size_t i = 0; i < clip.frames.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%04zu.png", i + 1);
    if (!cv::imwrite(folder + name, clip.frames[i])) {
      throw std::runtime_error("cannot write " + folder + name);
    }
  }
}

} // namespace clips
