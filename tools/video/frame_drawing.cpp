/*
 * Paints a frame's raw detections, tracks and number onto an image with OpenCV. The recorded
 * centres and sizes become squares through frameSquare, which are then rounded to whole pixels. A
 * track's status and detection identifier choose between a dashed, thin or full-width box, and its
 * identifier chooses the colour. annotatedFrame runs the three drawing steps on a copy, while the
 * draw functions change the image they are given.
 */
#include "frame_drawing.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <opencv2/imgproc.hpp>

#include "working_image.h"

namespace video {

namespace {

cv::Rect toRect(const cv::Rect2d &box) {
  return cv::Rect(static_cast<int>(std::lround(box.x)),
                  static_cast<int>(std::lround(box.y)),
                  static_cast<int>(std::lround(box.width)),
                  static_cast<int>(std::lround(box.height)));
}

// Draws strokes of dash pixels with equal gaps. dash must be positive, or the loop would not
// advance.
void dashedLine(cv::Mat &image, cv::Point a, cv::Point b,
                const cv::Scalar &colour, int thickness, int dash) {
  const double length = std::hypot(b.x - a.x, b.y - a.y);
  // A 20-pixel line with dash 8 gets strokes 0 to 8 and 16 to 20, the last cut at the end. A line
  // of zero length skips the loop, so nothing divides by zero.
  for (double s = 0; s < length; s += 2.0 * dash) {
    const double e = std::min(length, s + dash);
    const cv::Point from(a.x + static_cast<int>((b.x - a.x) * s / length),
                         a.y + static_cast<int>((b.y - a.y) * s / length));
    const cv::Point to(a.x + static_cast<int>((b.x - a.x) * e / length),
                       a.y + static_cast<int>((b.y - a.y) * e / length));
    cv::line(image, from, to, colour, thickness, cv::LINE_AA);
  }
}

// The corners are joined in order round the box, and the dash pattern restarts at each one, so
// every side begins with a stroke.
void dashedRect(cv::Mat &image, const cv::Rect &r, const cv::Scalar &colour,
                int thickness, int dash) {
  const cv::Point tl = r.tl();
  const cv::Point tr(r.x + r.width, r.y);
  const cv::Point br = r.br();
  const cv::Point bl(r.x, r.y + r.height);
  dashedLine(image, tl, tr, colour, thickness, dash);
  dashedLine(image, tr, br, colour, thickness, dash);
  dashedLine(image, br, bl, colour, thickness, dash);
  dashedLine(image, bl, tl, colour, thickness, dash);
}

// The point is the bottom-left corner of the filled background, not of the text, and is moved
// where needed to keep the label in view.
void label(cv::Mat &image, const std::string &text, cv::Point at,
           const cv::Scalar &background, double scale) {
  int baseline = 0;
  const cv::Size size =
      cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, scale, 1, &baseline);
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires. Text wider than the image therefore starts at 0 and runs off the right edge.
  at.x = std::clamp(at.x, 0, std::max(0, image.cols - size.width - 4));
  // The lower bound leaves room for the text and its padding above the point. A label for a box at
  // the top edge thus slides down into the box.
  at.y =
      std::clamp(at.y, size.height + 4, std::max(size.height + 4, image.rows));
  cv::rectangle(image, cv::Point(at.x, at.y - size.height - 4),
                cv::Point(at.x + size.width + 4, at.y), background, cv::FILLED);
  cv::putText(image, text, cv::Point(at.x + 2, at.y - 3),
              cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar(255, 255, 255), 1,
              cv::LINE_AA);
}

// Text grows with the image width between two limits: 700 pixels give 0.5, widths below 490 stay
// at 0.35 and those above 1120 at 0.8.
double textScale(const cv::Mat &image) {
  return std::clamp(image.cols / 1400.0, 0.35, 0.8);
}

} // namespace

cv::Scalar trackColour(int32_t trackId) {
  // Hues a golden angle apart, so neighbouring identifiers differ clearly.
  const double hue =
      std::fmod(std::abs(static_cast<double>(trackId)) * 137.508, 360.0);
  // OpenCV stores 8-bit hue in half degrees, hence the division: identifier 1 has hue 137.5 and is
  // stored as 69. A one-pixel image is used because cvtColor works on arrays.
  cv::Mat hsv(1, 1, CV_8UC3, cv::Scalar(hue / 2.0, 220, 235));
  cv::Mat bgr;
  cv::cvtColor(hsv, bgr, cv::COLOR_HSV2BGR);
  const cv::Vec3b c = bgr.at<cv::Vec3b>(0, 0);
  return cv::Scalar(c[0], c[1], c[2]);
}

