/*
 * Finds an OpenCV cascade file on disk, loads it and runs it over a gray image to get scored
 * boxes, best first. An empty path from the lookup means nothing was found, and the loader turns
 * it into a cli::InputError. The box overlap measure stands apart and keeps no state.
 */
#include "cascades.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>

#include "input_error.h"

namespace video {

std::string findCascade(const std::string &relative) {
  std::vector<std::string> folders;
  // A folder set here is tried before the system ones; an empty variable counts as unset, else the
  // path would start at the root.
  if (const char *own = getenv("HWTRACKER_CASCADE_DIR")) {
    if (*own != '\0') {
      folders.emplace_back(own);
    }
  }
  folders.emplace_back("/usr/share/opencv4");
  folders.emplace_back("/usr/local/share/opencv4");
  for (const std::string &folder : folders) {
    const std::string path = folder + "/" + relative;
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      return path;
    }
  }
  return "";
}

cv::CascadeClassifier loadCascade(const std::string &path) {
  if (path.empty()) {
    throw cli::InputError(
        "no cascade file found (install opencv-data, or name one)");
  }
  cv::CascadeClassifier cascade;
  bool loaded = false;
  // A parse error thrown by OpenCV ends in the same cli::InputError as a plain failed load.
  try {
    loaded = cascade.load(path);
  } catch (const cv::Exception &) {
    loaded = false;
  }
  if (!loaded || cascade.empty()) {
    throw cli::InputError("cannot load the cascade " + path);
  }
  return cascade;
}

std::vector<ScoredBox> searchFaces(cv::CascadeClassifier &cascade,
                                   const cv::Mat &gray,
                                   const CascadeSearch &search) {
  std::vector<cv::Rect> boxes;
  std::vector<int> levels;
  std::vector<double> weights;
  if (gray.empty()) {
    return {};
  }
  // The final true asks for levels and weights; without it OpenCV gives no score to rank by.
  cascade.detectMultiScale(gray, boxes, levels, weights, search.scaleFactor,
                           search.minNeighbors, 0, search.minSize,
                           search.maxSize, true);
  std::vector<ScoredBox> found;
  for (size_t i = 0; i < boxes.size(); ++i) {
    found.push_back({boxes[i], i < weights.size() ? weights[i] : 0.0});
  }
  std::sort(found.begin(), found.end(),
            [](const ScoredBox &a, const ScoredBox &b) {
              // Equal weights fall back to position, then width.
              if (a.weight != b.weight) {
                return a.weight > b.weight;
              }
              if (a.box.x != b.box.x) {
                return a.box.x < b.box.x;
              }
              if (a.box.y != b.box.y) {
                return a.box.y < b.box.y;
              }
              return a.box.width < b.box.width;
            });
  return found;
}

// Intersection over union: two 10x10 boxes shifted by 5 share 50 of 150, giving 0.33. Two empty
// boxes give 0, not a division by zero.
double overlap(const cv::Rect2d &a, const cv::Rect2d &b) {
  const double shared = (a & b).area();
  const double joint = a.area() + b.area() - shared;
  return joint > 0.0 ? shared / joint : 0.0;
}

} // namespace video
