// Where frames come from: a video file, a folder of images (read in the
// order of their names) or a V4L2 camera ("camera:N" or /dev/videoN).
#ifndef HWTRACKER_TOOLS_VIDEO_FRAME_SOURCE_H
#define HWTRACKER_TOOLS_VIDEO_FRAME_SOURCE_H

#include <stdint.h>

#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

namespace video {

class FrameSource {
public:
  // Throws InputError when the source cannot be opened.
  explicit FrameSource(const std::string &input);

  // The next frame, in colour (BGR); false at the end. Throws InputError
  // for an image that cannot be read or a frame of another size.
  bool read(cv::Mat *frame);

  // Frames the source holds, or 0 when it cannot say (a camera).
  int64_t frameCount() const { return frameCount_; }
  bool isCamera() const { return camera_; }
  // Frames per second of a video, else 25.
  double framesPerSecond() const { return fps_; }
  const std::string &name() const { return name_; }

private:
  std::string name_;
  std::vector<std::string> images_; // a folder's images, in order
  size_t nextImage_ = 0;
  cv::VideoCapture capture_;
  int64_t frameCount_ = 0;
  bool camera_ = false;
  double fps_ = 25.0;
  cv::Size size_;
};

// The images of a folder, by name; throws InputError when none is found.
std::vector<std::string> imagesInFolder(const std::string &folder);

} // namespace video

#endif