const char *statusName(int32_t status) {
  switch (status) {
  case HWT_STATUS_DELAY:
    return "DELAY";
  case HWT_STATUS_CONSIST:
    return "CONSIST";
  case HWT_STATUS_LOST_HW:
    return "LOST_HW";
  case HWT_STATUS_LOST_SW:
    return "LOST_SW";
  case HWT_STATUS_INVALID:
    return "INVALID";
  default:
    return "?";
  }
}

// Narrower than what drawTracks paints: a DELAY track is drawn there but does not count as shown
// here.
bool isShownTrack(const HWTTrackResult &r) {
  return r.TrackID > 0 &&
         (r.Status == HWT_STATUS_CONSIST || r.Status == HWT_STATUS_LOST_HW ||
          r.Status == HWT_STATUS_LOST_SW);
}

void drawDetections(cv::Mat &image, const TrackedFrame &frame) {
  const cv::Scalar grey(170, 170, 170);
  for (const recording::RecordedFace &d : frame.input->hardware) {
    cv::rectangle(
        image, toRect(frameSquare(d.face.Size, d.face.CenterX, d.face.CenterY)),
        grey, 1, cv::LINE_AA);
  }
  for (const recording::RecordedFace &d : frame.input->supplementary) {
    dashedRect(image,
               toRect(frameSquare(d.face.Size, d.face.CenterX, d.face.CenterY)),
               grey, 1, 3);
  }
}

void drawTracks(cv::Mat &image, const TrackedFrame &frame, double thickness) {
  const double scale = textScale(image);
  for (int32_t i = 0; i < frame.resultCount; ++i) {
    const HWTTrackResult &r = frame.results[i];
    if (r.TrackID <= 0 || r.Status == HWT_STATUS_INVALID) {
      continue; // a rejected new face or a suppressed duplicate
    }
    const cv::Rect box = toRect(frameSquare(r.Size, r.CenterX, r.CenterY));
    const cv::Scalar colour = trackColour(r.TrackID);
    // A thickness of 0.4 would round to 0, and OpenCV fills the rectangle when given a negative
    // one, so 1 is the least.
    const int width = std::max(1, static_cast<int>(std::lround(thickness)));
    // Dashed only where the box is held: no detection continued the track
    // in this frame. A detection the filter rejected (LOST_SW with a face)
    // is drawn thin, as an unconfirmed one.
    const bool lost =
        r.Status == HWT_STATUS_LOST_HW || r.Status == HWT_STATUS_LOST_SW;
    if (lost && r.nDtFaceID < 0) {
      dashedRect(image, box, colour, width, 8);
    } else if (lost || r.Status == HWT_STATUS_DELAY) {
      cv::rectangle(image, box, colour, 1, cv::LINE_AA);
    } else {
      cv::rectangle(image, box, colour, width, cv::LINE_AA);
    }
    // The label's lower edge sits one pixel above the box. Its background is the track's colour
    // darkened to 70 percent, so the white text stands out.
    label(image, "#" + std::to_string(r.TrackID) + " " + statusName(r.Status),
          cv::Point(box.x, box.y - 1), colour * 0.7, scale);
  }
}

void drawFrameLabel(cv::Mat &image, const TrackedFrame &frame,
                    const char *caption) {
  std::string text = std::to_string(frame.number);
  if (caption != nullptr) {
    text += std::string(" ") + caption;
  }
  if (frame.cut) {
    text += " | cut";
  }
  // The image's height as y puts the label flush with the bottom-left corner, in text a fifth
  // larger than the track labels.
  label(image, text, cv::Point(0, image.rows), cv::Scalar(40, 40, 40),
        textScale(image) * 1.2);
}

cv::Mat annotatedFrame(const TrackedFrame &frame) {
  // The clone keeps the frame's own pixels unpainted for other users of the image. Later steps
  // paint over earlier ones, so tracks cover detections and the frame number covers both.
  cv::Mat image = frame.image->clone();
  drawDetections(image, frame);
  // Lines are 2 pixels wide up to an image width of 640 and grow from there: 1280 gives 4.
  drawTracks(image, frame, std::max(2.0, image.cols / 320.0));
  drawFrameLabel(image, frame, nullptr);
  return image;
}

} // namespace video
