/*
 * Opens a camera, a folder of images or a video file behind one read call. The constructor tries
 * the name as a camera, then a folder, then a file, and fills in the frame count and rate where
 * they are known. read takes frames from the image list if there is one, else from the capture,
 * and holds all frames to the size of the first.
 */
#include "frame_source.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "input_error.h"

namespace video {

namespace {

bool isFolder(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool hasImageExtension(const std::string &name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) {
    return false;
  }
  // The extension is lowered before the comparison, so "A.JPG" matches. A name ending in a dot
  // gives an empty extension and matches nothing.
  std::string ext = name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  static const char *const known[] = {"png", "jpg", "jpeg", "bmp", "ppm",
                                      "pgm", "tif", "tiff", "webp"};
  return std::find(std::begin(known), std::end(known), ext) != std::end(known);
}

// "camera:N" or "/dev/videoN": the camera's index, else -1.
int cameraIndex(const std::string &input) {
  std::string digits;
  if (input.rfind("camera:", 0) == 0) {
    digits = input.substr(7);
  } else if (input.rfind("/dev/video", 0) == 0) {
    digits = input.substr(10);
  } else {
    return -1;
  }
  // Three digits at most keep stoi from overflowing. A name such as "/dev/video1a" gives -1, and
  // the constructor goes on to treat it as a path.
  if (digits.empty() || digits.size() > 3 ||
      !std::all_of(digits.begin(), digits.end(),
                   [](unsigned char c) { return std::isdigit(c); })) {
    return -1;
  }
  return std::stoi(digits);
}

} // namespace

std::vector<std::string> imagesInFolder(const std::string &folder) {
  std::vector<std::string> names;
  DIR *dir = opendir(folder.c_str());
  if (dir == nullptr) {
    throw cli::InputError("cannot read the folder " + folder);
  }
  while (const dirent *entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name[0] != '.' && hasImageExtension(name)) {
      names.push_back(name);
    }
  }
  closedir(dir);
  // readdir promises no order. The sort compares characters, so "10.png" comes before "2.png"
  // unless the numbers are padded with zeros.
  std::sort(names.begin(), names.end());
  if (names.empty()) {
    throw cli::InputError(folder + ": no images in the folder");
  }
  for (std::string &name : names) {
    name = folder + "/" + name;
  }
  return names;
}

FrameSource::FrameSource(const std::string &input) : name_(input) {
  const int camera = cameraIndex(input);
  if (camera >= 0) {
    if (!capture_.open(camera, cv::CAP_V4L2)) {
      throw cli::InputError("cannot open the camera " + input);
    }
    camera_ = true;
    return;
  }
  if (isFolder(input)) {
    // imagesInFolder throws rather than return an empty list, so read can tell a folder from a
    // capture by images_ being non-empty.
    images_ = imagesInFolder(input);
    frameCount_ = static_cast<int64_t>(images_.size());
    return;
  }
  struct stat info;
  if (stat(input.c_str(), &info) != 0) {
    throw cli::InputError("cannot open " + input + ": no such file");
  }
  // A file is a video for FFmpeg, or Motion JPEG for OpenCV's own reader;
  // trying every backend would also ask cameras and their USB drivers
  // about a file name.
  bool opened = false;
  for (const int backend : {cv::CAP_FFMPEG, cv::CAP_OPENCV_MJPEG}) {
    if (!opened) {
      opened = capture_.open(input, backend) && capture_.isOpened();
    }
  }
  if (!opened) {
    throw cli::InputError("cannot open " + input + " as a video");
  }
  const double count = capture_.get(cv::CAP_PROP_FRAME_COUNT);
  // The count comes from the container and may be missing or absurd; such a value leaves
  // frameCount_ at 0. The test comes before the cast, which is undefined for NaN or out-of-range
  // values.
  if (std::isfinite(count) && count > 0 && count < 1e9) {
    frameCount_ = static_cast<int64_t>(count);
  }
  const double fps = capture_.get(cv::CAP_PROP_FPS);
  // A rate outside these bounds is ignored and the default of 25 stays.
  if (std::isfinite(fps) && fps > 0.5 && fps < 1000) {
    fps_ = fps;
  }
}

// A video or camera that yields no frame counts as ended, whereas an unreadable image in a folder
// throws.
bool FrameSource::read(cv::Mat *frame) {
  if (!images_.empty()) {
    if (nextImage_ >= images_.size()) {
      return false;
    }
    // The index advances before the image is loaded, so a call after a failed one moves on to the
    // next image.
    const std::string &path = images_[nextImage_++];
    *frame = cv::imread(path, cv::IMREAD_COLOR);
    if (frame->empty()) {
      throw cli::InputError("cannot read the image " + path);
    }
  } else if (!capture_.read(*frame) || frame->empty()) {
    return false;
  } else if (frame->channels() == 1) {
    // Captures may deliver grey frames, which are expanded to three channels; imread above already
    // does so for images.
    cv::cvtColor(*frame, *frame, cv::COLOR_GRAY2BGR);
  }
  // The first frame sets the size that later ones must match.
  if (size_.empty()) {
    size_ = frame->size();
  } else if (frame->size() != size_) {
    throw cli::InputError(
        name_ + ": a frame of " + std::to_string(frame->cols) + "x" +
        std::to_string(frame->rows) + " after frames of " +
        std::to_string(size_.width) + "x" + std::to_string(size_.height));
  }
  return true;
}

} // namespace video
